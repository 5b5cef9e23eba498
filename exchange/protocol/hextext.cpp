#include "hextext.h"

namespace HexText {

namespace {

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

}

QString fromByte(int byte)
{
    const char16_t pair[2]{hexDigits[(byte >> 4) & 0xF], hexDigits[byte & 0xF]};
    return QString(reinterpret_cast<const QChar *>(pair), 2);
}

QString fromBytes(QByteArrayView bytes)
{
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    QChar *out = hex.data();
    for (const char b : bytes) {
        *out++ = QChar(hexDigits[quint8(b) >> 4]);
        *out++ = QChar(hexDigits[quint8(b) & 0xF]);
    }
    return hex;
}

}
