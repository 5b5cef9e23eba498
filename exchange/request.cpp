#include "request.h"

#include "mod2.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool isPairSeparator(QChar c)
{
    return c == u':' || c == u'-' || c == u',';
}

RequestCheck refused(const QString &why)
{
    return {std::nullopt, QStringLiteral("Invalid request - ") + why};
}

RequestCheck badCharacter(qsizetype position)
{
    return refused(QStringLiteral("bad character at position %1").arg(position));
}

}

OutsideText readOutsideText(QStringView text)
{
    OutsideText read;
    read.digits.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool betweenPairs = read.digits.size() % 2 == 0;
        if (c.isSpace() || (betweenPairs && isPairSeparator(c)))
            continue;
        if (betweenPairs && c == u'0' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
            ++i;
            continue;
        }
        if (!isHexDigit(c)) {
            read.badPosition = i + 1;
            read.digits.clear();
            return read;
        }
        read.digits.append(c.toUpper());
    }
    return read;
}

RequestCheck checkRequest(const QString &request, RequestForm form)
{
    QString text;
    if (form == RequestForm::Outside) {
        OutsideText read = readOutsideText(request);
        if (read.badPosition)
            return badCharacter(*read.badPosition);
        text = std::move(read.digits);
    } else {
        text = request;
    }
    if (text.size() > longestRequest)
        return refused(QStringLiteral("too long"));

    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isHexDigit(text[i]))
            return badCharacter(i + 1);
        text[i] = text[i].toUpper();
    }
    if (text.size() % 2 != 0)
        return refused(QStringLiteral("odd number of digits"));

    RequestFrame frame;
    const QString body = QStringLiteral("01") + text;
    Mod2::CalcLRC(body, frame.lrc);
    frame.bytes = QByteArray::fromHex((body + frame.lrc).toLatin1());
    return {frame, {}};
}
