#include "networklink.h"

#include "serverkind.h"
#include "tlsfiles.h"
#include "tlsrefusal.h"

#include <algorithm>
#include <utility>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

constexpr qsizetype openingKept = 256;

bool isText(const QByteArray &bytes)
{
    return !bytes.trimmed().isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    });
}

bool isUnknownIssuer(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

// The names a certificate is good for: its alternative names, else its
// common name.
QString namesOf(const QSslCertificate &certificate)
{
    QStringList names = certificate.subjectAlternativeNames().values();
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.join(QStringLiteral(", "));
}

}

NetworkLink::NetworkLink(const PortName &name, QObject *parent) : ReaderLink(parent), m_name(name)
{
    m_connectTimer.setSingleShot(true);
    // A coarse timer ends a 5 s bound up to a quarter of a second early.
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_connectTimer.setInterval(connectLimit);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // Connected, yet no handshake: a plain server waits for a frame.
        if (m_name.tls && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            fail(ServerKind::noTlsAnswer(m_name, int(connectLimit.count())));
            return;
        }
        fail(QStringLiteral("no connection within %1 s").arg(connectLimit.count()));
    });
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, &NetworkLink::afterSettling);
    m_confirmTimer.setSingleShot(true);
    m_confirmTimer.setInterval(confirmLimit);
    connect(&m_confirmTimer, &QTimer::timeout, this, &NetworkLink::finishConfirming);
    connect(&m_lookup, &HostLookup::found, this, &NetworkLink::onFound);
    connect(&m_lookup, &HostLookup::failed, this, [this](const QString &reason) {
        fail(QStringLiteral("cannot find %1: %2").arg(m_name.host, reason));
    });
}

NetworkLink::~NetworkLink()
{
    if (m_socket) {
        m_socket->disconnect(this);
        endTlsCleanly();
        m_socket->abort();
    }
}

// A TLS server that sees the connection end without close_notify takes it
// for a cut (OpenSSL: "unexpected eof") and may treat it as an error. Said
// and handed to the system at once: the socket is aborted right after, and
// the system still sends what it holds.
void NetworkLink::endTlsCleanly()
{
    auto *tls = qobject_cast<QSslSocket *>(m_socket);
    if (!tls || !tls->isEncrypted())
        return;
    tls->disconnectFromHost();
    tls->flush();
}

void NetworkLink::open()
{
    if (m_state == State::Open) {
        emit opened();
        return;
    }
    if (m_state != State::Closed)
        return;
    m_in.clear();
    connectAnew();
}

void NetworkLink::connectAnew()
{
    retireSocket();
    m_telnet.reset();
    m_held.clear();
    m_opening.clear();
    m_state = State::LookingUp;
    m_connectTimer.start();
    m_connecting.start();
    m_lookup.start(m_name.host);
}

// A relay with Nagle's algorithm on (ser2net's telnet side) holds a reply
// back while its last segment waits for an acknowledgement, and Linux
// delays that by up to 40 ms; acknowledged at once, the reply goes at once.
// Linux turns this off again by itself, so it is asked for at every read.
void NetworkLink::acknowledgeAtOnce()
{
#ifdef Q_OS_LINUX
    const int on = 1;
    ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

void NetworkLink::afterSettling()
{
    if (!m_telnet) {
        m_state = State::Open;
        becomeOpen();
        return;
    }
    m_state = State::Confirming;
    // In one piece and ahead of any frame: the relay applies the stream in
    // order. The answers made while settling go first, since they may hold
    // the WILL COM-PORT that must come before the line settings.
    send(std::exchange(m_held, {}) + m_telnet->opening());
    if (m_state != State::Confirming)
        return;
    if (m_telnet->settingsAnswered())
        finishConfirming();
    else
        m_confirmTimer.start();
}

// The relay has acknowledged the line settings, or its time for that is up:
// what it kept is said once, and the link opens all the same, since a
// device set up by other means may still be at the reader's settings.
void NetworkLink::finishConfirming()
{
    m_confirmTimer.stop();
    if (m_state != State::Confirming)
        return;
    if (!m_telnet->heardTelnet()) {
        fail(ServerKind::noTelnetAnswer(m_name, int(confirmLimit.count())));
        return;
    }
    m_state = State::Open;
    if (const std::optional<QString> trouble = m_telnet->settingsTrouble()) {
        emit noted(*trouble);
        if (m_state != State::Open)
            return;
    }
    becomeOpen();
}

// The connection stands.
void NetworkLink::becomeOpen()
{
    emit opened();
}

void NetworkLink::onFound(const QList<QHostAddress> &addresses)
{
    m_addresses = addresses;
    connectNext();
}

void NetworkLink::connectNext()
{
    retireSocket();
    m_state = State::Connecting;
    const QHostAddress address = m_addresses.takeFirst();
    QSslSocket *tls = m_name.tls ? new QSslSocket(this) : nullptr;
    m_socket = tls ? tls : new QTcpSocket(this);
    m_socket->setReadBufferSize(receiveCap);
    m_sentThisConnection = false;
    connect(m_socket, &QTcpSocket::connected, this, &NetworkLink::onTcpConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetworkLink::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetworkLink::onSocketError);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetworkLink::pull);
    if (!tls) {
        connect(m_socket, &QTcpSocket::bytesWritten, this, &NetworkLink::announceWritten);
        m_socket->connectToHost(address, m_name.port);
        return;
    }
    m_sslErrors.clear();
    m_alert.reset();
    m_serverAnswered = false;
    connect(tls, &QSslSocket::encrypted, this, &NetworkLink::onReady);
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
    connect(tls, &QSslSocket::encryptedBytesWritten, this, &NetworkLink::announceWritten);
    // Checked against the host as given, name or address, while the
    // connection goes to the address that the lookup found.
    tls->connectToHostEncrypted(address.toString(), m_name.port, m_name.host);
}

void NetworkLink::retireSocket()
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

void NetworkLink::close()
{
    m_connectTimer.stop();
    m_settleTimer.stop();
    m_confirmTimer.stop();
    m_lookup.abandon();
    m_addresses.clear();
    m_state = State::Closed;
    m_telnet.reset();
    m_held.clear();
    retireSocket();
    m_in.clear();
}

bool NetworkLink::isOpen() const
{
    return m_state == State::Open;
}

qint64 NetworkLink::bytesAvailable() const
{
    return m_in.size();
}

QByteArray NetworkLink::read(qint64 maxSize)
{
    const Call call(*this);
    const QByteArray taken = m_in.first(std::min<qint64>(maxSize, m_in.size()));
    m_in.remove(0, taken.size());
    if (m_socket && m_socket->bytesAvailable() > 0)
        pull();
    return taken;
}

void NetworkLink::clearInput()
{
    const Call call(*this);
    m_in.clear();
    if (m_socket && m_socket->bytesAvailable() > 0)
        pull();
    m_in.clear();
}

void NetworkLink::write(const QByteArray &bytes)
{
    const Call call(*this);
    send(m_telnet ? ComPortClient::encode(bytes) : bytes);
}

void NetworkLink::send(const QByteArray &bytes)
{
    if (!m_socket)
        return;
    // Nothing goes out while the connection settles: a relay that turns the
    // client away closes at once, and bytes sent to a closed connection
    // bring a reset that can take its parting words with it.
    if (m_state == State::Settling) {
        m_held += bytes;
        return;
    }
    // Either may report the connection gone, and the socket with it.
    m_sentThisConnection = true;
    m_socket->write(bytes);
    if (m_socket)
        m_socket->flush();
    if (m_socket && m_socket->bytesToWrite() > sendQueueLimit)
        fail(QStringLiteral("the server reads nothing of what is sent (%1 KiB waiting)")
                 .arg(m_socket->bytesToWrite() / 1024));
}

qint64 NetworkLink::bytesToWrite() const
{
    if (!m_socket)
        return 0;
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket))
        return tls->encryptedBytesToWrite() + tls->bytesToWrite();
    return m_socket->bytesToWrite();
}

void NetworkLink::dropOutput()
{
    const Call call(*this);
    // A socket's queue cannot be emptied in place: the connection goes, and
    // the next exchange connects afresh.
    if (bytesToWrite() > 0)
        close();
}

void NetworkLink::onTcpConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    DeadLink::watch(m_socket->socketDescriptor());
    m_end.hold(m_socket->socketDescriptor());
    if (!m_name.tls)
        onReady();
}

void NetworkLink::onReady()
{
    m_connectTimer.stop();
    m_addresses.clear();
    m_state = State::Settling;
    if (m_name.kind == PortName::Kind::Rfc2217)
        m_telnet.emplace();
    const auto took = std::chrono::milliseconds(m_connecting.elapsed());
    m_settleTimer.start(std::clamp(2 * took, shortestSettle, longestSettle));
}

void NetworkLink::onDisconnected()
{
    if (m_state != State::Open && m_state != State::Settling && m_state != State::Confirming)
        return;
    // The last bytes may still be in the socket: a relay's parting words.
    while (m_socket && m_socket->bytesAvailable() > 0 && m_in.size() < receiveCap)
        pull();
    if (!m_socket)
        return;
    // A relay that hangs up at a frame does so too: a hint, not the reason.
    const bool heardNothing = m_opening.isEmpty() && !(m_telnet && m_telnet->heardTelnet());
    if (!m_name.tls && m_sentThisConnection && heardNothing) {
        emit noted(ServerKind::closedUnanswered(m_name));
        if (m_state == State::Closed)
            return;
    }
    fail(endReason());
}

void NetworkLink::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    switch (m_state) {
    case State::Closed:
    case State::LookingUp:
        return;
    case State::Connecting:
        if (error == QAbstractSocket::SslHandshakeFailedError) {
            failTls(handshakeFailure());
            return;
        }
        // The name's next address may answer where this one did not.
        if (!m_addresses.isEmpty() && error != QAbstractSocket::SslInternalError) {
            connectNext();
            return;
        }
        fail(m_socket->errorString());
        return;
    case State::Settling:
    case State::Confirming:
    case State::Open:
        // TLS 1.3 judges the client's certificate after the handshake: the
        // alert comes with the first read.
        if (const std::optional<QString> refusal = refusalByAlert()) {
            failTls(*refusal);
            return;
        }
        if (error == QAbstractSocket::NetworkError || error == QAbstractSocket::SocketTimeoutError)
            fail(QStringLiteral("the connection is dead: %1").arg(m_socket->errorString()));
        else
            fail(m_socket->errorString());
        return;
    }
}

void NetworkLink::pull()
{
    if (!m_socket)
        return;
    QByteArray data = m_socket->read(receiveCap - m_in.size());
    if (data.isEmpty())
        return;
    acknowledgeAtOnce();
    QByteArray replies;
    if (m_telnet) {
        ComPortClient::Output out = m_telnet->decode(data);
        replies = std::move(out.replies);
        data = std::move(out.data);
    }
    // Kept before the answers go: writing to a relay that has hung up ends
    // the link at once, and its parting words are the reason to give.
    if (m_opening.size() < openingKept)
        m_opening += data.first(std::min(data.size(), openingKept - m_opening.size()));
    if (misnamedServer())
        return;
    m_in += data;
    if (!replies.isEmpty()) {
        send(replies);
        if (!m_socket)
            return;
    }
    if (m_state == State::Confirming && m_telnet->settingsAnswered()) {
        finishConfirming();
        if (m_state != State::Open)
            return;
    }
    if (!data.isEmpty())
        announceReceived();
}

// The first bytes of a connection show a server of another kind than the
// port name says: told at once, before the reader gets what that server
// would make of the stream.
bool NetworkLink::misnamedServer()
{
    if (m_telnet)
        return false;
    if (ServerKind::looksLikeTelnet(m_opening)) {
        fail(ServerKind::telnetOnRawPort(m_name));
        return true;
    }
    if (!m_name.tls && ServerKind::looksLikeTls(m_opening)) {
        fail(ServerKind::tlsOnPlainPort(m_name));
        return true;
    }
    return false;
}

QString NetworkLink::endReason() const
{
    if (isText(m_opening))
        return QString::fromLatin1(m_opening).simplified();
    if (const std::optional<QString> refusal = refusalByAlert())
        return *refusal;
    // Before any byte came, a TLS server that takes the handshake and then
    // hangs up has judged the client's certificate, or the lack of one.
    if (m_name.tls && m_state == State::Settling && m_opening.isEmpty()) {
        return hasClientCertificate() ? TlsRefusal::clientCertificateRefused(clientCertificateIssuer())
                                      : TlsRefusal::clientCertificateWanted();
    }
    if (m_end.wasReset())
        return QStringLiteral("connection reset");
    return QStringLiteral("connection closed");
}

std::optional<QString> NetworkLink::refusalByAlert() const
{
    if (!m_name.tls || !m_alert)
        return std::nullopt;
    TlsRefusal::Context context;
    context.clientCertificateGiven = hasClientCertificate();
    context.clientIssuer = clientCertificateIssuer();
    context.serverAnswered = m_serverAnswered;
    return TlsRefusal::fromAlert(*m_alert, context);
}

// OpenSSL's own words stay at hand for --verbose; the line says what to do.
void NetworkLink::failTls(const QString &line)
{
    const QString detail = m_socket ? m_socket->errorString() : QString();
    if (!detail.isEmpty() && !line.endsWith(detail)) {
        emit noted(QStringLiteral("TLS: %1").arg(detail));
        if (m_state == State::Closed)
            return;
    }
    fail(line);
}

QString NetworkLink::handshakeFailure() const
{
    // One reason, the one to act on first: a certificate from an unknown CA
    // may name the wrong host too, and would still fail with the host right.
    const auto has = [this](auto test) {
        return std::find_if(m_sslErrors.begin(), m_sslErrors.end(),
                            [&](const QSslError &e) { return test(e.error()); });
    };
    if (auto e = has(isUnknownIssuer); e != m_sslErrors.end()) {
        const QSslCertificate certificate = e->certificate();
        const QString issuer = certificate.isNull()
            ? QString()
            : QStringLiteral(" (issued by %1)").arg(certificate.issuerInfo(QSslCertificate::CommonName).join(u','));
        return QStringLiteral("TLS: the server's certificate is from an unknown CA%1; --ca names the CA to trust")
            .arg(issuer);
    }
    if (auto e = has([](QSslError::SslError x) { return x == QSslError::CertificateExpired; }); e != m_sslErrors.end())
        return QStringLiteral("TLS: the server's certificate expired on %1")
            .arg(e->certificate().expiryDate().toUTC().toString(Qt::ISODate));
    if (auto e = has([](QSslError::SslError x) { return x == QSslError::CertificateNotYetValid; }); e != m_sslErrors.end())
        return QStringLiteral("TLS: the server's certificate is not valid before %1")
            .arg(e->certificate().effectiveDate().toUTC().toString(Qt::ISODate));
    if (auto e = has([](QSslError::SslError x) { return x == QSslError::HostNameMismatch; }); e != m_sslErrors.end())
        return QStringLiteral("TLS: the server's certificate is not for %1 (it is for %2)")
            .arg(m_name.host, namesOf(e->certificate()));
    if (!m_sslErrors.isEmpty())
        return QStringLiteral("TLS: %1").arg(m_sslErrors.first().errorString());
    if (const std::optional<QString> refusal = refusalByAlert())
        return *refusal;
    const QString error = m_socket ? m_socket->errorString() : QString();
    if (ServerKind::isPlainAnswer(error))
        return ServerKind::plainAnswerToTls(m_name);
    return QStringLiteral("TLS: %1").arg(error);
}
