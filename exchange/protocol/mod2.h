#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Hex text and the reader protocol's block check (LRC). Hex text writes each
// byte as two upper-case digits, high digit first, with no separators.
namespace Mod2 {

// Two upper-case hex digits, "0" padded.
QString byteToHex(int byte);

// The hex text of each byte, in order.
QString bytesToHex(QByteArrayView bytes);

// The block check of `bytes`, both its bytes: X, the exclusive-or of them
// all, then X ^ FF.
QByteArray lrc(QByteArrayView bytes);

// The most hex characters the LRC counts over: a frame of more bytes than
// half of this can never pass the reply check.
inline constexpr qsizetype maxLrcInput = 32767;

}
