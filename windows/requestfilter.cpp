#include "requestfilter.h"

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
    // The caret keeps its place among the characters that stay.
    const qsizetype caret = RequestFilter::admit(QStringView(input).first(pos)).size();
    input = RequestFilter::admit(input);
    pos = int(caret);
    return Acceptable;
}
