/*
 * Reads the texts of measures, captures and time limits, applies them to a reply, and fills
 * captured values into later text. The readers return nothing and give a reason when a text does
 * not fit. What they accept has its first position no higher than its last and finite limits in
 * order; measured and captured build on that and check only that the reply is long enough. The hex
 * that captured returns can then stand in for ${NAME} through withValues, while namesUsed lists
 * the names a text asks for.
 */
#include "measurement.h"

#include "hextext.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// The longest number a measure reads: 8 bytes.
constexpr qsizetype widest = 8;

// Built once, on first use. The form admits no space, $ or }, so a name that passes can stand
// inside ${NAME} and ends at the first closing brace.
const QRegularExpression &nameForm()
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    return form;
}

std::optional<std::pair<double, double>> readRange(const QString &text)
{
    // The search starts at 1 because a low limit must come before the dots. "-90..-30" splits at 3
    // into -90 and -30; "..5" is refused.
    const qsizetype dots = text.indexOf(QStringLiteral(".."), 1);
    if (dots < 0)
        return std::nullopt;
    bool lowOk = false, highOk = false;
    const double low = text.left(dots).toDouble(&lowOk);
    const double high = text.sliced(dots + 2).toDouble(&highOk);
    if (!lowOk || !highOk || !std::isfinite(low) || !std::isfinite(high) || low > high)
        return std::nullopt;
    return std::pair{low, high};
}

std::optional<std::pair<qsizetype, qsizetype>> readPositions(const QString &text)
{
    // A lone number is a range of one byte: "7" gives 7 and 7, "7..8" gives 7 and 8.
    const qsizetype dots = text.indexOf(QStringLiteral(".."));
    bool firstOk = false, lastOk = false;
    const qsizetype first = dots < 0 ? text.toLongLong(&firstOk) : text.left(dots).toLongLong(&firstOk);
    const qsizetype last = dots < 0 ? first : text.sliced(dots + 2).toLongLong(&lastOk);
    if (dots < 0)
        lastOk = firstOk;
    // Positions count from 0, so the highest one accepted is 4094.
    constexpr qsizetype longestReply = 4095;
    if (!firstOk || !lastOk || first < 0 || last < first || last >= longestReply)
        return std::nullopt;
    return std::pair{first, last};
}

// "NAME = bytes A..B": the name and the words after "bytes A..B".
struct Head {
    QString name;
    qsizetype first = 0;
    qsizetype last = 0;
    QStringList rest;
};

std::optional<Head> readHead(QStringView text, const QString &example, QString &error)
{
    // Runs of spaces and tabs become one space before the split, so spacing between words is free.
    // The = must still stand as a word of its own: "id=bytes 7..8" is refused.
    const QStringList words = text.toString().simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 4 || words[1] != u"=" || words[2] != u"bytes") {
        error = QStringLiteral("as in %1").arg(example);
        return std::nullopt;
    }
    if (!nameForm().match(words[0]).hasMatch()) {
        error = QStringLiteral("\"%1\" is no name (letters, digits, _ . -, a letter first)").arg(words[0]);
        return std::nullopt;
    }
    const auto positions = readPositions(words[3]);
    if (!positions) {
        error = QStringLiteral("\"%1\" is no byte range: A..B, from 0, A up to B").arg(words[3]);
        return std::nullopt;
    }
    return Head{words[0], positions->first, positions->second, words.mid(4)};
}

// Where the next "${" starts, from `from` on, or -1. Sought by its '$',
// which the string classes find many characters a step, where a search
// for the two characters goes one at a time: a request runs to 32,760
// digits, and is searched for names as it is read and as it is sent.
qsizetype nameAt(QStringView text, qsizetype from)
{
    // A $ without a brace after it is passed over: in "$${id}" the first $ fails the test and 1 is
    // returned.
    for (qsizetype at = text.indexOf(u'$', from); at >= 0; at = text.indexOf(u'$', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == u'{')
            return at;
    }
    return -1;
}

QString verdictOf(double value, double low, double high, const std::optional<std::pair<double, double>> &marginal)
{
    // Both ends belong to a range. With limits -90..-30 and the band -85..-35, -91 fails, -90 and
    // -86 are marginal, and -85 passes.
    if (value < low || value > high)
        return QStringLiteral("fail");
    if (marginal && (value < marginal->first || value > marginal->second))
        return QStringLiteral("marginal");
    return QStringLiteral("pass");
}

}

std::optional<Measure> readMeasure(QStringView text, QString &error)
{
    const QString example = QStringLiteral("measure rssi = bytes 7..8 be unit dBm in -90..-30 marginal -85..-35");
    const auto head = readHead(text, example, error);
    if (!head)
        return std::nullopt;
    Measure measure;
    measure.name = head->name;
    measure.first = head->first;
    measure.last = head->last;
    // Both ends count: 7..14 is 8 bytes and passes, 7..15 is 9 and does not. measured gathers the
    // bytes in a 64-bit number, which holds no more.
    if (measure.last - measure.first + 1 > widest) {
        error = QStringLiteral("a measure reads at most %1 bytes").arg(widest);
        return std::nullopt;
    }
    const QStringList &words = head->rest;
    bool limited = false;
    // The words may come in any order, and a repeated one overrides the earlier. A word that takes
    // a value skips over it with ++i; if it stands last, without its value, it ends in the error
    // branch.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        const bool hasValue = i + 1 < words.size();
        if (word == u"le" || word == u"be") {
            measure.littleEndian = word == u"le";
        } else if (word == u"signed") {
            measure.isSigned = true;
        } else if (word == u"unit" && hasValue) {
            measure.unit = words[++i];
        } else if (word == u"in" && hasValue) {
            const auto range = readRange(words[++i]);
            if (!range) {
                error = QStringLiteral("\"%1\" is no range of limits: LO..HI").arg(words[i]);
                return std::nullopt;
            }
            std::tie(measure.low, measure.high) = *range;
            limited = true;
        } else if (word == u"marginal" && hasValue) {
            measure.marginal = readRange(words[++i]);
            if (!measure.marginal) {
                error = QStringLiteral("\"%1\" is no marginal band: LO..HI").arg(words[i]);
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("\"%1\" is not understood here; as in %2").arg(word, example);
            return std::nullopt;
        }
    }
    // Without this check, a measure with no limits would be held against the default 0..0.
    if (!limited) {
        error = QStringLiteral("the limits are missing: in LO..HI");
        return std::nullopt;
    }
    // Checked after the loop because "marginal" may be written before "in", when the limits are
    // not yet known.
    if (measure.marginal && (measure.marginal->first < measure.low || measure.marginal->second > measure.high)) {
        error = QStringLiteral("the marginal band must lie within the limits");
        return std::nullopt;
    }
    return measure;
}

std::optional<Capture> readCapture(QStringView text, QString &error)
{
    const auto head = readHead(text, QStringLiteral("capture id = bytes 7..10"), error);
    if (!head)
        return std::nullopt;
    if (!head->rest.isEmpty()) {
        error = QStringLiteral("\"%1\" after the byte range is not understood").arg(head->rest.join(u' '));
        return std::nullopt;
    }
    return Capture{head->name, head->first, head->last};
}

std::optional<Measure> readTimeLimit(QStringView text, QString &error)
{
    const QStringList words = text.toString().simplified().split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    const double limit = words.size() == 2 ? words[1].toDouble(&ok) : 0;
    // words[0] is looked at only when there are two words, so empty text is no danger here; "<=50"
    // without a space is one word and is refused. Writing !(limit >= 0) rather than limit < 0 also
    // catches "nan".
    if (words.size() != 2 || words[0] != u"<=" || !ok || !(limit >= 0) || !std::isfinite(limit)) {
        error = QStringLiteral("a time limit is written as in expect ms <= 50");
        return std::nullopt;
    }
    Measure measure;
    measure.source = Measure::Source::Time;
    measure.name = QStringLiteral("ms");
    measure.unit = QStringLiteral("ms");
    // low keeps its default 0, so "<= 50" becomes the range 0..50, and exactly 50 passes. No band
    // is set, so a time is never marginal.
    measure.high = limit;
    return measure;
}

MeasuredValue measured(const Measure &measure, const QByteArray &received, double ms)
{
    MeasuredValue result{measure.name, std::nullopt, measure.unit, measure.low, measure.high, measure.marginal, {}, {}};
    if (measure.source == Measure::Source::Time) {
        result.value = ms;
    } else if (received.size() <= measure.last) {
        result.problem = QStringLiteral("the reply has %1 bytes, byte %2 was to be read")
                             .arg(received.size())
                             .arg(measure.last);
    } else {
        // Bytes are shifted in from the most significant down, which for little endian means from
        // last back to first. A6 FF read as le gives FFA6, 65446. The cast to quint8 keeps a char
        // of 80 or more from spreading its sign over the upper bits.
        quint64 raw = 0;
        const qsizetype count = measure.last - measure.first + 1;
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype at = measure.littleEndian ? measure.last - i : measure.first + i;
            raw = (raw << 8) | quint8(received[at]);
        }
        // A set top bit in a shorter signed number means subtracting 2 to the power of its bits:
        // 65446 - 65536 = -90. At 8 bytes that shift would be by 64, which is undefined, so the
        // cast to qint64 gives the sign instead. A double holds whole numbers exactly up to 2^53;
        // larger ones may be rounded.
        if (measure.isSigned && count < widest && (raw >> (8 * count - 1)) & 1)
            result.value = double(qint64(raw) - (qint64(1) << (8 * count)));
        else
            result.value = measure.isSigned ? double(qint64(raw)) : double(raw);
    }
    result.verdict = result.value ? verdictOf(*result.value, measure.low, measure.high, measure.marginal)
                                  : QStringLiteral("fail");
    return result;
}

std::optional<QString> captured(const Capture &capture, const QByteArray &received)
{
    // last is a position, not a count: bytes 7..10 need a reply of at least 11 bytes.
    if (received.size() <= capture.last)
        return std::nullopt;
    return HexText::fromBytes(received.mid(capture.first, capture.last - capture.first + 1));
}

QStringList namesUsed(QStringView text)
{
    QStringList names;
    // A name used twice is listed twice. A "${" that is never closed ends the list.
    for (qsizetype at = nameAt(text, 0); at >= 0; at = nameAt(text, at + 2)) {
        const qsizetype close = text.indexOf(u'}', at + 2);
        if (close < 0)
            break;
        names.append(text.sliced(at + 2, close - at - 2).toString());
    }
    return names;
}

namespace {

// `whole`, when given, is the string `text` views: with no names in it,
// the result is that string, shared.
QString substituted(QStringView text, const QString *whole, const QHash<QString, QString> &values, QString *missing)
{
    qsizetype at = nameAt(text, 0);
    if (at < 0)
        return whole ? *whole : text.toString();
    QString result;
    qsizetype from = 0;
    // The search goes on in the original text after the closing brace, so a "${" inside a value
    // put in is not itself replaced. With id as 0A0B, "01 ${id} 03" becomes "01 0A0B 03".
    for (; at >= 0; at = nameAt(text, from)) {
        const qsizetype close = text.indexOf(u'}', at + 2);
        if (close < 0)
            break;
        result += text.sliced(from, at - from);
        const QString name = text.sliced(at + 2, close - at - 2).toString();
        const auto value = values.constFind(name);
        // Only the first unknown name is noted, and an empty string marks that none has been yet,
        // so the caller must pass one in empty. The unknown name itself is replaced by nothing.
        if (value == values.constEnd() && missing && missing->isEmpty())
            *missing = name;
        result += value == values.constEnd() ? QString() : *value;
        from = close + 1;
    }
    // Adds what follows the last name, including a "${" without a closing brace, which stays as
    // written.
    return result + text.sliced(from).toString();
}

}

QString withValues(QStringView text, const QHash<QString, QString> &values, QString *missing)
{
    return substituted(text, nullptr, values, missing);
}

QString withValues(const QString &text, const QHash<QString, QString> &values, QString *missing)
{
    return substituted(text, &text, values, missing);
}
