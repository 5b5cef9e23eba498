#include "readerlink.h"

#include "networklink.h"
#include "portname.h"
#include "seriallink.h"

void ReaderLink::setReceiving(bool receiving)
{
    m_receiving = receiving;
}

void ReaderLink::announceReceived()
{
    m_lastArrival = std::chrono::steady_clock::now();
    if (m_receiving) {
        emit readyRead();
        return;
    }
    m_droppedUnread += int(bytesAvailable());
    clearInput();
}

void ReaderLink::fail(const QString &reason)
{
    close();
    emit lost(reason);
}

std::unique_ptr<ReaderLink> makeLink(const PortName &name)
{
    if (name.isNetwork())
        return std::make_unique<NetworkLink>(name);
    return std::make_unique<SerialLink>(name);
}
