#include "ser2netrelay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {

// ser2net reads its configuration and binds within milliseconds; this only
// bounds a failure on a loaded machine.
constexpr auto startLimit = 5s;
constexpr auto stopLimit = 2s;
// Attempts at a fresh port when another program took the one picked.
constexpr int portAttempts = 3;

const QByteArray bindFailure = "Unable to startup network port";

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString ser2netProgram()
{
    // Debian puts it in sbin, which a user's PATH may lack.
    return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
}

// The sockets a process holds, by inode.
QSet<QByteArray> socketInodes(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        const qsizetype open = target.indexOf(u'[');
        if (target.contains(QLatin1String("socket:[")) && open >= 0)
            inodes.insert(target.sliced(open + 1).chopped(1).toLatin1());
    }
    return inodes;
}

}

Ser2NetRelay::Ser2NetRelay(Setup setup) : m_setup(std::move(setup))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2NetRelay::Ser2NetRelay(const QString &devicePath, Kind kind, const QString &deviceSettings)
    : Ser2NetRelay(Setup{devicePath,
                         kind == Kind::Raw ? QStringLiteral("tcp") : QStringLiteral("telnet(rfc2217),tcp"),
                         QStringLiteral("127.0.0.1"), 0, {}, {}, false, true, deviceSettings})
{
}

Ser2NetRelay::~Ser2NetRelay()
{
    stop();
}

QString Ser2NetRelay::hostPort() const
{
    return QStringLiteral("%1:%2").arg(m_setup.address).arg(m_setup.port);
}

QString Ser2NetRelay::url() const
{
    const bool telnet = m_setup.accepter.contains(QLatin1String("rfc2217"));
    const bool tls = m_setup.accepter.startsWith(QLatin1String("ssl(")) || m_setup.accepter.contains(QLatin1String(",ssl("));
    const QString scheme = telnet ? (tls ? QStringLiteral("rfc2217+tls") : QStringLiteral("rfc2217"))
                                  : (tls ? QStringLiteral("tls") : QStringLiteral("socket"));
    return QStringLiteral("%1://%2").arg(scheme, hostPort());
}

QString Ser2NetRelay::output()
{
    return QString::fromLocal8Bit(m_process.readAll());
}

QByteArray Ser2NetRelay::configuration() const
{
    // chardelay off: the reply goes out as it comes, not after a pause.
    QByteArray text = "connection: &reader\n"
                      "    accepter: " + m_setup.accepter.toUtf8() + "," + m_setup.address.toUtf8() + ","
        + QByteArray::number(m_setup.port) + "\n"
        "    connector: serialdev," + QFile::encodeName(m_setup.device) + "," + m_setup.deviceSettings.toLatin1()
        + ",local\n"
        "    options:\n"
        "      kickolduser: " + QByteArray(m_setup.kickOldUser ? "true" : "false") + "\n"
        "      chardelay: false\n";
    if (!m_setup.authDirectory.isEmpty())
        text += "      authdir: " + QFile::encodeName(m_setup.authDirectory) + "\n";
    return text;
}

bool Ser2NetRelay::start()
{
    if (isRunning())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: %1").arg(m_dir.errorString());
        return false;
    }
    const bool portGiven = m_setup.port != 0;
    for (int attempt = 0; attempt < (portGiven ? 1 : portAttempts); ++attempt) {
        if (!portGiven)
            m_setup.port = freeLoopbackPort();
        if (startOnce())
            return true;
        stop();
    }
    return false;
}

bool Ser2NetRelay::startOnce()
{
    const QString program = ser2netProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("ser2net is not installed (scripts/install-deps.sh brings it)");
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(configuration()) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(configPath, config.errorString());
        return false;
    }
    config.close();

    // -n foreground, -d its log on standard output instead of syslog, -u no
    // UUCP lock files, -c this file instead of the system's configuration.
    const QStringList arguments{QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"),
                                QStringLiteral("-c"), configPath};
    if (m_setup.netns.isEmpty())
        m_process.start(program, arguments);
    else
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_setup.netns, program} + arguments);
    if (!m_process.waitForStarted(int(std::chrono::milliseconds(startLimit).count()))) {
        m_error = QStringLiteral("cannot run %1: %2").arg(program, m_process.errorString());
        return false;
    }
    if (!m_setup.waitUntilAccepting)
        return true;
    // This process sees the sockets of its own namespace only: elsewhere,
    // or on another address, a connection made and dropped tells instead.
    const bool seen = m_setup.netns.isEmpty() && m_setup.address == QLatin1String("127.0.0.1");
    const auto up = [this, seen] { return seen ? listening() : accepting(); };
    const bool ready = QTest::qWaitFor(
        [this, &up] {
            return !isRunning() || m_process.peek(m_process.bytesAvailable()).contains(bindFailure) || up();
        },
        int(std::chrono::milliseconds(startLimit).count()));
    if (ready && isRunning() && up())
        return true;
    const QByteArray output = m_process.readAll().trimmed();
    m_error = QStringLiteral("ser2net is not listening on %1%2")
                  .arg(hostPort())
                  .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromLocal8Bit(output));
    return false;
}

// Listening on our port with a socket of its own: a port that another
// program took in the meantime does not count.
bool Ser2NetRelay::listening() const
{
    const QSet<QByteArray> own = socketInodes(m_process.processId());
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (own.isEmpty() || !table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(m_setup.port, 16).toUpper().rightJustified(4, '0');
    constexpr int localField = 1, stateField = 3, inodeField = 9;
    const QByteArray listenState = "0A";
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > inodeField && fields[localField] == local && fields[stateField] == listenState
            && own.contains(fields[inodeField]))
            return true;
    }
    return false;
}

// A connection made and dropped at once: ser2net takes it as a client that
// left before anything was said.
bool Ser2NetRelay::accepting() const
{
    QTcpSocket probe;
    probe.connectToHost(m_setup.address, m_setup.port);
    const bool up = probe.waitForConnected(200);
    probe.abort();
    return up;
}

void Ser2NetRelay::stop()
{
    if (!isRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(int(std::chrono::milliseconds(stopLimit).count()))) {
        // Seen when it failed to bind: it then ignores SIGTERM.
        m_process.kill();
        m_process.waitForFinished(int(std::chrono::milliseconds(stopLimit).count()));
    }
}
