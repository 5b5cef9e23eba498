#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QMetaType>

#include <optional>

// Everything worth keeping about one exchange: what was asked, what went
// out, what came back and how it ended. Scripts (--json) and the session
// log write it in one shape (recordjson.h).
struct ExchangeRecord {
    qint64 startedMs = 0;              // wall-clock start, ms since the epoch (UTC)
    QString port;                      // as the user named it
    std::optional<qint64> line;        // the request's input line or argument position
    QString request;                   // as given
    std::optional<QByteArray> frame;   // what was sent; none when refused
    QByteArray received;               // every reply byte read, in order
    ExchangeOutcome outcome;
    double milliseconds = 0;           // from start to outcome
    int dropped = 0;                   // bytes dropped while the line was made quiet before the frame
    bool noisy = false;                // the line never fell quiet; the frame went anyway
    QStringList link;                  // what the link noted since the last record (settings a relay kept)

    bool operator==(const ExchangeRecord &) const = default;
};

Q_DECLARE_METATYPE(ExchangeRecord)

namespace Record {

// The outcome kinds as scripts see them: reply, status, bad-checksum,
// bad-device, timeout, refused, port-error, cancelled.
QString kindName(ExchangeOutcome::Kind kind);

// The reader's status code (two hex digits) when the reply got that far:
// "00" for a reply, the code for a status line.
std::optional<QString> statusCode(const ExchangeRecord &record);

}
