/*
 * Cuts arriving bytes into one reply frame. arrive() only stores them; take() then moves them over
 * in at most two pieces, with takeSize() deciding how many and accept() adding them to the reply
 * and moving the progress on. The outcome is set on reaching Done, and later bytes stay in the
 * buffer.
 */
#include "replyintake.h"

#include "reply.h"

#include <algorithm>

void ReplyIntake::arrive(QByteArrayView bytes)
{
    m_arrived.append(bytes);
}

QList<QByteArray> ReplyIntake::take(bool waitExpired)
{
    QList<QByteArray> taken;
    // A size of 0 still counts as a size: when the header wait expires with nothing arrived, an
    // empty piece goes to accept(), which ends the exchange as a timeout.
    while (const auto size = takeSize(waitExpired)) {
        const Progress before = m_progress;
        const QByteArray bytes = m_arrived.first(*size);
        m_arrived.remove(0, *size);
        taken.append(bytes);
        accept(bytes);
        // The expiry was the wait of the part just taken; the next has its own.
        if (m_progress != before)
            waitExpired = false;
    }
    return taken;
}

std::optional<qint64> ReplyIntake::takeSize(bool waitExpired) const
{
    const qint64 waiting = m_arrived.size();
    switch (m_progress) {
    case Progress::Header:
        if (waiting >= headerSize)
            return headerSize;
        break;
    case Progress::Body:
        // A length field below 7 leaves no body to wait for: take what came.
        if (m_bodyWanted <= 0)
            return waiting;
        if (waiting >= m_bodyWanted)
            return m_bodyWanted;
        break;
    case Progress::Done:
        return std::nullopt;
    }
    if (waitExpired)
        return waiting;
    return std::nullopt;
}

void ReplyIntake::accept(const QByteArray &bytes)
{
    switch (m_progress) {
    case Progress::Header:
        m_reply = bytes;
        if (m_reply.size() < shortestHeader) {
            m_outcome = {ExchangeOutcome::Kind::Timeout, QStringLiteral("Timeout - No response")};
            m_progress = Progress::Done;
            return;
        }
        // A length of 20 leaves 14 bytes to await; a length of 6 or less gives no positive count,
        // and takeSize() then answers at once.
        m_bodyWanted = Reply::frameLength(m_reply) - headerSize;
        m_progress = Progress::Body;
        return;
    case Progress::Body:
        m_reply += bytes;
        m_outcome = Reply::outcome(m_reply);
        m_progress = Progress::Done;
        return;
    case Progress::Done:
        return;
    }
}

bool ReplyIntake::endedInsideFrame() const
{
    // Until the header is taken, its bytes still lie in m_arrived. The header size is the least
    // asked for, since the length reads low while its own bytes are missing.
    const QByteArray &bytes = m_reply.isEmpty() ? m_arrived : m_reply;
    return !bytes.isEmpty() && bytes.size() < std::max<qint64>(headerSize, Reply::frameLength(bytes));
}
