#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A request as the operator typed it, turned into the frame the reader is
// sent: start byte 01, the typed bytes, two LRC bytes.
struct RequestFrame {
    QString lrc;       // four hex digits, as shown beside the request
    QByteArray bytes;  // the whole frame, start byte and LRC included

    bool operator==(const RequestFrame &) const = default;
};

// Either the frame, or the refusal line that says why nothing can be sent.
// Lower-case a-f count as upper case.
struct RequestCheck {
    std::optional<RequestFrame> frame;
    QString refusal;

    bool operator==(const RequestCheck &) const = default;
};

RequestCheck checkRequest(const QString &request);
