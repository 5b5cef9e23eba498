#include "mqttpublisher.h"

#include "recordspool.h"

#include <QFile>

#include <mosquitto.h>

#include <cerrno>

namespace {

// Messages handed to libmosquitto and not yet acknowledged; the rest wait
// in the spool, on disk, not in memory.
constexpr std::size_t handedAtMost = 256;
constexpr int keepAliveSeconds = 30;
constexpr auto noAnswerAfter = std::chrono::seconds(5);
const QByteArray online = "online";
const QByteArray offline = "offline";

void initialiseLibrary()
{
    static const bool initialised = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
    Q_UNUSED(initialised);
}

QString reason(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? qt_error_string(errno) : QString::fromUtf8(mosquitto_strerror(rc));
}

}

MqttPublisher::MqttPublisher(Settings settings, RecordSpool &spool, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_spool(spool)
{
    initialiseLibrary();
    m_client = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    m_lingerTimer.setSingleShot(true);
    connect(&m_lingerTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Leaving)
            close();
        else
            leave();
    });
}

MqttPublisher::~MqttPublisher()
{
    if (m_thread.joinable())
        close();
    // A thread let go while it was still trying to connect may use the
    // client until the program is gone.
    if (m_client && !m_threadLetGo)
        mosquitto_destroy(m_client);
}

std::optional<QString> MqttPublisher::setUp()
{
    if (!m_client)
        return QStringLiteral("cannot set up the MQTT client: %1").arg(qt_error_string(errno));
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, int(handedAtMost));
    mosquitto_reconnect_delay_set(m_client, 1, 5, true);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublish);
    const QByteArray status = m_settings.statusTopic.toUtf8();
    if (const int rc = mosquitto_will_set(m_client, status.constData(), int(offline.size()), offline.constData(), 1, true))
        return QStringLiteral("cannot set the MQTT status topic %1: %2").arg(m_settings.statusTopic, reason(rc));
    if (const auto &credentials = m_settings.credentials) {
        if (const int rc = mosquitto_username_pw_set(m_client, credentials->user.toUtf8().constData(),
                                                     credentials->password.toUtf8().constData()))
            return QStringLiteral("cannot use the MQTT credentials: %1").arg(reason(rc));
    }
    if (m_settings.target.tls) {
        const TlsFiles &tls = m_settings.tls;
        const QByteArray ca = QFile::encodeName(tls.ca);
        const QByteArray cert = QFile::encodeName(tls.cert);
        const QByteArray key = QFile::encodeName(tls.key);
        // Without --ca the system's authorities are trusted, as for a TLS port.
        const int rc = mosquitto_tls_set(m_client, tls.ca.isEmpty() ? nullptr : ca.constData(),
                                         tls.ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                         tls.cert.isEmpty() ? nullptr : cert.constData(),
                                         tls.key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc)
            return QStringLiteral("cannot use the TLS files for the MQTT broker: %1").arg(reason(rc));
    }
    return std::nullopt;
}

void MqttPublisher::start()
{
    // The whole connection, the host look-up and the first connect
    // included, is the thread's: a slow name server never holds up an
    // exchange. libmosquitto's loop then reconnects by itself.
    mosquitto_threaded_set(m_client, true);
    m_thread = std::thread([this, client = m_client, host = m_settings.target.host.toUtf8(), port = m_settings.target.port] {
        const int rc = mosquitto_connect_async(client, host.constData(), port, keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            const QString why = reason(rc);
            QMetaObject::invokeMethod(this, [this, why] { unreachable(why); }, Qt::QueuedConnection);
        }
        mosquitto_loop_forever(client, -1, 1);
    });
    // A broker that is not there is no error of its own at first: the
    // attempts go on quietly in the thread.
    QTimer::singleShot(noAnswerAfter, this, [this] { unreachable(QStringLiteral("no answer yet")); });
}

void MqttPublisher::unreachable(const QString &why)
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Away;
    m_saidAway = true;
    emit problem(QStringLiteral("q7265-send: cannot reach the MQTT broker %1: %2; records wait in %3")
                     .arg(m_settings.target.hostAndPort(), why, m_spool.folder()));
}

void MqttPublisher::spooled()
{
    pump();
}

void MqttPublisher::finish(std::chrono::milliseconds linger)
{
    m_finishing = true;
    if (m_state == State::Refused || m_state == State::Closed) {
        close();
        return;
    }
    m_lingerTimer.start(linger);
    if (m_state == State::Online && m_spool.isEmpty() && m_unacknowledged.empty())
        leave();
}

// libmosquitto's thread: nothing but a queued call over.
void MqttPublisher::onConnect(mosquitto *, void *self, int rc)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    QMetaObject::invokeMethod(publisher, [publisher, rc] { publisher->connected(rc); }, Qt::QueuedConnection);
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    QMetaObject::invokeMethod(publisher, [publisher, rc] { publisher->disconnected(rc); }, Qt::QueuedConnection);
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    QMetaObject::invokeMethod(publisher, [publisher, mid] { publisher->acknowledged(mid); }, Qt::QueuedConnection);
}

void MqttPublisher::connected(int rc)
{
    if (m_state == State::Closed || m_state == State::Refused || m_state == State::Leaving)
        return;
    if (rc != 0) {
        m_state = State::Refused;
        m_refused = true;
        // Trying again would be refused again. The loop sees this once its
        // wait before the next attempt (a second) is over, and ends.
        mosquitto_disconnect(m_client);
        m_loopEnded = true;
        emit problem(QStringLiteral("q7265-send: the MQTT broker %1 refused the connection: %2; records wait in %3")
                         .arg(m_settings.target.hostAndPort(), QString::fromUtf8(mosquitto_connack_string(rc)),
                              m_spool.folder()));
        if (m_finishing)
            close();
        return;
    }
    const bool wasAway = m_saidAway;
    const bool firstTime = !m_everOnline;
    m_state = State::Online;
    m_saidAway = false;
    m_everOnline = true;
    const QByteArray status = m_settings.statusTopic.toUtf8();
    mosquitto_publish(m_client, nullptr, status.constData(), int(online.size()), online.constData(), 1, true);
    pump();
    if (wasAway)
        emit problem((firstTime ? QStringLiteral("q7265-send: the MQTT broker %1 answers now")
                                : QStringLiteral("q7265-send: the MQTT broker %1 is back"))
                         .arg(m_settings.target.hostAndPort()));
    if (m_finishing && m_spool.isEmpty() && m_unacknowledged.empty())
        leave();
}

void MqttPublisher::disconnected(int rc)
{
    if (m_state == State::Leaving) {
        // Our own disconnection ends libmosquitto's loop; a lost one would
        // have it trying again.
        m_loopEnded = rc == 0;
        close();
        return;
    }
    if (m_state != State::Online)
        return;
    m_state = State::Away;
    if (rc == 0 || m_saidAway)
        return;
    m_saidAway = true;
    emit problem(QStringLiteral("q7265-send: lost the MQTT broker %1: %2; records wait in %3")
                     .arg(m_settings.target.hostAndPort(), reason(rc), m_spool.folder()));
}

void MqttPublisher::acknowledged(int mid)
{
    if (m_state == State::Leaving && mid == m_offlineMid) {
        mosquitto_disconnect(m_client);
        return;
    }
    const auto it = m_unacknowledged.find(mid);
    if (it == m_unacknowledged.end())
        return;
    m_spool.remove(it->second);
    m_unacknowledged.erase(it);
    pump();
    if (m_finishing && m_state == State::Online && m_spool.isEmpty() && m_unacknowledged.empty())
        leave();
}

void MqttPublisher::pump()
{
    while (m_state == State::Online && m_unacknowledged.size() < handedAtMost) {
        const auto message = m_spool.after(m_handedUpTo);
        if (!message)
            return;
        int mid = 0;
        const QByteArray topic = message->topic.toUtf8();
        const int rc = mosquitto_publish(m_client, &mid, topic.constData(), int(message->payload.size()),
                                         message->payload.constData(), 1, message->retain);
        if (rc == MOSQ_ERR_NO_CONN)
            return;  // the disconnection is on its way over
        m_handedUpTo = message->sequence;
        if (rc != MOSQ_ERR_SUCCESS) {
            // The broker will never take this one (too long, a bad topic):
            // it must not hold up the rest.
            m_spool.remove(message->sequence);
            emit problem(QStringLiteral("q7265-send: a message for %1 cannot be sent: %2").arg(message->topic, reason(rc)));
            continue;
        }
        m_unacknowledged.emplace(mid, message->sequence);
    }
}

void MqttPublisher::leave()
{
    if (m_state != State::Online) {
        close();
        return;
    }
    m_state = State::Leaving;
    m_lingerTimer.start(std::chrono::seconds(2));
    const QByteArray status = m_settings.statusTopic.toUtf8();
    if (mosquitto_publish(m_client, &m_offlineMid, status.constData(), int(offline.size()), offline.constData(), 1, true)
        != MOSQ_ERR_SUCCESS)
        close();
}

void MqttPublisher::close()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_lingerTimer.stop();
    if (m_thread.joinable()) {
        mosquitto_disconnect(m_client);
        // A thread whose loop has ended is joined; one that may be caught in
        // a host look-up, a connection attempt or the wait before the next
        // is not waited for.
        if (m_loopEnded) {
            m_thread.join();
        } else {
            m_thread.detach();
            m_threadLetGo = true;
        }
    }
    QMetaObject::invokeMethod(this, &MqttPublisher::finished, Qt::QueuedConnection);
}
