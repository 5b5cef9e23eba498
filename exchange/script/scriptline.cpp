#include "scriptline.h"

#include "bytepairs.h"

#include <limits>

namespace {

bool isHexLetter(QChar c)
{
    return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Separators and no digits, which reads as nothing to send: the line is
// skipped as a blank one is. Its first pair settles it for any other
// line, so a request of thousands of pairs is not read whole here; it is
// read once, when it is sent.
bool onlySeparators(QStringView line)
{
    constexpr PairRules outside{true, false};
    constexpr qsizetype look = 16;
    QByteArray bytes;
    if (line.size() > look) {
        // A pair or a fault found in the start stands as it does in the
        // whole line: the scan looks ahead only to drop a "0x", and a 0
        // left for lack of its x is no pair yet.
        const PairScan start = scanPairs(line.first(look), outside, bytes);
        if (!bytes.isEmpty() || start.fault)
            return false;
        bytes.clear();
    }
    const PairScan whole = scanPairs(line, outside, bytes);
    return !whole.fault && bytes.isEmpty() && whole.unpairedDigit < 0;
}

ScriptLine error(const QString &what)
{
    return {ScriptLine::Kind::Error, what, std::nullopt, {}, std::nullopt, std::nullopt};
}

ScriptLine readPause(QStringView rest)
{
    bool ok = false;
    const qlonglong ms = rest.trimmed().toLongLong(&ok);
    if (!ok || ms < 0 || ms > std::numeric_limits<int>::max())
        return error(QStringLiteral("pause takes a time in milliseconds, as in pause 250"));
    return {ScriptLine::Kind::Pause, {}, std::nullopt, std::chrono::milliseconds(ms), std::nullopt, std::nullopt};
}

}

namespace {

// `whole`, when given, is the string `text` views: a request that is all
// of it is kept as that string, shared rather than copied.
ScriptLine readLine(QStringView text, const QString *whole)
{
    constexpr char16_t byteOrderMark = 0xFEFF;
    if (text.startsWith(QChar(byteOrderMark)))
        text = text.sliced(1);
    // Whoever splits text into lines, a line end left inside one is still a
    // line end: two lines are never read as one.
    const std::optional<QStringView> one = singleLine(text);
    if (!one) {
        qsizetype at = 0;
        while (text[at].isSpace())
            ++at;
        while (!isLineEnd(text[at]))
            ++at;
        return error(PairFault{PairFault::Kind::LineEnd, at + 1}.message());
    }
    const QStringView line = *one;
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace())
        ++start;
    if (start == line.size() || line[start] == u'#')
        return {};

    qsizetype end = start;
    bool wordLike = true;   // nothing but ASCII letters
    bool hexOnly = true;    // and all of them a-f, as a request may start
    // A request's first digit ends the look: "FE1F03..." is no word.
    for (; wordLike && end < line.size() && !line[end].isSpace(); ++end) {
        const QChar c = line[end];
        wordLike = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        hexOnly = hexOnly && isHexLetter(c);
    }
    if (wordLike && !hexOnly) {
        const QStringView word = line.sliced(start, end - start);
        const QStringView rest = line.sliced(end);
        if (word.compare(u"expect", Qt::CaseInsensitive) == 0) {
            if (const QStringView what = rest.trimmed();
                what.startsWith(u"ms", Qt::CaseInsensitive) && (what.size() == 2 || what[2].isSpace())) {
                QString why;
                std::optional<Measure> limit = readTimeLimit(what.sliced(2), why);
                if (!limit)
                    return error(QStringLiteral("expect: %1").arg(why));
                return {ScriptLine::Kind::Measure, {}, std::nullopt, {}, std::move(limit), std::nullopt};
            }
            // Read when the names have their values; checked before the
            // run with stand-ins of their length.
            if (rest.contains(QStringLiteral("${")))
                return {ScriptLine::Kind::Expect, rest.trimmed().toString(), std::nullopt, {}, std::nullopt, std::nullopt};
            ExpectationOrError reading = readExpectation(rest, end);
            if (!reading.expectation)
                return error(QStringLiteral("expect: %1").arg(reading.error));
            return {ScriptLine::Kind::Expect, {}, std::move(reading.expectation), {}, std::nullopt, std::nullopt};
        }
        if (word.compare(u"pause", Qt::CaseInsensitive) == 0)
            return readPause(rest);
        if (word.compare(u"measure", Qt::CaseInsensitive) == 0) {
            QString why;
            std::optional<Measure> measure = readMeasure(rest, why);
            if (!measure)
                return error(QStringLiteral("measure: %1").arg(why));
            return {ScriptLine::Kind::Measure, {}, std::nullopt, {}, std::move(measure), std::nullopt};
        }
        if (word.compare(u"capture", Qt::CaseInsensitive) == 0) {
            QString why;
            std::optional<Capture> capture = readCapture(rest, why);
            if (!capture)
                return error(QStringLiteral("capture: %1").arg(why));
            return {ScriptLine::Kind::Capture, {}, std::nullopt, {}, std::nullopt, std::move(capture)};
        }
        if (word.compare(u"note", Qt::CaseInsensitive) == 0)
            return {ScriptLine::Kind::Note, rest.trimmed().toString(), std::nullopt, {}, std::nullopt, std::nullopt};
        return error(QStringLiteral("unknown word \"%1\"").arg(word.toString()));
    }

    if (onlySeparators(line))
        return {};
    QString request = whole && line.size() == whole->size() ? *whole : line.toString();
    return {ScriptLine::Kind::Request, std::move(request), std::nullopt, {}, std::nullopt, std::nullopt};
}

}

ScriptLine readScriptLine(QStringView text)
{
    return readLine(text, nullptr);
}

ScriptLine readScriptLine(const QString &text)
{
    return readLine(text, &text);
}
