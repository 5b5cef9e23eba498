#include "requestfilter.h"

#include "request.h"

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
        emit refused(QStringLiteral("Not pasted: a request has at most %1 digits.").arg(longestRequest));
        return Invalid;
    }
    input = input.first(before) + kept + input.last(after);
    pos = int(before + kept.size());
    return Acceptable;
}
