#include "expectation.h"

#include "reply.h"

#include <array>

namespace {

using Kind = ExchangeOutcome::Kind;

// The kinds a script may name; a cancelled exchange is the program's own
// doing, never something a reader is checked for.
constexpr std::array scriptKinds{Kind::Reply,   Kind::Status,  Kind::BadChecksum, Kind::BadDevice,
                                 Kind::Timeout, Kind::Refused, Kind::PortError};

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool isWild(QChar c)
{
    return c == u'X' || c == u'x';
}

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u':' || c == u'-' || c == u',';
}

// A byte pattern under the rules of request text from outside: separators
// and "0x" between pairs only, never inside one; XX stands for any byte.
ExpectationReading readBytes(QStringView text, const QString &written, qsizetype offset)
{
    Expectation expectation;
    expectation.form = Expectation::Form::Bytes;
    expectation.text = written;
    QStringView rest = text;
    if (rest.endsWith(u'*')) {
        expectation.anyRest = true;
        rest.chop(1);
    }
    const auto bad = [offset](const char *what, qsizetype index) {
        return ExpectationReading{std::nullopt, QStringLiteral("%1 at position %2").arg(QLatin1String(what)).arg(offset + index + 1)};
    };
    for (qsizetype i = 0; i < rest.size();) {
        const QChar c = rest[i];
        if (isSeparator(c)) {
            ++i;
            continue;
        }
        if (c == u'*')
            return bad("* before the end", i);
        if (c == u'0' && i + 2 < rest.size() && (rest[i + 1] == u'x' || rest[i + 1] == u'X')
            && (hexValue(rest[i + 2]) >= 0 || isWild(rest[i + 2]))) {
            i += 2;
            continue;
        }
        if (i + 1 >= rest.size() || isSeparator(rest[i + 1]) || rest[i + 1] == u'*') {
            if (isWild(c))
                return bad("bad wildcard", i);
            return ExpectationReading{std::nullopt, QStringLiteral("odd number of digits")};
        }
        const QChar low = rest[i + 1];
        if (isWild(c) || isWild(low)) {
            if (!isWild(c) || !isWild(low))
                return bad("bad wildcard", isWild(c) ? i : i + 1);
            expectation.bytes.append('\0');
            expectation.anyByte.append('\1');
        } else {
            if (hexValue(c) < 0)
                return bad("bad character", i);
            if (hexValue(low) < 0)
                return bad("bad character", i + 1);
            expectation.bytes.append(char(hexValue(c) << 4 | hexValue(low)));
            expectation.anyByte.append('\0');
        }
        i += 2;
    }
    if (expectation.bytes.isEmpty() && !expectation.anyRest)
        return {std::nullopt, QStringLiteral("no bytes to expect")};
    return {expectation, {}};
}

bool wholeReply(Kind kind)
{
    // Each of these kinds is decided on a frame that arrived whole with a
    // good LRC; a bad checksum may be a reply cut short.
    return kind == Kind::Reply || kind == Kind::Status || kind == Kind::BadDevice;
}

}

ExpectationReading readExpectation(QStringView text, qsizetype offset)
{
    qsizetype lead = 0;
    while (lead < text.size() && text[lead].isSpace())
        ++lead;
    const QString written = text.trimmed().toString();
    const QStringView trimmed(written);
    if (trimmed.isEmpty())
        return {std::nullopt, QStringLiteral("expect what? a reply's bytes, status CC or an outcome kind")};
    for (const Kind kind : scriptKinds) {
        if (trimmed.compare(Record::kindName(kind), Qt::CaseInsensitive) == 0) {
            Expectation expectation;
            expectation.form = Expectation::Form::Kind;
            expectation.text = Record::kindName(kind);
            expectation.kind = kind;
            return {expectation, {}};
        }
    }
    const QStringView statusWord = u"status";
    if (trimmed.startsWith(statusWord, Qt::CaseInsensitive)
        && (trimmed.size() == statusWord.size() || trimmed[statusWord.size()].isSpace())) {
        const QStringView code = trimmed.sliced(statusWord.size()).trimmed();
        if (code.size() != 2 || hexValue(code[0]) < 0 || hexValue(code[1]) < 0)
            return {std::nullopt, QStringLiteral("expect status takes two hex digits, as in expect status 00")};
        Expectation expectation;
        expectation.form = Expectation::Form::Status;
        expectation.status = quint8(hexValue(code[0]) << 4 | hexValue(code[1]));
        expectation.text = QStringLiteral("status ") + code.toString().toUpper();
        return {expectation, {}};
    }
    // A word that no hex text starts with is a misspelt kind, not bytes.
    if (trimmed[0].isLetter() && !isWild(trimmed[0]) && hexValue(trimmed[0]) < 0)
        return {std::nullopt, QStringLiteral("unknown kind \"%1\"").arg(trimmed.toString())};
    return readBytes(trimmed, written, offset + lead);
}

bool holds(const Expectation &expectation, const ExchangeRecord &record)
{
    switch (expectation.form) {
    case Expectation::Form::Kind:
        return record.outcome.kind == expectation.kind;
    case Expectation::Form::Status: {
        const auto kind = record.outcome.kind;
        return (kind == Kind::Reply || kind == Kind::Status) && Reply::read(record.received).status == expectation.status;
    }
    case Expectation::Form::Bytes:
        return wholeReply(record.outcome.kind) && bytesMatch(expectation, record.received);
    }
    return false;
}

bool bytesMatch(const Expectation &expectation, const QByteArray &received)
{
    const qsizetype size = expectation.bytes.size();
    if (expectation.form != Expectation::Form::Bytes || received.size() < size
        || (!expectation.anyRest && received.size() != size))
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        if (!expectation.anyByte[i] && received[i] != expectation.bytes[i])
            return false;
    }
    return true;
}

QString failureLine(qint64 line, const Expectation &expectation, const ExchangeRecord &record)
{
    return QStringLiteral("line %1: expected %2, got %3").arg(line).arg(expectation.text, record.outcome.text);
}
