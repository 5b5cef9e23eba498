#pragma once

#include "exchangerecord.h"

#include <QByteArray>
#include <QJsonObject>

// The record of an exchange as JSON, in the one shape that --json, the
// log file and the session log share: time (ISO 8601, UTC, to the ms),
// port, line (null when the request came from no line), request, frame
// (hex; null when nothing was sent), received (hex), kind, status (the
// reader's code for a reply or a status line, else null), outcome, ms (to
// the microsecond), dropped, noisy, and link only when the link noted
// something.
namespace Record {

QJsonObject toJson(const ExchangeRecord &record);

// One line of JSON Lines, newline included.
QByteArray toJsonLine(const ExchangeRecord &record);

}
