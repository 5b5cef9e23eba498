/*
 * Keeps a link's signals out of its caller's running calls and drops input while not receiving.
 * Arrivals go through announceReceived() to notifyReceived(). Inside a Call they only set a flag,
 * which the outermost Call turns into one queued notification.
 */
#include "readerlink.h"

#include <utility>

void ReaderLink::setReceiving(bool receiving)
{
    m_receiving = receiving;
}

ReaderLink::Call::Call(ReaderLink &link) : m_link(link)
{
    ++m_link.m_calls;
}

ReaderLink::Call::~Call()
{
    // Decremented first, so a nested call leaves the flag for the outermost one.
    if (--m_link.m_calls > 0 || !std::exchange(m_link.m_unannounced, false))
        return;
    // What the call left unread is told once it has returned.
    QMetaObject::invokeMethod(
        &m_link,
        [link = &m_link] {
            // The bytes may have been read or cleared before this runs.
            if (link->bytesAvailable() > 0)
                link->notifyReceived();
        },
        Qt::QueuedConnection);
}

void ReaderLink::announceReceived()
{
    m_lastArrival = std::chrono::steady_clock::now();
    if (m_calls > 0) {
        m_unannounced = true;
        return;
    }
    notifyReceived();
}

void ReaderLink::notifyReceived()
{
    if (!m_receiving) {
        m_droppedUnread += int(bytesAvailable());
        clearInput();
        return;
    }
    // A handler that reads meets no readyRead of its own inside it.
    if (m_announcing)
        return;
    m_announcing = true;
    emit readyRead();
    m_announcing = false;
}

void ReaderLink::announceWritten(qint64 count)
{
    if (m_calls == 0)
        emit bytesWritten(count);
}

void ReaderLink::fail(const QString &reason)
{
    // Closed before lost() goes out, so a handler may reopen the link.
    close();
    if (m_calls == 0) {
        emit lost(reason);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, reason] { emit lost(reason); }, Qt::QueuedConnection);
}
