#include "expectation.h"

#include "bytepairs.h"
#include "hextext.h"
#include "reply.h"

#include <algorithm>
#include <array>

namespace {

using Kind = ExchangeOutcome::Kind;

// The kinds a script may name. A cancelled exchange is the program's own
// doing, never something a reader is checked for.
constexpr std::array scriptKinds{Kind::Reply,   Kind::Status,  Kind::BadChecksum, Kind::BadDevice,
                                 Kind::Timeout, Kind::Refused, Kind::PortError};

const QString statusUsage = QStringLiteral("expect status takes two hex digits, as in expect status 00");

// A word names a kind, and is read as no bytes: it starts with a letter,
// and holds a letter that no byte pair does ("dead-beef" is bytes).
bool isWord(QStringView token)
{
    const auto letter = [](char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); };
    const auto pairLetter = [](char16_t u) {
        u = QChar::toLower(u);
        return (u >= u'a' && u <= u'f') || u == u'x';
    };
    if (token.isEmpty() || !letter(token[0].unicode()))
        return false;
    return std::any_of(token.begin(), token.end(), [&](QChar c) { return letter(c.unicode()) && !pairLetter(c.unicode()); });
}

// A byte pattern, read as requests from outside are, with XX for any byte
// and a final * for any rest.
ExpectationOrError readBytes(QStringView text, const QString &written, qsizetype offset)
{
    Expectation expectation;
    expectation.form = Expectation::Form::Bytes;
    expectation.text = written;
    const PairScan scan = scanPairs(text, {true, true}, expectation.bytes, &expectation.anyByte);
    if (const QString error = scan.error(offset); !error.isEmpty())
        return {std::nullopt, error};
    expectation.anyRest = scan.anyRest;
    if (expectation.bytes.isEmpty() && !expectation.anyRest)
        return {std::nullopt, QStringLiteral("no bytes to expect")};
    return {expectation, {}};
}

// The code after the word status: one byte pair, as a request writes it.
ExpectationOrError readStatus(QStringView code, qsizetype offset)
{
    QByteArray bytes;
    const PairScan scan = scanPairs(code, {true, false}, bytes);
    if (scan.fault)
        return {std::nullopt, scan.fault->message(offset)};
    if (bytes.size() != 1 || scan.unpairedDigit >= 0)
        return {std::nullopt, statusUsage};
    Expectation expectation;
    expectation.form = Expectation::Form::Status;
    expectation.status = quint8(bytes[0]);
    expectation.text = QStringLiteral("status ") + HexText::fromByte(expectation.status);
    return {expectation, {}};
}

// Whether `received` reads as the pattern of a Bytes expectation, whatever
// the outcome it came with.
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

bool wholeReply(Kind kind)
{
    // Each of these kinds is decided on a frame that arrived whole with a
    // good LRC; a bad checksum may be a reply cut short.
    return kind == Kind::Reply || kind == Kind::Status || kind == Kind::BadDevice;
}

}

ExpectationOrError readExpectation(QStringView text, qsizetype offset)
{
    qsizetype lead = 0;
    while (lead < text.size() && text[lead].isSpace())
        ++lead;
    const QString written = text.trimmed().toString();
    const QStringView trimmed(written);
    if (trimmed.isEmpty())
        return {std::nullopt, QStringLiteral("expect what? a reply's bytes, status CC or an outcome kind")};
    qsizetype tokenEnd = 0;
    while (tokenEnd < trimmed.size() && !trimmed[tokenEnd].isSpace())
        ++tokenEnd;
    const QStringView token = trimmed.first(tokenEnd);
    // The word alone is the kind (any status but 00), which scripts have
    // always written so; with a code after it, that code only.
    if (token.compare(u"status", Qt::CaseInsensitive) == 0 && tokenEnd < trimmed.size())
        return readStatus(trimmed.sliced(tokenEnd), offset + lead + tokenEnd);
    if (!isWord(token))
        return readBytes(trimmed, written, offset + lead);
    for (const Kind kind : scriptKinds) {
        if (trimmed.compare(Record::kindName(kind), Qt::CaseInsensitive) == 0) {
            Expectation expectation;
            expectation.form = Expectation::Form::Kind;
            expectation.text = Record::kindName(kind);
            expectation.kind = kind;
            return {expectation, {}};
        }
    }
    return {std::nullopt, QStringLiteral("unknown kind \"%1\"").arg(written)};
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

QString failureLine(qint64 line, const Expectation &expectation, const ExchangeRecord &record)
{
    return QStringLiteral("line %1: expected %2, got %3").arg(line).arg(expectation.text, record.outcome.text);
}
