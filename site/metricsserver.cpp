/*
 * A small HTTP server on Qt's event loop that answers one GET per connection. Each socket gathers
 * its request in its own buffer until the blank line, gets the figures or an error, and is then
 * closed and deletes itself. The figures are made afresh by the callback for each scrape.
 */
#include "metricsserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace {

// A request is a line and a few headers; a client that sends more, or
// takes longer, is not a scraper.
constexpr qsizetype longestRequest = 8192;
constexpr auto slowest = std::chrono::seconds(10);

QByteArray answer(const QByteArray &status, const QByteArray &type, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

}

std::optional<MetricsServer::Address> MetricsServer::readAddress(const QString &text)
{
    Address address;
    QString portText = text;
    // The last colon parts host from port, so "[::1]:9100" gives ::1 and 9100. A bare "9100" has
    // none and keeps the loopback default.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        QString host = text.left(colon);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        if (!address.host.setAddress(host))
            return std::nullopt;
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Checked before the cast, which would turn 65536 into 0. Port 0 itself passes and lets the
    // system choose; port() then tells which.
    if (!ok || port > 65535)
        return std::nullopt;
    address.port = quint16(port);
    return address;
}

MetricsServer::MetricsServer(std::function<QByteArray()> figures, QObject *parent)
    : QObject(parent), m_figures(std::move(figures))
{
    connect(&m_server, &QTcpServer::newConnection, this, &MetricsServer::onConnection);
}

bool MetricsServer::listen(const Address &address)
{
    return m_server.listen(address.host, address.port);
}

void MetricsServer::onConnection()
{
    // One signal may stand for several waiting connections.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context, the timer lapses if the socket is deleted first.
        QTimer::singleShot(slowest, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->property("answered").toBool()) {
                socket->readAll();
                return;
            }
            // Peeking leaves the bytes in place, so a request that arrives in pieces is seen from
            // its start each time. The extra byte tells a request over the limit from one exactly
            // at it.
            const QByteArray request = socket->peek(longestRequest + 1);
            if (!request.contains("\r\n\r\n")) {
                if (request.size() > longestRequest)
                    socket->abort();
                return;
            }
            socket->readAll();
            socket->setProperty("answered", true);
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            const QByteArray path = words.size() == 3 ? words[1].left(words[1].indexOf('?') < 0 ? words[1].size()
                                                                                                 : words[1].indexOf('?'))
                                                      : QByteArray();
            if (words.size() != 3 || words[0] != "GET")
                socket->write(answer("405 Method Not Allowed", "text/plain", "GET /metrics\n"));
            else if (path != "/metrics")
                socket->write(answer("404 Not Found", "text/plain", "The figures are at /metrics\n"));
            else
                socket->write(answer("200 OK", "text/plain; version=0.0.4; charset=utf-8", m_figures()));
            // Closes once the written answer has gone out, whereas abort() would drop it.
            socket->disconnectFromHost();
        });
    }
}
