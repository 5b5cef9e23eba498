/*
 * Folds the bytes with exclusive-or: 01 08 00 give X = 09, then F6; no bytes give 00 FF.
 */
#include "lrc.h"

namespace Lrc {

QByteArray of(QByteArrayView bytes)
{
    quint8 x = 0;
    for (const char b : bytes)
        x ^= quint8(b);
    const char check[]{char(x), char(x ^ 0xFF)};
    return QByteArray(check, 2);
}

}
