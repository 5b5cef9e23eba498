/*
 * Reduces text to the characters a request field admits: the filter drops what does not fit, while
 * the validator rejects the whole input for it.
 */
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

QValidator::State RequestValidator::validate(QString &input, int &) const
{
    if (input.size() > longestRequest + 1)
        return Invalid;
    for (QChar &c : input) {
        const auto kept = RequestFilter::admit(c);
        if (!kept)
            return Invalid;
        // Written back into the caller's text, so "0a.f" becomes "0A.F"; empty input passes
        // unchanged.
        c = *kept;
    }
    return Acceptable;
}
