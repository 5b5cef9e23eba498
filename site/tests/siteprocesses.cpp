/*
 * Runs the broker, a subscriber and q7265-send as child processes and gathers what they print.
 * Output arrives through QProcess signals, so it grows only while the event loop runs; waitUntil()
 * both waits and keeps that loop going. Broker::start() and Subscriber::start() return once the
 * process has proved that it works, not merely that it was launched. The destructors end whatever
 * still runs, so a test that fails halfway leaves no process behind.
 */
#include "siteprocesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Returns the first program found neither in PATH nor in the sbin folders, which an ordinary
// user's PATH often lacks; an empty string means that none is missing.
QString missingProgram(const QStringList &programs)
{
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()
            && QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
            return program;
    }
    return {};
}

bool underCi()
{
    return qEnvironmentVariable("CI") == u"true";
}

// The condition is tried before the deadline, so one that already holds succeeds even with 0 ms. A
// slow condition can overrun `ms`, as the deadline is looked at only between tries.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Port 0 lets the system pick. The listener closes on return, which leaves the port for the
// process about to use it.
quint16 freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

Broker::Broker() = default;

Broker::~Broker()
{
    stop();
}

bool Broker::start(const QString &extra)
{
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return false;
    }
    // Port and extra lines are fixed by the first start. A later start() ignores its argument, so
    // clients can reconnect to the same address after a stop().
    if (m_port == 0) {
        m_port = freeLoopbackPort();
        m_extra = extra;
    }
    QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = config.errorString();
        return false;
    }
    // As root, mosquitto would become its own user, who cannot read the
    // test's files.
    const passwd *user = ::getpwuid(::getuid());
    QString text = QStringLiteral("listener %1 127.0.0.1\npersistence true\npersistence_location %2/\n"
                                  "log_dest stderr\nuser %3\n")
                       .arg(QString::number(m_port), m_dir.path(), QString::fromLocal8Bit(user ? user->pw_name : "root"));
    // Mosquitto may allow one setting of this kind to override another, so the default is written
    // only where the extra lines do not speak of it.
    if (!m_extra.contains(QStringLiteral("allow_anonymous")))
        text += QStringLiteral("allow_anonymous true\n");
    text += m_extra;
    config.write(text.toUtf8());
    config.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config.fileName()});
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    const bool listening = waitUntil(
        [this] {
            // A broker that died also ends the wait, instead of using up the 10 s; the state is
            // therefore checked again below.
            if (m_process.state() != QProcess::Running)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(200);
        },
        10000);
    if (!listening || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("mosquitto did not listen on %1: %2")
                      .arg(QString::number(m_port), QString::fromLocal8Bit(m_process.readAll()));
        return false;
    }
    return true;
}

// True means that the broker ended by itself, with time to write its persistence file. False means
// that it had to be killed, and sessions or queued messages may not have been saved.
bool Broker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(10000))
        return true;
    m_process.kill();
    m_process.waitForFinished(5000);
    return false;
}

Subscriber::Subscriber()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { takeLines(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_errors += QString::fromLocal8Bit(m_process.readAllStandardError()); });
}

Subscriber::~Subscriber()
{
    stop();
}

namespace {
const QString probeTopic = QStringLiteral("s27-probe");
}

// `connection` goes to both the subscriber and the probe's publisher, `session` to the subscriber
// alone. With -v each message is printed as its topic, a space and the payload, which takeLines()
// relies on.
bool Subscriber::start(quint16 port, const QString &topic, const QStringList &connection, const QStringList &session)
{
    const QStringList where{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port)};
    m_process.start(QStringLiteral("mosquitto_sub"),
                    where + connection + session
                        + QStringList{QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-v"), QStringLiteral("-t"),
                                      topic, QStringLiteral("-t"), probeTopic});
    if (!m_process.waitForStarted())
        return false;
    const auto probed = [this] {
        for (const Message &message : m_messages) {
            if (message.topic == probeTopic)
                return true;
        }
        return false;
    };
    const QDeadlineTimer deadline(10000);
    // A probe sent before the subscription is in place is lost, so it is sent again until one
    // comes through. execute() blocks without running the event loop; the 300 ms wait after it
    // lets the subscriber's output be read.
    while (!probed() && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          where + connection + QStringList{QStringLiteral("-t"), probeTopic, QStringLiteral("-m"), QStringLiteral("probe")});
        waitUntil(probed, 300);
    }
    return probed();
}

QList<Subscriber::Message> Subscriber::messages() const
{
    QList<Message> messages;
    for (const Message &message : m_messages) {
        // Several probes may have arrived, so they are filtered here by topic and not by count.
        if (message.topic != probeTopic)
            messages.append(message);
    }
    return messages;
}

void Subscriber::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Takes what was printed just before the end and not yet read.
    takeLines();
}

// Output comes in arbitrary pieces: "a/b 1\nc/" gives one message, topic "a/b" and payload "1",
// and "c/" waits in m_pending for the rest. Topics must hold no space and payloads no line end, or
// they would be cut in the wrong place.
void Subscriber::takeLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            m_messages.append({QString::fromUtf8(line.left(space)), line.mid(space + 1)});
    }
}

// A payload that is not a JSON object still counts, as an empty object.
QList<QJsonObject> Subscriber::records(const QString &topicSuffix) const
{
    QList<QJsonObject> records;
    for (const Message &message : messages()) {
        if (message.topic.endsWith(topicSuffix))
            records.append(QJsonDocument::fromJson(message.payload).object());
    }
    return records;
}

SendProcess::SendProcess()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput()); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_err += QString::fromLocal8Bit(m_process.readAllStandardError()); });
}

SendProcess::~SendProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void SendProcess::start(const QStringList &arguments, const QString &stateHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Moves the program's state, its spool included, into the test's folder; two runs given the
    // same folder share what the first one left.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(SEND_PROGRAM), arguments);
    m_process.waitForStarted();
}

// True says only that the process no longer runs; the caller checks the exit code. Output is
// collected after a timeout too, so that a failed test can show it.
bool SendProcess::waitForEnd(int ms)
{
    const bool ended = waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, ms);
    m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    m_err += QString::fromLocal8Bit(m_process.readAllStandardError());
    return ended;
}

QList<QJsonObject> SendProcess::outRecords() const
{
    QList<QJsonObject> records;
    for (const QString &line : m_out.split(u'\n', Qt::SkipEmptyParts))
        records.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return records;
}
