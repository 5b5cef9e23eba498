#pragma once

// The real site components the tests start: a Mosquitto broker on a free
// loopback port, a subscriber to it, and q7265-send itself, each a child
// process of the test that the test stops.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Whether a program the tests need is installed; where it is not, the
// test skips, except under CI, where every component must be there.
QString missingProgram(const QStringList &programs);
bool underCi();

// Runs the event loop until `done` holds or `ms` have passed.
bool waitUntil(const std::function<bool()> &done, int ms);

quint16 freeLoopbackPort();

class Broker
{
public:
    Broker();
    ~Broker();

    // Lines of mosquitto.conf besides the loopback listener and its
    // persistence; a restart keeps the port and those lines.
    bool start(const QString &extra = {});
    // Stopped as a service is, its state saved for the next start.
    bool stop();
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_extra;
    QString m_error;
};

// mosquitto_sub on `topic`, its messages collected as they come.
class Subscriber
{
public:
    struct Message {
        QString topic;
        QByteArray payload;
    };

    Subscriber();
    ~Subscriber();

    // `connection`: what mosquitto_sub and mosquitto_pub need to get in
    // (TLS files, a user); `session`: a lasting session's arguments. Returns
    // once a message published after the start has come through.
    bool start(quint16 port, const QString &topic, const QStringList &connection = {}, const QStringList &session = {});
    void stop();
    // What came on the topic, in order (the probe left out).
    QList<Message> messages() const;
    QList<QJsonObject> records(const QString &topicSuffix) const;
    QString errors() const { return m_errors; }

private:
    void takeLines();

    QProcess m_process;
    QByteArray m_pending;
    QList<Message> m_messages;
    QString m_errors;
};

// q7265-send running beside the test's event loop.
class SendProcess
{
public:
    SendProcess();
    ~SendProcess();

    void start(const QStringList &arguments, const QString &stateHome);
    bool waitForEnd(int ms);
    QProcess &process() { return m_process; }
    QString out() const { return m_out; }
    QString err() const { return m_err; }
    QList<QJsonObject> outRecords() const;

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};
