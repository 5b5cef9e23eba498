#include "networkconnector.h"

#include "serverkind.h"
#include "tlshandshakefailure.h"
#include "tlsrefusal.h"
#include "tlssetup.h"

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

NetworkConnector::NetworkConnector(const PortName &name, QObject *parent) : QObject(parent), m_name(name)
{
    m_connectTimer.setSingleShot(true);
    // A coarse timer ends a 5 s bound up to a quarter of a second early.
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_connectTimer.setInterval(connectLimit);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // Connected, yet no handshake: a plain server waits for a frame.
        if (m_name.tls && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            emit failed(ServerKind::noTlsAnswer(m_name, int(connectLimit.count())), QString());
            return;
        }
        emit failed(QStringLiteral("no connection within %1 s").arg(connectLimit.count()), QString());
    });
    connect(&m_lookup, &HostLookup::found, this, &NetworkConnector::onFound);
    connect(&m_lookup, &HostLookup::failed, this, [this](const QString &reason) {
        emit failed(QStringLiteral("cannot find %1: %2").arg(m_name.host, reason), QString());
    });
}

NetworkConnector::~NetworkConnector()
{
    if (m_socket) {
        m_socket->disconnect(this);
        endTlsCleanly();
        m_socket->abort();
    }
}

void NetworkConnector::start()
{
    retireSocket();
    m_stage = Stage::LookingUp;
    m_connectTimer.start();
    m_connecting.start();
    m_lookup.start(m_name.host);
}

void NetworkConnector::stop()
{
    m_connectTimer.stop();
    m_lookup.abandon();
    m_addresses.clear();
    m_stage = Stage::Idle;
    retireSocket();
}

// A TLS server that sees the connection end without close_notify takes it
// for a cut (OpenSSL: "unexpected eof") and may treat it as an error. Said
// and handed to the system at once: the socket is aborted right after, and
// the system still sends what it holds.
void NetworkConnector::endTlsCleanly()
{
    auto *tls = qobject_cast<QSslSocket *>(m_socket);
    if (!tls || !tls->isEncrypted())
        return;
    tls->disconnectFromHost();
    tls->flush();
}

// A relay with Nagle's algorithm on (ser2net's telnet side) holds a reply
// back while its last segment waits for an acknowledgement, and Linux
// delays that by up to 40 ms; acknowledged at once, the reply goes at once.
// Linux turns this off again by itself, so it is asked for at every read.
void NetworkConnector::acknowledgeAtOnce()
{
#ifdef Q_OS_LINUX
    const int on = 1;
    ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

qint64 NetworkConnector::bytesToWrite() const
{
    if (!m_socket)
        return 0;
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket))
        return tls->encryptedBytesToWrite() + tls->bytesToWrite();
    return m_socket->bytesToWrite();
}

void NetworkConnector::onFound(const QList<QHostAddress> &addresses)
{
    m_addresses = addresses;
    connectNext();
}

void NetworkConnector::connectNext()
{
    retireSocket();
    m_stage = Stage::Connecting;
    const QHostAddress address = m_addresses.takeFirst();
    QSslSocket *tls = m_name.tls ? new QSslSocket(this) : nullptr;
    m_socket = tls ? tls : new QTcpSocket(this);
    m_socket->setReadBufferSize(ReaderLink::receiveCap);
    connect(m_socket, &QTcpSocket::connected, this, &NetworkConnector::onTcpConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetworkConnector::ended);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetworkConnector::onSocketError);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetworkConnector::received);
    if (!tls) {
        connect(m_socket, &QTcpSocket::bytesWritten, this, &NetworkConnector::written);
        m_socket->connectToHost(address, m_name.port);
        return;
    }
    m_sslErrors.clear();
    m_alert.reset();
    m_serverAnswered = false;
    connect(tls, &QSslSocket::encrypted, this, &NetworkConnector::onEncrypted);
    connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
    connect(tls, &QSslSocket::alertReceived, this, [this, tls](QSsl::AlertLevel level, QSsl::AlertType type) {
        if (level != QSsl::AlertLevel::Fatal)
            return;
        m_alert = type;
        // A cipher chosen: the server took the offer and went on to judge
        // the client.
        m_serverAnswered = !tls->sessionCipher().isNull();
    });
    // What reaches the network is the encrypted stream; the exchange waits
    // for the queue to empty, which that count follows.
    connect(tls, &QSslSocket::encryptedBytesWritten, this, &NetworkConnector::written);
    // Checked against the host as given, name or address, while the
    // connection goes to the address that the lookup found.
    tls->connectToHostEncrypted(address.toString(), m_name.port, m_name.host);
}

void NetworkConnector::retireSocket()
{
    m_end.release();
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    endTlsCleanly();
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void NetworkConnector::onTcpConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    DeadLink::watch(m_socket->socketDescriptor());
    m_end.hold(m_socket->socketDescriptor());
    if (!m_name.tls)
        onEncrypted();
}

// Also for a raw connection, once connected: it has nothing more to set up.
void NetworkConnector::onEncrypted()
{
    m_connectTimer.stop();
    m_addresses.clear();
    m_stage = Stage::Connected;
    emit ready();
}

void NetworkConnector::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        emit ended();
        return;
    }
    switch (m_stage) {
    case Stage::Idle:
    case Stage::LookingUp:
        return;
    case Stage::Connecting:
        if (error == QAbstractSocket::SslHandshakeFailedError) {
            failTls(handshakeFailure());
            return;
        }
        // The name's next address may answer where this one did not.
        if (!m_addresses.isEmpty() && error != QAbstractSocket::SslInternalError) {
            connectNext();
            return;
        }
        emit failed(m_socket->errorString(), QString());
        return;
    case Stage::Connected:
        emit broke(error);
        return;
    }
}

// OpenSSL's own words stay at hand for --verbose; the line says what to do.
void NetworkConnector::failTls(const QString &line)
{
    emit failed(line, m_socket ? m_socket->errorString() : QString());
}

std::optional<QString> NetworkConnector::refusalByAlert() const
{
    if (!m_name.tls || !m_alert)
        return std::nullopt;
    TlsRefusal::Context context;
    context.clientCertificateGiven = hasClientCertificate();
    context.clientIssuer = clientCertificateIssuer();
    context.serverAnswered = m_serverAnswered;
    return TlsRefusal::fromAlert(*m_alert, context);
}

QString NetworkConnector::handshakeFailure() const
{
    return tlsHandshakeFailure(m_name, m_sslErrors, refusalByAlert(), m_socket ? m_socket->errorString() : QString());
}
