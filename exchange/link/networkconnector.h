#pragma once

#include "deadlink.h"
#include "hostlookup.h"
#include "portname.h"
#include "readerlink.h"

#include <QElapsedTimer>
#include <QList>
#include <QSslCipher>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>

// The network side of a link: looks the host up, tries its addresses in
// the resolver's order, and makes the TCP connection (inside TLS where the
// port name says so), then keeps that connection until told to let go. It
// knows nothing of telnet or of when the link counts as open; what goes
// wrong while connecting is said in its own words.
class NetworkConnector : public QObject
{
    Q_OBJECT

public:
    // From start() to a connection that stands: the name's lookup, the TCP
    // connection and the TLS handshake all count.
    static constexpr std::chrono::seconds connectLimit{5};

    explicit NetworkConnector(const PortName &name, QObject *parent = nullptr);
    ~NetworkConnector() override;

    // Drops any connection and starts anew: ready() or failed() follows.
    void start();
    // Drops the connection or the attempt; nothing is signalled for it.
    void stop();

    // The connection; null while there is none.
    QTcpSocket *socket() const { return m_socket; }
    // How long the last start() took to reach ready(), or has taken so far.
    std::chrono::milliseconds connectingTook() const { return std::chrono::milliseconds(m_connecting.elapsed()); }
    qint64 bytesToWrite() const;
    void acknowledgeAtOnce();
    // The far end reset the connection rather than closing it.
    bool wasReset() const { return m_end.wasReset(); }
    // What a TLS server's fatal alert on this connection says of the
    // client, if it sent one.
    std::optional<QString> refusalByAlert() const;

signals:
    // The connection stands: connected, and on a TLS port encrypted.
    void ready();
    // No connection: `reason` is the line to show, `detail` the TLS
    // library's own words where they add to it.
    void failed(const QString &reason, const QString &detail);
    // The socket's own news, passed on: its bytes, its end, a fault once
    // the connection stands, and how much of the output went out.
    void received();
    void ended();
    void broke(QAbstractSocket::SocketError error);
    void written(qint64 count);

private:
    enum class Stage { Idle, LookingUp, Connecting, Connected };

    void onFound(const QList<QHostAddress> &addresses);
    void connectNext();
    void retireSocket();
    void endTlsCleanly();
    void onTcpConnected();
    void onEncrypted();
    void onSocketError(QAbstractSocket::SocketError error);
    QString handshakeFailure() const;
    void failTls(const QString &line);

    PortName m_name;
    Stage m_stage = Stage::Idle;
    HostLookup m_lookup;
    QList<QHostAddress> m_addresses;  // still to try, in the resolver's order
    // A new socket for each connection: Qt tidies a socket up after its
    // error signal returns, which would close a connection started from
    // inside that signal on the same object.
    QTcpSocket *m_socket = nullptr;  // a QSslSocket for TLS; a child, so one retired but not yet deleted goes with the connector
    ConnectionEnd m_end;
    QList<QSslError> m_sslErrors;
    std::optional<QSsl::AlertType> m_alert;  // the server's fatal alert on this connection
    bool m_serverAnswered = false;  // the server had chosen a cipher when it sent the alert
    QTimer m_connectTimer;
    QElapsedTimer m_connecting;
};
