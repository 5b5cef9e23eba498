#include "outcomenote.h"

#include "mod2.h"
#include "reply.h"

namespace {

using Reply::deviceByte;
using Reply::statusByte;
// Start byte, length field, device, two bytes before the status, status.
constexpr qsizetype bytesBeforeData = 7;
constexpr qsizetype lrcBytes = 2;

QString bytes(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n);
}

QString byteHex(const QByteArray &received, qsizetype at)
{
    return Mod2::byteToHex(quint8(received.at(at)));
}

// "9 bytes", or how far short of its length field the reply came.
QString size(qsizetype n, int frameLength)
{
    if (n < frameLength)
        return QStringLiteral("%1 of %2 bytes").arg(n).arg(frameLength);
    if (n > frameLength)
        return QStringLiteral("%1 (length field %2)").arg(bytes(n)).arg(frameLength);
    return bytes(n);
}

QString dataBytes(qsizetype n)
{
    const qsizetype data = n - bytesBeforeData - lrcBytes;
    if (data <= 0)
        return QStringLiteral("no data bytes");
    return data == 1 ? QStringLiteral("1 data byte") : QStringLiteral("%1 data bytes").arg(data);
}

}

QString outcomeNote(const QByteArray &received, const ExchangeOutcome &outcome)
{
    using Kind = ExchangeOutcome::Kind;
    const qsizetype n = received.size();
    const int frameLength = Reply::frameLength(received);

    switch (outcome.kind) {
    case Kind::Refused:
        return QStringLiteral("nothing was sent to the reader");
    case Kind::Cancelled:
        return {};
    case Kind::PortError:
        return n == 0 ? QStringLiteral("the port failed before any reply came")
                      : QStringLiteral("the port failed after %1 of the reply").arg(bytes(n));
    case Kind::Timeout:
        return n == 0 ? QStringLiteral("nothing came back within the wait")
                      : QStringLiteral("only %1 came back, too few for a reply").arg(bytes(n));
    case Kind::BadChecksum: {
        if (n < frameLength)
            return QStringLiteral("%1 of %2 bytes arrived").arg(n).arg(frameLength);
        const QString hex = Mod2::bytesToHex(received);
        QString expected;
        Mod2::CalcLRC(QStringView(hex).first(qMax<qsizetype>(0, hex.size() - 2 * lrcBytes)), expected);
        return QStringLiteral("%1: LRC %2 expected, %3 received").arg(size(n, frameLength), expected, hex.right(2 * lrcBytes));
    }
    case Kind::BadDevice:
        return QStringLiteral("%1: device %2, 03 expected")
            .arg(size(n, frameLength), n > deviceByte ? byteHex(received, deviceByte) : QStringLiteral("missing"));
    case Kind::Status:
        if (n <= statusByte)
            return QStringLiteral("%1: device 03, no status byte").arg(size(n, frameLength));
        return QStringLiteral("%1: device 03, status %2").arg(size(n, frameLength), byteHex(received, statusByte));
    case Kind::Reply:
        return QStringLiteral("%1: device 03, status 00, %2").arg(size(n, frameLength), dataBytes(n));
    }
    return {};
}
