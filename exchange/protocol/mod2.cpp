/*
 * Converts between bytes and hex text, and works out the block check from hex text pair by pair.
 */
#include "mod2.h"

namespace Mod2 {

int digitValue(QChar c)
{
    // 'A' is 65, so 65 - 55 = 10; '7' is 55, so 55 - 48 = 7.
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
    // Each part is tested as well as the sum, so that one cannot hide a negative other: '1' then
    // '/' makes 16 - 1 = 15, yet is refused.
    if (!inByteRange(highPart) || !inByteRange(lowPart) || !inByteRange(highPart + lowPart))
        return std::nullopt;
    return highPart + lowPart;
}

namespace {

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

}

QString byteToHex(int byte)
{
    const char16_t pair[2]{hexDigits[(byte >> 4) & 0xF], hexDigits[byte & 0xF]};
    return QString(reinterpret_cast<const QChar *>(pair), 2);
}

QString bytesToHex(QByteArrayView bytes)
{
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    QChar *out = hex.data();
    for (const char b : bytes) {
        *out++ = QChar(hexDigits[quint8(b) >> 4]);
        *out++ = QChar(hexDigits[quint8(b) & 0xF]);
    }
    return hex;
}

// Sets lrc only once every pair has been read; on any early return the caller's string keeps its
// old value. "010800" gives "09F6".
void CalcLRC(QStringView hex, QString &lrc)
{
    if (hex.size() > maxLrcInput || hex.size() % 2 != 0)
        return;
    int x = 0;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const auto byte = pairByte(hex[i], hex[i + 1]);
        if (!byte)
            return;
        x ^= *byte;
    }
    lrc = byteToHex(x) + byteToHex(x ^ 0xFF);
}

}
