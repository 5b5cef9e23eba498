#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

// Hex text writes each byte as two upper-case digits, high digit first.
// Requests, replies, records, traces and the window all write bytes through
// here, so that they read the same wherever they are shown.
namespace HexText {

// One upper-case hex digit of 0-15.
QChar digit(int value);

// Two upper-case hex digits, "0" padded.
QString fromByte(int byte);

// The hex text of each byte, in order, with no separators.
QString fromBytes(QByteArrayView bytes);

// The same with `separator` between bytes (none before the first or after
// the last), as traces and dumps are written for people: "01 08 00".
QString fromBytes(QByteArrayView bytes, QChar separator);

}
