/*
 * Puts MqttPublisher and MetricsServer behind the abstract classes of sitemodule.h and offers
 * their two makers in one constant table. The exported function at the end returns that table;
 * from there a caller works through function pointers and virtual calls. Errors in serving the
 * metrics come back as a null pointer with a sentence in `error`.
 */
#include "metricsserver.h"
#include "sitemodule.h"

#include <QAbstractSocket>

namespace {

class PublisherClient : public BrokerClient
{
public:
    PublisherClient(const MqttPublisher::Settings &settings, RecordSpool &spool, const BrokerEvents &events)
        : m_publisher(settings, spool)
    {
        // With the publisher as the context object, the callbacks run in its thread and the
        // connections end when it is destroyed.
        QObject::connect(&m_publisher, &MqttPublisher::problem, &m_publisher, events.problem);
        QObject::connect(&m_publisher, &MqttPublisher::finished, &m_publisher, events.finished);
    }

    std::optional<QString> setUp() override { return m_publisher.setUp(); }
    void start() override { m_publisher.start(); }
    void spooled() override { m_publisher.spooled(); }
    void finish(std::chrono::milliseconds linger) override { m_publisher.finish(linger); }
    bool wasRefused() const override { return m_publisher.wasRefused(); }

private:
    MqttPublisher m_publisher;
};

class ServedMetrics : public MetricsEndpoint
{
public:
    ServedMetrics(std::unique_ptr<MetricsServer> server, bool portChosen)
        : m_server(std::move(server)), m_portChosen(portChosen)
    {
    }

    std::optional<QString> chosenUrl() const override
    {
        if (!m_portChosen)
            return std::nullopt;
        const QString host = m_server->address().protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(m_server->address().toString())
                                 : m_server->address().toString();
        return QStringLiteral("http://%1:%2/metrics").arg(host).arg(m_server->port());
    }

private:
    std::unique_ptr<MetricsServer> m_server;
    bool m_portChosen;
};

std::unique_ptr<BrokerClient> makePublisher(const MqttPublisher::Settings &settings, RecordSpool &spool,
                                            BrokerEvents events)
{
    return std::make_unique<PublisherClient>(settings, spool, events);
}

std::unique_ptr<MetricsEndpoint> serveMetrics(const QString &listen, std::function<QByteArray()> figures,
                                              QString &error)
{
    const auto address = MetricsServer::readAddress(listen);
    if (!address) {
        error = QStringLiteral("bad --metrics-listen: %1: PORT, ADDRESS:PORT or [ADDRESS]:PORT was expected").arg(listen);
        return nullptr;
    }
    auto server = std::make_unique<MetricsServer>(std::move(figures));
    if (!server->listen(*address)) {
        error = QStringLiteral("cannot serve the metrics at %1: %2").arg(listen, server->errorString());
        return nullptr;
    }
    // Port 0 in `listen` leaves the choice to the system, so chosenUrl() asks the listening server
    // for the real one.
    return std::make_unique<ServedMetrics>(std::move(server), address->port == 0);
}

const SiteModuleFunctions functions{makePublisher, serveMetrics};

}

// C linkage keeps the symbol's name as written; it must stay equal to siteModuleEntryName, by
// which the loader asks for it.
extern "C" Q_DECL_EXPORT const SiteModuleFunctions *q7265SiteModule()
{
    return &functions;
}
