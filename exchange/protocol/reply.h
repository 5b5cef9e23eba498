#pragma once

#include "outcome.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The reply frame: byte 0 start, 1-2 frame length (low byte first), 3 device
// code, 6 status code, then data, then two LRC bytes. The checks read the
// bytes themselves; hex text is made once, for the line the operator sees.
namespace Reply {

constexpr qsizetype deviceByte = 3;
constexpr qsizetype statusByte = 6;

// The frame length L from the first three bytes. Only the low digit of the
// high byte counts, so L lies in 0-4095; a byte that has not come counts 0.
int frameLength(QByteArrayView reply);

// The message for a status code as its two hex digits; codes outside the
// table give " Unknown error (".
QString statusMessage(QStringView code);

// The checks in order: LRC, device 03, status 00 (whole reply), status
// message. What lies past the end of a short reply reads as missing: no
// device code, no status code.
ExchangeOutcome outcome(QByteArrayView reply);

}
