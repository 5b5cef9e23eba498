#pragma once

#include "mqtttarget.h"
#include "tlsfiles.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <thread>
#include <optional>

struct mosquitto;
class RecordSpool;

// Sends the spool's messages to the broker in order, each with QoS 1, and
// removes each from the spool once the broker acknowledged it; keeps a
// retained status that says "online", with a Last Will that says
// "offline". libmosquitto keeps the connection in a thread of this
// object's (looking the host up, connecting, reconnecting, sending again
// what was not acknowledged before a connection was lost); its callbacks
// come over to this object's thread as queued calls, so nothing here ever
// waits for the broker.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        MqttTarget target;
        std::optional<MqttCredentials> credentials;
        TlsFiles tls;
        QString clientId;
        QString statusTopic;
    };

    MqttPublisher(Settings settings, RecordSpool &spool, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // What libmosquitto will not take (a TLS file it cannot use), before
    // anything is started.
    std::optional<QString> setUp();
    void start();
    // The spool has a new message.
    void spooled();
    // Sends what is left for up to `linger`, then the status "offline", and
    // leaves; finished() says when.
    void finish(std::chrono::milliseconds linger);
    bool wasRefused() const { return m_refused; }

signals:
    // One line for the user: the broker went away, came back, refused us.
    void problem(const QString &line);
    void finished();

private:
    enum class State { Connecting, Online, Away, Refused, Leaving, Closed };

    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);

    void unreachable(const QString &why);
    void connected(int rc);
    void disconnected(int rc);
    void acknowledged(int mid);
    void pump();
    void leave();
    void close();

    Settings m_settings;
    RecordSpool &m_spool;
    mosquitto *m_client = nullptr;
    State m_state = State::Connecting;
    bool m_finishing = false;
    bool m_refused = false;
    bool m_saidAway = false;
    bool m_everOnline = false;
    std::thread m_thread;      // libmosquitto's loop
    bool m_threadLetGo = false;
    bool m_loopEnded = false;  // we disconnected, and libmosquitto said so
    int m_offlineMid = -1;
    quint64 m_handedUpTo = 0;                // the newest spooled message given to libmosquitto
    std::map<int, quint64> m_unacknowledged;  // message id -> spool sequence
    QTimer m_lingerTimer;
};
