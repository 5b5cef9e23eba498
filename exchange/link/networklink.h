#pragma once

#include "comportclient.h"
#include "portname.h"
#include "readerlink.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>

// A reader behind a serial server, over TCP: raw (socket://), or telnet
// with Com Port Control (rfc2217://), where the link sets the far device to
// the reader's line settings itself and takes telnet's commands out of the
// stream, so the exchange sees the reader's bytes alone.
class NetworkLink : public ReaderLink
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds connectLimit{5};
    // A serial server that cannot serve says so and closes the moment it
    // accepts; the link is open once the connection has stood for a while
    // (twice the time connecting took, within these bounds), so that no
    // frame goes out to be lost when the server resets the connection.
    static constexpr std::chrono::milliseconds shortestSettle{20};
    static constexpr std::chrono::milliseconds longestSettle{500};

    explicit NetworkLink(const PortName &name, QObject *parent = nullptr);
    ~NetworkLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxSize) override;
    void clearInput() override;
    void write(const QByteArray &bytes) override;
    qint64 bytesToWrite() const override;
    void dropOutput() override;

private:
    void onConnected();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void pull();
    QString closeReason() const;

    PortName m_name;
    QTcpSocket m_socket;
    QTimer m_connectTimer;
    QTimer m_settleTimer;
    QElapsedTimer m_connecting;
    std::optional<ComPortClient> m_telnet;  // rfc2217:// only, one per connection
    QByteArray m_in;
    // The first bytes since connecting: a server that cannot serve says why
    // in a line of text and closes, and that line is the reason to show.
    QByteArray m_opening;
    bool m_settling = false;
    bool m_connected = false;
};
