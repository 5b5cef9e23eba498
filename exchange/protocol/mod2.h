#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Hex text and the reader protocol's block check (LRC). Hex text writes each
// byte as two upper-case digits, high digit first, with no separators.
namespace Mod2 {

// The reader protocol's digit rule: A-F give 10-15, every other character
// gives its code minus 48, so characters outside 0-9 and A-F give values that
// the byte rule below rejects or (":" to "?") accepts as 10-15.
int digitValue(QChar c);

// The byte that two characters stand for, or nothing when the high part, the
// low part or their sum falls outside 0-255.
std::optional<int> pairByte(QChar high, QChar low);

// Two upper-case hex digits, "0" padded.
QString byteToHex(int byte);

// The hex text of each byte, in order.
QString bytesToHex(QByteArrayView bytes);

// The most characters the LRC counts over.
inline constexpr qsizetype maxLrcInput = 32767;

// Writes the LRC text of `hex` (four digits: the exclusive-or X of its bytes,
// then X ^ 0xFF) into `lrc`. On failure (odd length, a pair that does not
// convert, text too long) `lrc` keeps what it held.
void CalcLRC(QStringView hex, QString &lrc);

}
