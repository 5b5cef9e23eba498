#pragma once

#include "outcome.h"
#include "reply.h"

#include <QString>

// One short line that says what lies behind an outcome, from the reply's
// reading: how many of how many, the device and status codes, and for a bad
// checksum whether the reply came up short or came whole with a wrong LRC.
// The outcome's own text is left as it is; this line stands beside it.
QString outcomeNote(const Reply::Fields &reading, const ExchangeOutcome &outcome);
