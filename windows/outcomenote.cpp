/*
 * Turns the reading of a reply and the outcome of its exchange into one line of text.
 * outcomeNote() picks the wording by the outcome's kind, and the small helpers above it word the
 * counts, so that one byte is told from several and a reply of the wrong length shows both
 * numbers. Nothing is kept between calls.
 */
#include "outcomenote.h"

#include "hextext.h"

namespace {

QString bytes(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n);
}

// "9 bytes", or how far short of its length field the reply came.
QString size(const Reply::Fields &reading)
{
    if (reading.arrived < reading.length)
        return QStringLiteral("%1 of %2 bytes").arg(reading.arrived).arg(reading.length);
    // With a length field of 9, 7 bytes arrived read "7 of 9 bytes", 11 read "11 bytes (length
    // field 9)", and 9 read "9 bytes".
    if (reading.arrived > reading.length)
        return QStringLiteral("%1 (length field %2)").arg(bytes(reading.arrived)).arg(reading.length);
    return bytes(reading.arrived);
}

QString dataBytes(qsizetype n)
{
    if (n == 0)
        return QStringLiteral("no data bytes");
    return n == 1 ? QStringLiteral("1 data byte") : QStringLiteral("%1 data bytes").arg(n);
}

}

QString outcomeNote(const Reply::Fields &reading, const ExchangeOutcome &outcome)
{
    using Kind = ExchangeOutcome::Kind;
    const qsizetype n = reading.arrived;

    switch (outcome.kind) {
    case Kind::Refused:
        return QStringLiteral("nothing was sent to the reader");
    case Kind::Cancelled:
        // An empty note: the caller has no line to show for a cancelled exchange.
        return {};
    case Kind::PortError:
        return n == 0 ? QStringLiteral("the port failed before any reply came")
                      : QStringLiteral("the port failed after %1 of the reply").arg(bytes(n));
    case Kind::Timeout:
        return n == 0 ? QStringLiteral("nothing came back within the wait")
                      : QStringLiteral("only %1 came back, too few for a reply").arg(bytes(n));
    case Kind::BadChecksum:
        // Tested before the LRCs are worded, so 5 bytes of 9 give "5 of 9 bytes arrived" with no
        // LRC at all. Past this point size() can only report a whole or an overlong reply.
        if (n < reading.length)
            return QStringLiteral("%1 of %2 bytes arrived").arg(n).arg(reading.length);
        return QStringLiteral("%1: LRC %2 expected, %3 received")
            .arg(size(reading), HexText::fromBytes(reading.lrcExpected.value_or(QByteArray())),
                 HexText::fromBytes(reading.lrcReceived));
    case Kind::BadDevice:
        // The device byte is optional in the reading, so it is tested before it is dereferenced;
        // the status byte below gets the same care.
        return QStringLiteral("%1: device %2, 03 expected")
            .arg(size(reading), reading.device ? HexText::fromByte(*reading.device) : QStringLiteral("missing"));
    case Kind::Status:
        if (!reading.status)
            return QStringLiteral("%1: device 03, no status byte").arg(size(reading));
        return QStringLiteral("%1: device 03, status %2").arg(size(reading), HexText::fromByte(*reading.status));
    case Kind::Reply:
        return QStringLiteral("%1: device 03, status 00, %2").arg(size(reading), dataBytes(reading.data.size()));
    }
    // Reached only by a kind without a case above, which gets an empty note.
    return {};
}
