#include "request.h"

#include "mod2.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

RequestCheck refused(const QString &why)
{
    return {std::nullopt, QStringLiteral("Invalid request - ") + why};
}

}

RequestCheck checkRequest(const QString &request)
{
    const QString startByte = QStringLiteral("01");
    constexpr qsizetype lrcLength = 4;
    if (startByte.size() + request.size() + lrcLength > Mod2::maxLrcInput)
        return refused(QStringLiteral("too long"));

    QString text = request;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] >= u'a' && text[i] <= u'f')
            text[i] = text[i].toUpper();
        else if (!isHexDigit(text[i]))
            return refused(QStringLiteral("bad character at position %1").arg(i + 1));
    }
    if (text.size() % 2 != 0)
        return refused(QStringLiteral("odd number of digits"));

    RequestFrame frame;
    const QString body = startByte + text;
    Mod2::CalcLRC(body, frame.lrc);
    frame.bytes = QByteArray::fromHex((body + frame.lrc).toLatin1());
    return {frame, {}};
}
