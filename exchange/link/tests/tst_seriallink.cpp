// The serial link on pseudo-terminals: who else may hold a terminal and what
// opening it then says, the line it sets and gives back, and bytes both ways
// through a pair that socat makes, to the far end's going.

#include "linkfactory.h"
#include "portlock.h"
#include "portname.h"
#include "readerlink.h"
#include "simulatedreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Opens serial links on pseudo-terminals and watches them from outside, through the terminal's own
// settings and locks. Before each row init() makes a fresh reader whose terminal is left slow and
// cooked, so that whatever a link changes there can be seen. heldElsewhere() first occupies the
// terminal in the row's way, notes its state, then opens a second link and expects either a
// refusal that leaves the state alone or an opening that close() undoes. throughSocatPair() uses
// terminals of its own and ends by stopping socat. Links come from a parsed port name, and a name
// that is refused gives null.
std::unique_ptr<ReaderLink> serialLink(const QString &port)
{
    const PortNameCheck name = parsePortName(port);
    return name.name ? makeLink(*name.name) : nullptr;
}

// Falls back to the number when the user database has no entry for the effective user. The name is
// copied at once because getpwuid() returns storage that a later call may overwrite.
QString userName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

// What a terminal's other users see of it: its line and whether it is held
// for one program's use alone.
struct TerminalState {
    // Together the defaults are also what stateOf() returns for a terminal it cannot open.
    speed_t speed = 0;
    bool raw = false;
    bool exclusive = false;

    // Compares all three fields, which lets one QCOMPARE show that a terminal is as it was before.
    bool operator==(const TerminalState &) const = default;
};

TerminalState stateOf(const QString &path)
{
    TerminalState state;
    // O_NOCTTY keeps the terminal from becoming this process's controlling one, O_NONBLOCK keeps
    // open() from waiting for a carrier, and O_CLOEXEC keeps the descriptor from the helper
    // programs the tests start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return state;
    termios line{};
    if (::tcgetattr(fd, &line) == 0) {
        state.speed = ::cfgetospeed(&line);
        // Raw means that no byte is altered, held back or acted on: with ISIG a 03 could raise a
        // signal, with ICRNL a 0D would arrive as 0A. It also asks for 8 data bits, no parity and
        // 1 stop bit. CLOCAL and CREAD must both be set, so the masked value is compared with the
        // pair and not just with zero.
        state.raw = !(line.c_lflag & (ICANON | ECHO | ISIG)) && !(line.c_iflag & (IXON | ICRNL))
            && !(line.c_oflag & OPOST) && (line.c_cflag & CSIZE) == CS8 && !(line.c_cflag & (PARENB | CSTOPB))
            && (line.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD);
    }
    int exclusive = 0;
    state.exclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    ::close(fd);
    return state;
}

// Sets the terminal as a program that had it before might have left it.
bool setSlowCooked(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios line{};
    bool done = ::tcgetattr(fd, &line) == 0;
    // Line editing, echo and 1200 baud are all unlike the raw 9600 baud a link sets, so a link
    // that failed to give the line back would be noticed.
    line.c_lflag |= ICANON | ECHO;
    ::cfsetispeed(&line, B1200);
    ::cfsetospeed(&line, B1200);
    // Settings are written only if they could be read first; otherwise the line would be set from
    // a structure that is zero but for these changes.
    done = done && ::tcsetattr(fd, TCSANOW, &line) == 0;
    ::close(fd);
    return done;
}

}

class SerialLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The folder comes first because the reader puts its link in it.
        m_links = std::make_unique<QTemporaryDir>();
        QVERIFY(m_links->isValid());
        m_reader = std::make_unique<SimulatedReader>();
        // "reader" in this folder is the link to the terminal, by which some rows name the port.
        QVERIFY2(m_reader->listen(m_links->filePath(QStringLiteral("reader"))), qPrintable(m_reader->errorString()));
        QVERIFY(setSlowCooked(m_reader->terminalPath()));
    }

    // Runs after failed and skipped rows too, so each step must cope with a row that stopped
    // halfway.
    void cleanup()
    {
        // The holding link goes while the reader's terminal still exists.
        m_holderLink.reset();
        for (QProcess *process : {&m_holder, &m_ended}) {
            // The same two QProcess objects serve each row, and a QProcess that is still running
            // cannot be started again, so the end is waited for after the kill.
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        if (!m_lockFile.isEmpty())
            QFile::remove(m_lockFile);
        // Emptied so that a later row that writes no file has none to remove.
        m_lockFile.clear();
        m_reader.reset();
        m_links.reset();
    }

    // "file:" rows write a lock file for the terminal in the lock folder,
    // as a program that keeps one does: @pid is a live `sleep`, @ended a
    // process that has ended. The port is named by the terminal, or by the
    // simulated reader's link to it.
    void heldElsewhere_data()
    {
        // One of "file:" and the file's content, "flock", "link", or empty for nobody.
        QTest::addColumn<QString>("heldBy");
        QTest::addColumn<bool>("byLink");
        QTest::addColumn<QString>("reason");  // empty: it opens
        // The rows are built before any helper process runs, so number and user stand as marks
        // that the test fills in.
        const QString named = QStringLiteral("another program is using it: sleep, process @pid (@user)");
        QTest::newRow("lock file, one field a line") << "file:@pid\nsleep\nbench-host\n" << false << named;
        QTest::newRow("lock file, the terminal programs' one line")
            << "file:      @pid sleep @user\n" << false << named;
        // The file gives no program name, yet the reason still says "sleep": the name has to come
        // from the running process.
        QTest::newRow("lock file, the number alone") << "file:      @pid\n" << false << named;
        QTest::newRow("lock file, the port named by a link") << "file:@pid\nsleep\n" << true << named;
        QTest::newRow("lock file of a process that has ended: opens") << "file:@ended\nsleep\n" << false << "";
        // The number belongs to a live `sleep` while the file says "minicom", so the file is out
        // of date and must not block the port.
        QTest::newRow("lock file whose number another program has taken since: opens")
            << "file:@pid\nminicom\n" << false << "";
        // flock itself holds the lock while its command runs, so the reason names flock and not
        // the `sleep` under it.
        QTest::newRow("lock on the device by another process")
            << "flock" << false << "another program is using it: flock, process @pid (@user)";
        QTest::newRow("lock on the device, the port named by a link")
            << "flock" << true << "another program is using it: flock, process @pid (@user)";
        QTest::newRow("another link of this process")
            << "link" << false << "another program is using it: tst_seriallink, process @pid (@user)";
        QTest::newRow("nobody: opens") << "" << false << "";
        QTest::newRow("nobody, the port named by a link: opens") << "" << true << "";
    }

    void heldElsewhere()
    {
        QFETCH(QString, heldBy);
        QFETCH(bool, byLink);
        QFETCH(QString, reason);
        const QString terminal = m_reader->terminalPath();
        const QString port = byLink ? m_links->filePath(QStringLiteral("reader")) : terminal;

        qint64 pid = 0;
        if (heldBy.startsWith(u"file:")) {
            const QString folder = QStringLiteral("/var/lock");
            // Where the lock folder cannot be written the row is skipped, not failed.
            if (!QFileInfo(folder).isWritable())
                QSKIP("the lock folder is not ours to write");
            m_holder.start(QStringLiteral("sleep"), {"30"});
            m_ended.start(QStringLiteral("true"));
            QVERIFY(m_holder.waitForStarted() && m_ended.waitForStarted());
            pid = m_holder.processId();
            // Read before the wait below, because QProcess reports 0 once the process has
            // finished.
            const QString ended = QString::number(m_ended.processId());
            QVERIFY(m_ended.waitForFinished());
            // The lock file is named after the terminal itself, even when the port is named by a
            // link: "/dev/pts/3" gives "pts/3", then "pts_3", and so "LCK..pts_3".
            QString name = terminal.mid(QStringLiteral("/dev/").size());
            name.replace(u'/', u'_');
            m_lockFile = QStringLiteral("%1/LCK..%2").arg(folder, name);
            QFile lock(m_lockFile);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            // mid(5) drops "file:". The file is closed, and so written out, when `lock` leaves
            // this block, before the link under test opens.
            lock.write(heldBy.mid(5)
                           .replace(QStringLiteral("@pid"), QString::number(pid))
                           .replace(QStringLiteral("@ended"), ended)
                           .replace(QStringLiteral("@user"), userName())
                           .toLocal8Bit());
        } else if (heldBy == u"flock") {
            m_holder.start(QStringLiteral("flock"), {terminal, "sleep", "30"});
            QVERIFY(m_holder.waitForStarted());
            pid = m_holder.processId();
            // A started process need not have its lock yet, so wait until the lock can be seen.
            QTRY_VERIFY_WITH_TIMEOUT(deviceLockHolder(terminal).has_value(), 5000);
        } else if (heldBy == u"link") {
            // Kept in a member so that it stays open while the second link tries the same
            // terminal.
            m_holderLink = serialLink(terminal);
            QSignalSpy opened(m_holderLink.get(), &ReaderLink::opened);
            m_holderLink->open();
            QCOMPARE(opened.size(), 1);
            pid = QCoreApplication::applicationPid();
        }
        // Taken after the holder is in place, so what the holder itself set counts as the state to
        // be left alone.
        const TerminalState before = stateOf(terminal);

        const std::unique_ptr<ReaderLink> link = serialLink(port);
        QVERIFY(link);
        // The spies must be there before open(), which reports its result before it returns: the
        // counts are checked with no wait.
        QSignalSpy opened(link.get(), &ReaderLink::opened);
        QSignalSpy lost(link.get(), &ReaderLink::lost);
        link->open();
        if (!reason.isEmpty()) {
            QCOMPARE(opened.size(), 0);
            QCOMPARE(lost.size(), 1);
            reason.replace(QStringLiteral("@pid"), QString::number(pid)).replace(QStringLiteral("@user"), userName());
            QCOMPARE(lost.first().first().toString(), reason);
            // Refused before anything was changed.
            QCOMPARE(stateOf(terminal), before);
            return;
        }
        QCOMPARE(lost.size(), 0);
        QCOMPARE(opened.size(), 1);
        // Speed, raw, exclusive. The outer parentheses keep the macro from splitting its arguments
        // at the commas in the braces.
        QCOMPARE(stateOf(terminal), (TerminalState{B9600, true, true}));
        QCOMPARE(deviceLockHolder(terminal), (PortLockHolder{QCoreApplication::applicationPid(), userName(),
                                                             QStringLiteral("tst_seriallink")}));
        // Given back as it was found, open to others again.
        link->close();
        QCOMPARE(stateOf(terminal), before);
        // Without this the comparison above would also hold for a terminal that had been exclusive
        // all along.
        QCOMPARE(before.exclusive, false);
        QCOMPARE(deviceLockHolder(terminal), std::nullopt);
    }

    // A pair of terminals joined by socat, one end the link's: bytes go both
    // ways, and the far end's going reads as a hang-up, once.
    void throughSocatPair()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString ours = folder.filePath(QStringLiteral("ours"));
        const QString far = folder.filePath(QStringLiteral("far"));
        QProcess socat;
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1").arg(ours),
                                              QStringLiteral("pty,raw,echo=0,link=%1").arg(far)});
        if (!socat.waitForStarted())
            QSKIP("socat is not installed");
        // socat makes the two links some time after it has started; opening "ours" earlier would
        // fail.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ours) && QFileInfo::exists(far), 5000);

        const std::unique_ptr<ReaderLink> link = serialLink(ours);
        QSignalSpy opened(link.get(), &ReaderLink::opened);
        QSignalSpy lost(link.get(), &ReaderLink::lost);
        link->open();
        QCOMPARE(opened.size(), 1);
        const int farEnd = ::open(QFile::encodeName(far).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(farEnd >= 0);

        const QByteArray frame = QByteArray::fromHex("010800030140404A");
        link->write(frame);
        QByteArray arrived;
        // Gathers what has come so far and tells whether it is a whole frame, 8 bytes here, since
        // a terminal may hand it over in pieces. The zero timeout of poll() matters: the
        // descriptor is a blocking one, and a read with nothing there would stop the event loop.
        const auto readFarEnd = [&] {
            char bytes[64];
            pollfd ready{farEnd, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1) {
                const ssize_t count = ::read(farEnd, bytes, sizeof bytes);
                if (count > 0)
                    arrived.append(bytes, count);
            }
            // More bytes than expected end the wait too, so the comparison shows them instead of a
            // timeout.
            return arrived.size() >= frame.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(readFarEnd(), 5000);
        QCOMPARE(arrived, frame);

        const QByteArray reply = QByteArray::fromHex("010900030140004AB5");
        QCOMPARE(::write(farEnd, reply.constData(), size_t(reply.size())), ssize_t(reply.size()));
        // Waiting here runs the event loop until all 9 bytes are in, so the read below gets the
        // whole reply.
        QTRY_COMPARE_WITH_TIMEOUT(link->bytesAvailable(), qint64(reply.size()), 5000);
        QCOMPARE(link->read(reply.size()), reply);

        ::close(farEnd);
        // When socat ends, its side of both terminals closes, which the link sees as a hang-up.
        socat.terminate();
        QVERIFY(socat.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QCOMPARE(lost.first().first().toString(), QStringLiteral("the line was hung up"));
        QVERIFY(!link->isOpen());
        // Gives a second report time to arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);
    }

private:
    std::unique_ptr<QTemporaryDir> m_links;
    std::unique_ptr<SimulatedReader> m_reader;
    QProcess m_holder;
    QProcess m_ended;
    std::unique_ptr<ReaderLink> m_holderLink;
    // Full path of the lock file this row wrote, empty if it wrote none.
    QString m_lockFile;
};

// The core application supplies the event loop that QProcess and the timed waits rely on.
QTEST_GUILESS_MAIN(SerialLinkTest)
#include "tst_seriallink.moc"
