#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <optional>

// Serves the figures at /metrics over plain HTTP, as Prometheus scrapes
// them: one answer per connection, then it closes.
class MetricsServer : public QObject
{
    Q_OBJECT

public:
    struct Address {
        QHostAddress host{QHostAddress::LocalHost};
        quint16 port = 0;

        bool operator==(const Address &) const = default;
    };

    // PORT (on loopback), HOST:PORT or [HOST]:PORT, HOST an address.
    static std::optional<Address> readAddress(const QString &text);

    MetricsServer(std::function<QByteArray()> figures, QObject *parent = nullptr);

    bool listen(const Address &address);
    QString errorString() const { return m_server.errorString(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void onConnection();

    std::function<QByteArray()> m_figures;
    QTcpServer m_server;
};
