#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The reply's arrival, apart from any port: a header of six bytes, then the
// L - 6 body bytes that the header's length field asks for. Every byte that
// comes off the line is handed in as it comes, so none is lost with a line
// that goes; the intake takes from them what the frame asks for, whenever
// bytes arrive or a wait runs out. What comes past the frame is never part
// of the reply.
class ReplyIntake
{
public:
    // How far the frame has come in: its header is awaited, then its body.
    enum class Progress { Header, Body, Done };

    static constexpr qint64 headerSize = 6;
    static constexpr qint64 shortestHeader = 4;

    Progress progress() const { return m_progress; }

    // Bytes as they came off the line.
    void arrive(QByteArrayView bytes);

    // Takes what the frame asks for from what has arrived, the header and
    // then the body, as far as the bytes go; once the current wait has run
    // out, whatever has arrived stands for the part awaited. Returns the
    // bytes taken, one piece for the header and one for the body, in order.
    QList<QByteArray> take(bool waitExpired);

    // The bytes taken into the reply.
    const QByteArray &reply() const { return m_reply; }
    // Arrived and not taken: the start of a header too short to read yet,
    // or, once Done, bytes past the frame.
    const QByteArray &unread() const { return m_arrived; }

    // Some of a frame came, but not all that its length field (or the
    // header) asks for: the rest may still be on its way.
    bool endedInsideFrame() const;

    // Valid once the progress is Done.
    const ExchangeOutcome &outcome() const { return m_outcome; }

private:
    std::optional<qint64> takeSize(bool waitExpired) const;
    void accept(const QByteArray &bytes);

    Progress m_progress = Progress::Header;
    QByteArray m_arrived;
    QByteArray m_reply;
    qint64 m_bodyWanted = 0;
    ExchangeOutcome m_outcome;
};
