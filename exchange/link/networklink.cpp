#include "networklink.h"

#include "serverkind.h"
#include "tlsrefusal.h"
#include "tlssetup.h"

#include <algorithm>

NetworkLink::NetworkLink(const PortName &name, QObject *parent)
    : ReaderLink(parent), m_name(name), m_connector(name)
{
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, &NetworkLink::afterSettling);
    m_confirmTimer.setSingleShot(true);
    m_confirmTimer.setInterval(confirmLimit);
    connect(&m_confirmTimer, &QTimer::timeout, this, &NetworkLink::finishConfirming);
    connect(&m_connector, &NetworkConnector::ready, this, &NetworkLink::onReady);
    connect(&m_connector, &NetworkConnector::failed, this, &NetworkLink::failWithDetail);
    connect(&m_connector, &NetworkConnector::received, this, &NetworkLink::pull);
    connect(&m_connector, &NetworkConnector::ended, this, &NetworkLink::onDisconnected);
    connect(&m_connector, &NetworkConnector::broke, this, &NetworkLink::onBroken);
    connect(&m_connector, &NetworkConnector::written, this, &NetworkLink::announceWritten);
}

NetworkLink::~NetworkLink() = default;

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
    m_stream.begin(false);
    m_sentThisConnection = false;
    m_state = State::Connecting;
    m_connector.start();
}

void NetworkLink::afterSettling()
{
    ComPortClient *telnet = m_stream.telnet();
    if (!telnet) {
        m_state = State::Open;
        becomeOpen();
        return;
    }
    m_state = State::Confirming;
    // In one piece and ahead of any frame: the relay applies the stream in
    // order. The answers made while settling go first, since they may hold
    // the WILL COM-PORT that must come before the line settings.
    send(m_stream.takeHeld() + telnet->opening());
    if (m_state != State::Confirming)
        return;
    if (m_stream.telnet()->settingsAnswered())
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
    if (!m_stream.telnet()->heardTelnet()) {
        fail(ServerKind::noTelnetAnswer(m_name, int(confirmLimit.count())));
        return;
    }
    m_state = State::Open;
    if (const std::optional<QString> trouble = m_stream.telnet()->settingsTrouble()) {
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

void NetworkLink::close()
{
    m_settleTimer.stop();
    m_confirmTimer.stop();
    m_state = State::Closed;
    m_stream.end();
    m_connector.stop();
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
    if (m_connector.socket() && m_connector.socket()->bytesAvailable() > 0)
        pull();
    return taken;
}

void NetworkLink::clearInput()
{
    const Call call(*this);
    m_in.clear();
    if (m_connector.socket() && m_connector.socket()->bytesAvailable() > 0)
        pull();
    m_in.clear();
}

void NetworkLink::write(const QByteArray &bytes)
{
    const Call call(*this);
    send(m_stream.encode(bytes));
}

void NetworkLink::send(const QByteArray &bytes)
{
    if (!m_connector.socket())
        return;
    // Nothing goes out while the connection settles: a relay that turns the
    // client away closes at once, and bytes sent to a closed connection
    // bring a reset that can take its parting words with it.
    if (m_state == State::Settling) {
        m_stream.hold(bytes);
        return;
    }
    // Either may report the connection gone, and the socket with it.
    m_sentThisConnection = true;
    m_connector.socket()->write(bytes);
    if (QTcpSocket *socket = m_connector.socket())
        socket->flush();
    if (QTcpSocket *socket = m_connector.socket(); socket && socket->bytesToWrite() > sendQueueLimit)
        fail(QStringLiteral("the server reads nothing of what is sent (%1 KiB waiting)")
                 .arg(socket->bytesToWrite() / 1024));
}

qint64 NetworkLink::bytesToWrite() const
{
    return m_connector.bytesToWrite();
}

void NetworkLink::dropOutput()
{
    const Call call(*this);
    // A socket's queue cannot be emptied in place: the connection goes, and
    // the next exchange connects afresh.
    if (bytesToWrite() > 0)
        close();
}

void NetworkLink::onReady()
{
    m_state = State::Settling;
    m_stream.begin(m_name.kind == PortName::Kind::Rfc2217);
    const std::chrono::milliseconds took = m_connector.connectingTook();
    m_settleTimer.start(std::clamp(2 * took, shortestSettle, longestSettle));
}

void NetworkLink::onDisconnected()
{
    // A server that hangs up during the TLS handshake has answered; the
    // connect bound is no reason to give.
    if (m_state == State::Connecting && m_name.tls) {
        fail(m_connector.wasReset() ? QStringLiteral("connection reset") : QStringLiteral("connection closed"));
        return;
    }
    if (m_state != State::Open && m_state != State::Settling && m_state != State::Confirming)
        return;
    // The last bytes may still be in the socket: a relay's parting words.
    while (m_connector.socket() && m_connector.socket()->bytesAvailable() > 0 && m_in.size() < receiveCap)
        pull();
    if (!m_connector.socket())
        return;
    // A relay that hangs up at a frame does so too: a hint, not the reason.
    if (!m_name.tls && m_sentThisConnection && m_stream.heardNothing()) {
        emit noted(ServerKind::closedUnanswered(m_name));
        if (m_state == State::Closed)
            return;
    }
    fail(endReason());
}

void NetworkLink::onBroken(QAbstractSocket::SocketError error)
{
    const QString said = m_connector.socket()->errorString();
    // TLS 1.3 judges the client's certificate after the handshake: the
    // alert comes with the first read.
    if (const std::optional<QString> refusal = m_connector.refusalByAlert()) {
        failWithDetail(*refusal, said);
        return;
    }
    if (error == QAbstractSocket::NetworkError || error == QAbstractSocket::SocketTimeoutError)
        fail(QStringLiteral("the connection is dead: %1").arg(said));
    else
        fail(said);
}

void NetworkLink::pull()
{
    QTcpSocket *socket = m_connector.socket();
    if (!socket)
        return;
    const QByteArray bytes = socket->read(receiveCap - m_in.size());
    if (bytes.isEmpty())
        return;
    m_connector.acknowledgeAtOnce();
    // The opening is kept before the answers go: writing to a relay that
    // has hung up ends the link at once, and its parting words are the
    // reason to give.
    const ServerStream::Incoming in = m_stream.take(bytes);
    // A server of another kind than the port name says is told at once,
    // before the reader gets what that server would make of the stream.
    if (const std::optional<QString> misnamed = m_stream.misnamedServer(m_name)) {
        fail(*misnamed);
        return;
    }
    m_in += in.data;
    if (!in.replies.isEmpty()) {
        send(in.replies);
        if (!m_connector.socket())
            return;
    }
    if (m_state == State::Confirming && m_stream.telnet()->settingsAnswered()) {
        finishConfirming();
        if (m_state != State::Open)
            return;
    }
    if (!in.data.isEmpty())
        announceReceived();
}

QString NetworkLink::endReason() const
{
    if (const std::optional<QString> line = m_stream.openingLine())
        return *line;
    if (const std::optional<QString> refusal = m_connector.refusalByAlert())
        return *refusal;
    // Before any byte came, a TLS server that takes the handshake and then
    // hangs up has judged the client's certificate, or the lack of one.
    if (m_name.tls && m_state == State::Settling && m_stream.openingIsEmpty()) {
        return hasClientCertificate() ? TlsRefusal::clientCertificateRefused(clientCertificateIssuer())
                                      : TlsRefusal::clientCertificateWanted();
    }
    if (m_connector.wasReset())
        return QStringLiteral("connection reset");
    return QStringLiteral("connection closed");
}

// The TLS library's own words stay at hand for --verbose; the line says
// what to do.
void NetworkLink::failWithDetail(const QString &line, const QString &detail)
{
    if (!detail.isEmpty() && !line.endsWith(detail)) {
        emit noted(QStringLiteral("TLS: %1").arg(detail));
        if (m_state == State::Closed)
            return;
    }
    fail(line);
}
