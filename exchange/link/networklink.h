#pragma once

#include "networkconnector.h"
#include "portname.h"
#include "readerlink.h"
#include "serverstream.h"

#include <QTimer>

#include <chrono>

// A reader behind a serial server, over TCP: raw (socket://), or telnet
// with Com Port Control (rfc2217://), where the link sets the far device to
// the reader's line settings itself and takes telnet's commands out of the
// stream, so the exchange sees the reader's bytes alone. Either may run
// inside TLS (tls://, rfc2217+tls://), with the server's certificate
// checked against the host as the port name gives it. The connector makes
// the connection and the stream carries its bytes; the link settles the
// connection before it counts as open and says why it ended.
class NetworkLink : public ReaderLink
{
    Q_OBJECT

public:
    // From open() to a connection that stands: the name's lookup, the TCP
    // connection and the TLS handshake all count.
    static constexpr std::chrono::seconds connectLimit = NetworkConnector::connectLimit;
    // A serial server that cannot serve says so and closes the moment it
    // accepts; the link is open once the connection has stood for a while
    // (twice the time connecting took, within these bounds), so that no
    // frame goes out to be lost when the server resets the connection.
    static constexpr std::chrono::milliseconds shortestSettle{20};
    static constexpr std::chrono::milliseconds longestSettle{500};
    // What may wait to go out before the link gives up on a server that
    // does not read: far more than a frame and the telnet answers to it.
    static constexpr qint64 sendQueueLimit = 65536;
    // How long an RFC 2217 server has to acknowledge the line settings
    // before the link opens without; and a server that has sent no telnet
    // command at all by then is no telnet server, or one that serves
    // another client.
    static constexpr std::chrono::seconds confirmLimit{1};

    NetworkLink(const PortName &name, TlsConfiguration tls, QObject *parent = nullptr);
    ~NetworkLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    bool isConnection() const override { return true; }
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxSize) override;
    void clearInput() override;
    void write(const QByteArray &bytes) override;
    qint64 bytesToWrite() const override;
    void dropOutput() override;

private:
    enum class State { Closed, Connecting, Settling, Confirming, Open };

    void connectAnew();
    void becomeOpen();
    void afterSettling();
    void finishConfirming();
    void onReady();
    void onDisconnected();
    void onBroken(QAbstractSocket::SocketError error);
    void pull();
    void send(const QByteArray &bytes);
    QString endReason() const;
    void failWithDetail(const QString &line, const QString &detail);

    PortName m_name;
    State m_state = State::Closed;
    NetworkConnector m_connector;
    ServerStream m_stream;
    bool m_sentThisConnection = false;  // on a raw link, a frame
    QTimer m_settleTimer;
    QTimer m_confirmTimer;
    QByteArray m_in;
};
