// A port held by root, as an ordinary user meets it: a user made for the
// run opens a port that root's q7265-send holds, alive or killed so that it
// could not let go of it.

#include "sendprocess.h"
#include "simulatedreader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock files a program that keeps them would find for `port`.
QStringList lockFilesOf(const QString &port)
{
    QString name = port.mid(QStringLiteral("/dev/").size());
    name.replace(u'/', u'_');
    QStringList found;
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        const QString file = QStringLiteral("%1/LCK..%2").arg(QLatin1String(folder), name);
        if (QFileInfo::exists(file))
            found.append(file);
    }
    return found;
}

}

class PortLockTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("making a user and a lock of root's needs root");
        m_user = QStringLiteral("q7265lk%1").arg(QCoreApplication::applicationPid());
        QCOMPARE(QProcess::execute(QStringLiteral("useradd"),
                                   {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", m_user}),
                 0);
        const passwd *entry = ::getpwnam(qPrintable(m_user));
        QVERIFY(entry);
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
        QVERIFY2(m_reader.listen(), qPrintable(m_reader.errorString()));
        // The terminal is root's; the user is to be kept off by the lock only.
        QCOMPARE(::chmod(QFile::encodeName(m_reader.terminalPath()).constData(), 0666), 0);
    }

    void cleanupTestCase()
    {
        if (!m_user.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_user});
    }

    void cleanup()
    {
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
        // Root's run, which exclusive mode does not keep off, ends it as it
        // closes the port.
        runSend({"--port", m_reader.terminalPath(), "0800030140"});
    }

    void lockOfRoot_data()
    {
        QTest::addColumn<bool>("holderKilled");
        QTest::addColumn<QString>("reason");
        QTest::newRow("held: the process named")
            << false << "another program is using it: q7265-send, process @pid (root)";
        QTest::newRow("killed: its exclusive mode outlasts it on a terminal still open elsewhere")
            << true << "another program has it open for its use alone (Device or resource busy)";
    }

    void lockOfRoot()
    {
        QFETCH(bool, holderKilled);
        QFETCH(QString, reason);

        const QString port = m_reader.terminalPath();
        // Root's run holds the port from its first reply to the end of its input.
        QSignalSpy replied(&m_holder, &QProcess::readyReadStandardOutput);
        m_holder.start(QStringLiteral(SEND_PROGRAM), {"--port", port});
        QVERIFY(m_holder.waitForStarted());
        m_holder.write("0800030140\n");
        QVERIFY(replied.wait(10000));
        const QString pid = QString::number(m_holder.processId());
        // Held by a lock on the device, not by a file: none to be left behind.
        QCOMPARE(lockFilesOf(port), QStringList());
        if (holderKilled) {
            m_holder.kill();
            QVERIFY(m_holder.waitForFinished());
        }

        const Run refused = runAsUser({"--port", port, "0800030140"});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.out, QString());
        const QRegularExpression line(QStringLiteral("^q7265-send: cannot open (\\S+): (.*)\n$"));
        const QRegularExpressionMatch match = line.match(refused.err);
        QVERIFY2(match.hasMatch(), qPrintable(refused.err));
        QCOMPARE(match.captured(1), port);
        QCOMPARE(match.captured(2), QString(reason).replace(QStringLiteral("@pid"), pid));

        if (!holderKilled)
            return;
        // The lock on the device went with the process. Its exclusive mode
        // ends with the device's last close; the simulated reader keeps its
        // terminal open, so it stays until ended by hand, and then the
        // user's run goes through with nothing to remove.
        const int terminal = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(terminal >= 0);
        QCOMPARE(::ioctl(terminal, TIOCNXCL), 0);
        ::close(terminal);
        const Run accepted = runAsUser({"--port", port, "0800030140"});
        QCOMPARE(accepted.err, QString());
        QCOMPARE(accepted.out, goodReply);
        QCOMPARE(accepted.exitCode, 0);
    }

private:
    Run runAsUser(const QStringList &arguments)
    {
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        return runSend(arguments, {}, false, [uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
    }

    SimulatedReader m_reader;
    QProcess m_holder;
    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

QTEST_MAIN(PortLockTest)
#include "tst_portlock.moc"
