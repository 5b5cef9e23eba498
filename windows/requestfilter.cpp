#include "requestfilter.h"

#include "request.h"

#include <algorithm>

namespace {

// A request's digits come in pairs, so the longest one that can be sent has
// the even count at or below the limit.
constexpr qsizetype mostDigits = longestRequest / 2 * 2;

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x2028) || c == QChar(0x2029)
        || c == QChar(0x85);
}

// A line copied from an editor or a terminal comes with its line end, and
// that is still one request; two lines that hold something are two
// requests, and are not made into one.
bool isOneLine(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && (isLineBreak(text[end - 1]) || text[end - 1].isSpace()))
        --end;
    qsizetype start = 0;
    while (start < end && (isLineBreak(text[start]) || text[start].isSpace()))
        ++start;
    const QStringView line = text.sliced(start, end - start);
    return std::none_of(line.begin(), line.end(), isLineBreak);
}

}

namespace RequestFilter {

std::optional<QChar> admit(QChar c)
{
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u'.')
        return c;
    if (c >= u'a' && c <= u'f')
        return c.toUpper();
    return std::nullopt;
}

QString admit(QStringView text)
{
    QString admitted;
    admitted.reserve(text.size());
    for (const QChar c : text) {
        if (const auto kept = admit(c))
            admitted.append(*kept);
    }
    return admitted;
}

}

QValidator::State RequestValidator::validate(QString &input, int &pos) const
{
    // The inserted piece is what lies between the part before it and the
    // part after it that the text had already.
    qsizetype before = 0;
    const qsizetype shorter = qMin(input.size(), m_previous.size());
    while (before < shorter && input[before] == m_previous[before])
        ++before;
    qsizetype after = 0;
    while (after < shorter - before && input[input.size() - 1 - after] == m_previous[m_previous.size() - 1 - after])
        ++after;
    const QStringView inserted = QStringView(input).sliced(before, input.size() - before - after);
    if (inserted.isEmpty())
        return Acceptable;

    if (!isOneLine(inserted)) {
        emit refused(QStringLiteral("Not pasted: the text has more than one line, and a request is one line."));
        return Invalid;
    }
    QString kept = RequestFilter::admit(inserted);
    if (kept.size() != inserted.size()) {
        // Not as the key filter would have let it in: text from outside.
        const OutsideText read = readOutsideText(inserted);
        if (read.badPosition) {
            emit refused(QStringLiteral("Not pasted: \"%1\" (character %2) is not a hex digit or a separator between byte pairs.")
                             .arg(inserted[*read.badPosition - 1])
                             .arg(*read.badPosition));
            return Invalid;
        }
        kept = read.digits;
    }
    if (input.size() - inserted.size() + kept.size() > longestRequest + 1) {
        emit refused(QStringLiteral("Not pasted: a request has at most %1 digits.").arg(mostDigits));
        return Invalid;
    }
    input = input.first(before) + kept + input.last(after);
    pos = int(before + kept.size());
    return Acceptable;
}
