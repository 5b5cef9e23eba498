#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The reply's arrival, apart from any port: a header of six bytes, then the
// L - 6 body bytes that the header's length field asks for. The exchange asks
// how much to read whenever bytes arrive or a wait runs out, and hands over
// what it read; it never reads more than asked, so bytes past the frame stay
// in the port for the next exchange to drop.
class ReplyIntake
{
public:
    enum class Phase { Header, Body, Done };

    static constexpr qint64 headerSize = 6;
    static constexpr qint64 shortestHeader = 4;

    Phase phase() const { return m_phase; }

    // How many of the `waiting` bytes to read now, or nothing while the
    // current wait should go on.
    std::optional<qint64> readSize(qint64 waiting, bool waitExpired) const;

    void accept(const QByteArray &bytes);

    const QByteArray &reply() const { return m_reply; }

    // Some of a frame came, but not all that its length field (or the
    // header) asks for: the rest may still be on its way.
    bool endedInsideFrame() const;

    // Valid once the phase is Done.
    const ExchangeOutcome &outcome() const { return m_outcome; }

private:
    Phase m_phase = Phase::Header;
    QByteArray m_reply;
    qint64 m_bodyWanted = 0;
    ExchangeOutcome m_outcome;
};
