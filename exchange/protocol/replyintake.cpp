#include "replyintake.h"

#include "reply.h"

#include <algorithm>

std::optional<qint64> ReplyIntake::readSize(qint64 waiting, bool waitExpired) const
{
    switch (m_phase) {
    case Phase::Header:
        if (waiting >= headerSize)
            return headerSize;
        break;
    case Phase::Body:
        // A length field below 7 leaves no body to wait for: take what came.
        if (m_bodyWanted <= 0)
            return waiting;
        if (waiting >= m_bodyWanted)
            return m_bodyWanted;
        break;
    case Phase::Done:
        return std::nullopt;
    }
    if (waitExpired)
        return waiting;
    return std::nullopt;
}

void ReplyIntake::accept(const QByteArray &bytes)
{
    switch (m_phase) {
    case Phase::Header:
        m_reply = bytes;
        if (m_reply.size() < shortestHeader) {
            m_outcome = {ExchangeOutcome::Kind::Timeout, QStringLiteral("Timeout - No response")};
            m_phase = Phase::Done;
            return;
        }
        m_bodyWanted = Reply::frameLength(m_reply) - headerSize;
        m_phase = Phase::Body;
        return;
    case Phase::Body:
        m_reply += bytes;
        m_outcome = Reply::outcome(m_reply);
        m_phase = Phase::Done;
        return;
    case Phase::Done:
        return;
    }
}

bool ReplyIntake::endedInsideFrame() const
{
    return !m_reply.isEmpty() && m_reply.size() < std::max<qint64>(headerSize, Reply::frameLength(m_reply));
}
