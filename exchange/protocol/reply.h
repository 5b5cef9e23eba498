#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The reply frame: byte 0 start, 1-2 frame length (low byte first), 3 device
// code, 6 status code, then data, then two LRC bytes. One reading of those
// fields, read(), stands behind the outcome line, the note under it and the
// record's status code, so that they never tell a reply apart differently.
namespace Reply {

constexpr qsizetype deviceByte = 3;
constexpr qsizetype statusByte = 6;
constexpr qsizetype dataStart = 7;
constexpr qsizetype lrcSize = 2;

// What a reply says, as far as it came. A byte that has not come is
// missing, never zero.
struct Fields {
    qsizetype arrived = 0;                 // bytes that came
    int length = 0;                        // the length field L
    std::optional<quint8> device;
    std::optional<quint8> status;
    QByteArray data;                       // between the status and the LRC
    // The LRC over every byte before the last two; none when too few bytes
    // came, or more than the LRC can count over.
    std::optional<QByteArray> lrcExpected;
    QByteArray lrcReceived;                // the last two bytes that came

    bool lrcMatches() const { return lrcExpected && *lrcExpected == lrcReceived; }

    bool operator==(const Fields &) const = default;
};

Fields read(QByteArrayView reply);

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
