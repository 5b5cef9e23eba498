#include "networklink.h"

#include <algorithm>

namespace {

constexpr qsizetype openingKept = 256;

bool isText(const QByteArray &bytes)
{
    return !bytes.trimmed().isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    });
}

}

NetworkLink::NetworkLink(const PortName &name, QObject *parent) : ReaderLink(parent), m_name(name), m_socket(this)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(connectLimit);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        m_socket.abort();
        emit lost(QStringLiteral("no connection within %1 s").arg(connectLimit.count()));
    });
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        m_settling = false;
        m_connected = true;
        emit opened();
    });
    connect(&m_socket, &QTcpSocket::connected, this, &NetworkLink::onConnected);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkLink::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkLink::onSocketError);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkLink::pull);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &NetworkLink::bytesWritten);
    m_socket.setReadBufferSize(receiveCap);
}

NetworkLink::~NetworkLink()
{
    m_socket.abort();
}

void NetworkLink::open()
{
    if (m_connected) {
        emit opened();
        return;
    }
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_in.clear();
    m_opening.clear();
    m_connectTimer.start();
    m_connecting.start();
    m_socket.connectToHost(m_name.host, m_name.port);
}

void NetworkLink::close()
{
    m_connectTimer.stop();
    m_settleTimer.stop();
    m_settling = false;
    m_connected = false;
    m_telnet.reset();
    m_socket.abort();
    m_in.clear();
}

bool NetworkLink::isOpen() const
{
    return m_connected;
}

qint64 NetworkLink::bytesAvailable() const
{
    return m_in.size();
}

QByteArray NetworkLink::read(qint64 maxSize)
{
    const QByteArray taken = m_in.first(std::min<qint64>(maxSize, m_in.size()));
    m_in.remove(0, taken.size());
    if (m_socket.bytesAvailable() > 0)
        pull();
    return taken;
}

void NetworkLink::clearInput()
{
    m_in.clear();
    if (m_socket.bytesAvailable() > 0)
        pull();
    m_in.clear();
}

void NetworkLink::write(const QByteArray &bytes)
{
    m_socket.write(m_telnet ? ComPortClient::encode(bytes) : bytes);
    m_socket.flush();
}

qint64 NetworkLink::bytesToWrite() const
{
    return m_socket.bytesToWrite();
}

void NetworkLink::dropOutput()
{
    // A socket's queue cannot be emptied in place: the connection goes, and
    // the next exchange connects afresh.
    if (m_socket.bytesToWrite() > 0)
        close();
}

void NetworkLink::onConnected()
{
    m_connectTimer.stop();
    m_settling = true;
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (m_name.kind == PortName::Kind::Rfc2217) {
        // In one piece and ahead of any frame: the relay applies the stream
        // in order, so the line settings are in force before a request
        // reaches the device, and no acknowledgement is waited for.
        m_telnet.emplace();
        m_socket.write(m_telnet->opening());
        m_socket.flush();
    }
    const auto took = std::chrono::milliseconds(m_connecting.elapsed());
    m_settleTimer.start(std::clamp(2 * took, shortestSettle, longestSettle));
}

void NetworkLink::onDisconnected()
{
    if (!m_connected && !m_settling)
        return;
    // The last bytes may still be in the socket: a relay's parting words.
    while (m_socket.bytesAvailable() > 0 && m_in.size() < receiveCap)
        pull();
    fail(closeReason());
}

void NetworkLink::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    if (m_connected || m_settling || m_connectTimer.isActive())
        fail(m_socket.errorString());
}

void NetworkLink::pull()
{
    QByteArray data = m_socket.read(receiveCap - m_in.size());
    if (data.isEmpty())
        return;
    if (m_telnet) {
        ComPortClient::Output out = m_telnet->decode(data);
        if (!out.replies.isEmpty())
            m_socket.write(out.replies);
        data = std::move(out.data);
        if (data.isEmpty())
            return;
    }
    if (m_opening.size() < openingKept)
        m_opening += data.first(std::min(data.size(), openingKept - m_opening.size()));
    m_in += data;
    announceReceived();
}

QString NetworkLink::closeReason() const
{
    if (isText(m_opening))
        return QString::fromLatin1(m_opening).simplified();
    return QStringLiteral("connection closed");
}
