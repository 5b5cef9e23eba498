#pragma once

#include <QByteArrayView>
#include <QString>

// Hex text writes each byte as two upper-case digits, high digit first, with
// no separators.
namespace HexText {

// Two upper-case hex digits, "0" padded.
QString fromByte(int byte);

// The hex text of each byte, in order.
QString fromBytes(QByteArrayView bytes);

}
