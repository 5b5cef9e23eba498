#pragma once

#include "outcome.h"

#include <QString>
#include <QStringView>

// The reply frame as hex text: byte 0 start, 1-2 frame length (low byte
// first), 3 device code, 6 status code, then data, then two LRC bytes.
namespace Reply {

// The frame length L from the first three bytes' hex text. Only the low digit
// of the high byte counts, so L lies in 0-4095.
int frameLength(QStringView replyHex);

// The message for a status code; codes outside the table give " Unknown error (".
QString statusMessage(QStringView code);

// The checks in order: LRC, device 03, status 00 (whole reply), status message.
ExchangeOutcome outcome(QStringView replyHex);

}
