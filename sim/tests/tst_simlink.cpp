/*
 * Tests what the simulator does with the path given to --link: refuse it, take it over, and clean
 * up at the end. The link tests run the program as a child process in a temporary folder and judge
 * it by its exit code, its output and what then stands at the path. The test of lock files opens a
 * SimulatedReader in this process instead.
 */
#include "simulatedreader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <unistd.h>

namespace {

// What stands at the link's path before the program starts; returns what
// must still stand there after it has refused.
using Setup = std::function<QString(const QString &path)>;

// Describes what stands at a path as one string, so that before and after can be compared. A path
// that cannot be opened counts as nothing.
QString contentOf(const QString &path)
{
    const QFileInfo info(path);
    // Asked first, because isDir() and open() follow a link to its target.
    if (info.isSymLink())
        return QStringLiteral("link to ") + info.symLinkTarget();
    if (info.isDir())
        return QStringLiteral("folder");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QStringLiteral("file: ") + QString::fromUtf8(file.readAll())
                                          : QStringLiteral("nothing");
}

QStringList temporaries(const QString &folder)
{
    // System is needed to list a link whose target is gone, as a leftover temporary may be;
    // pointLink's temporary names end in .new.
    return QDir(folder).entryList({QStringLiteral("*.new")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

}

class SimLinkTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a setup for the path with the message expected, in which refused() fills in
    // @path and @terminal.
    void refused_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("reason");

        QTest::newRow("a file of the user's, named by a typo") << Setup([](const QString &path) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("notes kept for a year\n");
            file.close();
            return contentOf(path);
        }) << "@path exists and is not a link this program made; it is left as it is: give --link a path that does not exist";
        QTest::newRow("a folder") << Setup([](const QString &path) {
            QDir().mkdir(path);
            return contentOf(path);
        }) << "@path exists and is not a link this program made; it is left as it is: give --link a path that does not exist";
        QTest::newRow("a link to something else") << Setup([](const QString &path) {
            QFile::link(QStringLiteral("/etc/hostname"), path);
            return contentOf(path);
        }) << "@path links to /etc/hostname, not to a simulated reader's terminal; it is left as it is";
        // The setup makes nothing, as the parent folder is missing. linkRefusal lets that pass, so
        // the message is the one pointLink gives when symlink fails.
        QTest::newRow("a folder that does not exist: the system's reason") << Setup([](const QString &) {
            return QStringLiteral("nothing");
        }) << "cannot link @path to @terminal: No such file or directory";
    }

    void refused()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        // The expected reason picks the path: only the row with the system's message gets
        // gone/reader, whose folder is never made.
        const bool inMissingFolder = reason.contains(QStringLiteral("No such file"));
        const QString path = folder.filePath(inMissingFolder ? QStringLiteral("gone/reader") : QStringLiteral("reader"));
        const QString before = setup(path);

        QProcess sim;
        sim.start(QStringLiteral(SIM_PROGRAM), {"--link", path});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        // The path goes in before escaping, so that its dots match literally; the terminal's
        // pattern goes in afterwards, or its [0-9]+ would be escaped as well. The backslash that
        // escape() puts before the @ ends up before the first slash of /dev/pts, where it changes
        // nothing.
        const QString pattern = QRegularExpression::escape(QStringLiteral("q7265-sim: %1\n").arg(reason.replace(QStringLiteral("@path"), path)))
                                    .replace(QStringLiteral("@terminal"), QStringLiteral("/dev/pts/[0-9]+"));
        QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(pattern)).match(error).hasMatch(), qPrintable(error));
        QCOMPARE(contentOf(path), before);
        QCOMPARE(temporaries(QFileInfo(path).path()), QStringList());
    }

    // A second reader on the same link would take the first one's away.
    void secondReaderRefused()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("reader"));
        // Holds its terminal open until the test ends, so the child finds a link whose target
        // exists.
        SimulatedReader first;
        QVERIFY2(first.listen(path), qPrintable(first.errorString()));

        QProcess sim;
        sim.start(QStringLiteral(SIM_PROGRAM), {"--link", path});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()),
                 QStringLiteral("q7265-sim: %1 links to %2, a terminal in use: another simulated reader serves it\n")
                     .arg(path, first.terminalPath()));
        QCOMPARE(QFileInfo(path).symLinkTarget(), first.terminalPath());
        QCOMPARE(temporaries(folder.path()), QStringList());
    }

    // A terminal number with a lock file left for it (a program of root's,
    // killed) is passed over: another user could not open that terminal.
    void numberWithALeftLockPassedOver()
    {
        // Opened only to learn which number is given out next: /dev/pts/5 yields 5, and the lock
        // is then LCK..pts_5.
        const int probe = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(probe >= 0);
        const QString number = QString::fromLocal8Bit(::ptsname(probe)).section(u'/', -1);
        const QString lock = QStringLiteral("/var/lock/LCK..pts_") + number;
        // The test writes this file and later removes it, so one that is already there must not be
        // touched.
        if (QFileInfo::exists(lock))
            QSKIP("that number has a lock file of someone else's already");
        {
            // The inner block closes the file, so its content is written out before the reader
            // looks for locks.
            QFile file(lock);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("999999\nq7265-demo\n");
        }
        // The number is free again, and the lowest free one is taken next.
        ::close(probe);
        SimulatedReader reader;
        const bool listening = reader.listen();
        const QString terminal = reader.terminalPath();
        // Removed before the checks on the reader, since a failing QVERIFY returns at once and
        // would leave the lock behind.
        QFile::remove(lock);
        QVERIFY2(listening, qPrintable(reader.errorString()));
        QVERIFY2(terminal != QStringLiteral("/dev/pts/") + number, qPrintable(terminal));
    }

    void taken_data()
    {
        QTest::addColumn<QString>("leftBefore");
        QTest::newRow("nothing there") << QString();
        // This must be a terminal that does not exist, or linkRefusal takes it for one in use.
        QTest::newRow("the link of a reader that was killed") << "/dev/pts/99999";
    }

    // Made, kept, and taken away at the end; not what stands there by then
    // if it is no longer the program's own link.
    void taken()
    {
        QFETCH(QString, leftBefore);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("reader"));
        if (!leftBefore.isEmpty())
            QVERIFY(QFile::link(leftBefore, path));

        // The first round ends with the link taken away, so leftBefore is met only there; the
        // second round starts with nothing at the path.
        for (const bool replacedMeanwhile : {false, true}) {
            QProcess sim;
            sim.start(QStringLiteral(SIM_PROGRAM), {"--link", path});
            QVERIFY(sim.waitForReadyRead(10000));
            // The first line of output is the terminal's path, and the link must already point
            // there when it appears.
            const QString terminal = QString::fromLocal8Bit(sim.readLine()).trimmed();
            QCOMPARE(QFileInfo(path).symLinkTarget(), terminal);
            if (replacedMeanwhile) {
                // Removes the link, not the terminal. The empty file put in its place must
                // survive: targetOf() reads no link there, so removeOwnLink leaves it.
                QVERIFY(QFile::remove(path));
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            // Sends SIGTERM, on which the program has to end by itself with exit code 0 and take
            // its link away.
            sim.terminate();
            QVERIFY(sim.waitForFinished(10000));
            QCOMPARE(sim.exitCode(), 0);
            QCOMPARE(QFileInfo::exists(path), replacedMeanwhile);
            QCOMPARE(temporaries(folder.path()), QStringList());
        }
    }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(SimLinkTest)
#include "tst_simlink.moc"
