/*
 * Writes bytes as hex digits into strings sized beforehand, through one helper that returns the
 * position after the two digits it wrote.
 */
#include "hextext.h"

namespace HexText {

namespace {

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

QChar *writeByte(QChar *out, quint8 byte)
{
    *out++ = QChar(hexDigits[byte >> 4]);
    *out++ = QChar(hexDigits[byte & 0xF]);
    return out;
}

}

QChar digit(int value)
{
    return QChar(hexDigits[value & 0xF]);
}

QString fromByte(int byte)
{
    QString pair(2, Qt::Uninitialized);
    writeByte(pair.data(), quint8(byte));
    return pair;
}

QString fromBytes(QByteArrayView bytes)
{
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    QChar *out = hex.data();
    for (const char b : bytes)
        out = writeByte(out, quint8(b));
    return hex;
}

QString fromBytes(QByteArrayView bytes, QChar separator)
{
    // Without this, empty input would ask for a length of -1 and read a first byte that is not
    // there.
    if (bytes.isEmpty())
        return {};
    // Three bytes take 3 * 3 - 1 = 8 characters, as in "01 08 00".
    QString hex(bytes.size() * 3 - 1, Qt::Uninitialized);
    QChar *out = writeByte(hex.data(), quint8(bytes.front()));
    for (const char b : bytes.sliced(1)) {
        *out++ = separator;
        out = writeByte(out, quint8(b));
    }
    return hex;
}

}
