/*
 * Converts between hex text and byte values, and derives a check field from hex text: the XOR of
 * its bytes, then that XOR's complement.
 */
#include "mod2.h"

namespace Mod2 {

int digitValue(QChar c)
{
    const int code = c.unicode();
    if (code >= 'A' && code <= 'F')
        return code - 55;
    return code - 48;
}

std::optional<int> pairByte(QChar high, QChar low)
{
    const auto inByteRange = [](int v) { return v >= 0 && v <= 255; };
    const int highPart = digitValue(high) * 16;
    const int lowPart = digitValue(low);
    if (!inByteRange(highPart) || !inByteRange(lowPart) || !inByteRange(highPart + lowPart))
        return std::nullopt;
    return highPart + lowPart;
}

QString byteToHex(int byte)
{
    return QString::number(byte & 0xFF, 16).toUpper().rightJustified(2, u'0');
}

QString bytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void CalcLRC(QStringView hex, QString &lrc)
{
    // Input that is refused, here or at a bad pair, leaves lrc as it was.
    if (hex.size() > maxLrcInput || hex.size() % 2 != 0)
        return;
    int x = 0;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const auto byte = pairByte(hex[i], hex[i + 1]);
        if (!byte)
            return;
        x ^= *byte;
    }
    // "1234" gives 12 ^ 34 = 26 and its complement D9, so "26D9"; empty text gives "00FF".
    lrc = byteToHex(x) + byteToHex(x ^ 0xFF);
}

}
