#include "serverprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int startLimitMs = 5000;
constexpr int stopLimitMs = 2000;

// /proc/net/tcp: "sl local_address rem_address st ...", the port in hex
// after the colon, 0A for a listening socket.
bool isListening(quint16 port)
{
    const QString wanted = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 3 && fields[1].endsWith(wanted.toLatin1()) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

}

ServerProcess::ServerProcess(Setup setup) : m_setup(std::move(setup))
{
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // On the reader's line only what it relays: its own words go apart.
    if (!m_setup.terminal.isEmpty()) {
        m_process.setStandardInputFile(m_setup.terminal);
        m_process.setStandardOutputFile(m_setup.terminal, QIODevice::Append);
    } else {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

quint16 ServerProcess::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool ServerProcess::start()
{
    m_process.start(m_setup.program, m_setup.arguments);
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("%1: %2").arg(m_setup.program, m_process.errorString());
        return false;
    }
    QDeadlineTimer deadline(startLimitMs);
    while (!isListening(m_setup.port)) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("%1 %2 is not listening on %3: %4")
                          .arg(m_setup.program, m_setup.arguments.join(u' '))
                          .arg(m_setup.port)
                          .arg(output());
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(stopLimitMs)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished(stopLimitMs);
    }
    // socat's children, and sredird under them, outlive their parent.
    ::kill(-group, SIGKILL);
}

QString ServerProcess::output()
{
    m_output += QString::fromLocal8Bit(m_setup.terminal.isEmpty() ? m_process.readAll()
                                                                   : m_process.readAllStandardError());
    return m_output;
}
