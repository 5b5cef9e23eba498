/*
 * Runs a BenchSession without a window and checks what it leaves behind: the history file, the
 * remembered ports, the log with its verdicts and the state of the link. A simulated reader has to
 * listen before the session is built on its port; spies are attached before the step they watch,
 * and the tests then wait on signals or on the bytes the reader has received. Settings and the
 * history file outlive a session, so both are cleared before each test row.
 */
#include "benchsession.h"
#include "configfolder.h"
#include "simulatedreader.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SimBehaviour)

namespace {

// Short, so that an exchange with a silent reader soon ends by itself.
constexpr ExchangeWaits quickWaits{300ms, 200ms};

QString historyPath()
{
    return configFile(QStringLiteral("history.txt"));
}

// The file's identity: a rewrite through a saved file is a new inode.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    // 0 stands for a file that is not there; historyWrittenWhenItChanges() drops those before it
    // counts.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Sends and waits until the exchange is logged.
bool sendAndLog(BenchSession &session, const QString &request)
{
    QSignalSpy logged(&session, &BenchSession::exchangeLogged);
    session.send(request);
    // wait() only counts a signal that arrives while it waits; the size check accepts one that
    // send() had already emitted.
    return logged.wait(5000) || logged.size() == 1;
}

SimBehaviour silentReader()
{
    SimBehaviour silent;
    silent.silent = true;
    return silent;
}

}

// The window's session without the window: what it keeps, what it judges
// and which port it remembers, driven as the window drives it.
class TestBenchSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void historyWrittenWhenItChanges_data();
    void historyWrittenWhenItChanges();
    void historyFailureToldOnce();
    void expectedReplyJudged_data();
    void expectedReplyJudged();
    void cancelledNotJudged();
    void portsRemembered_data();
    void portsRemembered();
    void portChosenDuringExchangeOpensAfterIt();
    void closedPortOpenedAfterARefusedRequest();
    void closedSessionLogsNothing();
    void newTlsFilesReconnect_data();
    void newTlsFilesReconnect();
};

void TestBenchSession::initTestCase()
{
    // Test mode moves the standard paths away from the user's own. The check on the settings' file
    // name proves that the move took hold, and if it fails no test runs, so init() does not clear
    // real settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(QSettings().fileName().contains(QStringLiteral(".qttest")));
}

void TestBenchSession::init()
{
    // Runs before each data row as well as each test, so no row sees a port or a history that an
    // earlier one kept.
    QSettings().clear();
    QFile::remove(historyPath());
}

void TestBenchSession::historyWrittenWhenItChanges_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("writes");

    const QString read = QStringLiteral("0800030140");
    const QString other = QStringLiteral("0800040140");
    QTest::newRow("one request five times: the file made once") << QStringList(5, read) << 1;
    // Each send puts the other request in front, so none of the four leaves the order as it was.
    QTest::newRow("two in turns: each turn changes the order") << QStringList{read, other, read, other} << 4;
    // The first send writes, the two repeats change nothing, and the new request writes again: 2.
    QTest::newRow("a new one after repeats: written again") << QStringList{read, read, read, other} << 2;
}

void TestBenchSession::historyWrittenWhenItChanges()
{
    QFETCH(QStringList, sent);
    QFETCH(int, writes);

    SimulatedReader reader;
    QVERIFY(reader.listen());
    BenchSession session(reader.portName());
    session.exchange().openLink();
    QSignalSpy changed(&session, &BenchSession::historyChanged);
    QList<ino_t> files;
    for (const QString &request : std::as_const(sent)) {
        QVERIFY(sendAndLog(session, request));
        // Looked up after each send, so that a rewrite shows as a change between neighbours in the
        // list.
        files.append(inodeOf(historyPath()));
    }
    QCOMPARE(changed.size(), writes);
    files.removeAll(0);
    // unique() only joins equal neighbours: A, A, A, B becomes A, B and counts as 2 writes. A, B,
    // A, B stays at 4, so an inode number that the system hands out again later is still counted.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    QCOMPARE(files.size(), writes);
    QCOMPARE(changed.constLast().at(0).toStringList(), session.history().entries());
    // What was kept on disk has to read back as the same list, in the same order, as the one in
    // memory.
    QCOMPARE(RequestHistory::read(historyPath()).entries(), session.history().entries());
}

void TestBenchSession::historyFailureToldOnce()
{
    // A folder where the file should be: nothing can be written there.
    QVERIFY(QDir().mkpath(historyPath()));
    // A failed check returns from the test at once, so the folder is removed by a guard. init()
    // could not do it: it removes a file, not a folder.
    const auto removeFolder = qScopeGuard([] { QDir(historyPath()).removeRecursively(); });
    SimulatedReader reader;
    QVERIFY(reader.listen());
    BenchSession session(reader.portName());
    session.exchange().openLink();
    QSignalSpy notices(&session, &BenchSession::notice);
    QVERIFY(sendAndLog(session, QStringLiteral("0800030140")));
    QVERIFY(sendAndLog(session, QStringLiteral("0800040140")));
    // Both sends change the history and neither can be written, yet the operator is told once.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.constFirst().at(0).toString().startsWith(QStringLiteral("Request history not kept: ") + historyPath()),
             qPrintable(notices.constFirst().at(0).toString()));
    // Still kept in memory, for Up and Down.
    QCOMPARE(session.history().entries(), (QStringList{"0800040140", "0800030140"}));
}

void TestBenchSession::expectedReplyJudged_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<std::optional<bool>>("passed");

    const QString read = QStringLiteral("0800030140");
    // 0800040140 names another device: the reader says status 0E.
    QTest::newRow("recalled, sent unchanged, the reply as expected")
        << read << "Read" << QStringList{"status 00"} << std::optional(true);
    QTest::newRow("recalled, sent unchanged, another reply")
        << read << "Read" << QStringList{"status 0E"} << std::optional(false);
    // No verdict is neither pass nor fail: the optional is empty, which the log shows as null.
    QTest::newRow("another request sent: held against nothing")
        << "0800040140" << "" << QStringList() << std::optional<bool>();
}

void TestBenchSession::expectedReplyJudged()
{
    QFETCH(QString, sent);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QFETCH(std::optional<bool>, passed);

    SimulatedReader reader;
    QVERIFY(reader.listen());
    BenchSession session(reader.portName());
    session.exchange().openLink();
    // The recalled request always expects what the row's verdict is of.
    const QStringList recalledExpects = expected.isEmpty() ? QStringList{"status 00"} : expected;
    session.recall(QStringLiteral("0800030140"), recalledExpects, QStringLiteral("Read"));
    // Asked before the send: the match is made on the request's text, and what it gives here is
    // what the logged verdict has to carry.
    QCOMPARE(session.expectationFor(sent), (BenchSession::Expectation{name, expected}));

    QSignalSpy logged(&session, &BenchSession::exchangeLogged);
    session.send(sent);
    QVERIFY(logged.wait(5000));
    // The verdict is the signal's third argument. It is compared with the row here and with the
    // log's own copy below, so that listeners and the log cannot differ.
    const auto verdict = logged.constFirst().at(2).value<SessionLog::Verdict>();
    QCOMPARE(verdict.name, name);
    QCOMPARE(verdict.expected, expected);
    QCOMPARE(verdict.passed, passed);
    QCOMPARE(session.log().records().size(), 1);
    QCOMPARE(session.log().verdict(0), verdict);
}

void TestBenchSession::cancelledNotJudged()
{
    SimulatedReader reader(silentReader());
    QVERIFY(reader.listen());
    // Waits of 30 seconds are far longer than the checks below allow, so only cancel() can end the
    // exchange in time.
    BenchSession session(reader.portName(), {30s, 30s});
    session.exchange().openLink();
    session.recall(QStringLiteral("0800030140"), {QStringLiteral("status 00")}, QStringLiteral("Read"));
    QSignalSpy logged(&session, &BenchSession::exchangeLogged);
    session.send(QStringLiteral("0800030140"));
    // The bytes have to reach the reader first, so that cancel() meets an exchange that is under
    // way.
    QTRY_COMPARE(reader.bytesReceived(), 8);
    session.exchange().cancel();
    QTRY_COMPARE(logged.size(), 1);
    const auto verdict = logged.constFirst().at(2).value<SessionLog::Verdict>();
    QCOMPARE(verdict.expected, QStringList{"status 00"});
    // The expectation stays on record, but a cancelled exchange gets no verdict, where judging it
    // could have given a fail.
    QCOMPARE(verdict.passed, std::optional<bool>());
}

void TestBenchSession::portsRemembered_data()
{
    QTest::addColumn<bool>("opens");

    QTest::newRow("a port that opened") << true;
    QTest::newRow("a port that failed: the one before stays") << false;
}

void TestBenchSession::portsRemembered()
{
    QFETCH(bool, opens);

    SimulatedReader first;
    QVERIFY(first.listen());
    {
        // This session ends with the block, so what rememberedPort() gives afterwards was kept
        // outside it.
        BenchSession session(first.portName());
        session.exchange().openLink();
        QCOMPARE(session.exchange().linkState(), ReaderExchange::LinkState::Open);
    }
    QCOMPARE(BenchSession::rememberedPort(), first.portName());

    SimulatedReader second;
    QVERIFY(second.listen());
    const QString next = opens ? second.portName() : QStringLiteral("/nonexistent/q7265-tty");
    BenchSession session(next);
    QSignalSpy recent(&session, &BenchSession::recentPortsChanged);
    session.exchange().openLink();
    QCOMPARE(session.exchange().linkState(), opens ? ReaderExchange::LinkState::Open : ReaderExchange::LinkState::Failed);
    // The newest port comes first. After a failure the list still holds just the first reader's
    // port, and that one stays the remembered port.
    const QStringList expected = opens ? QStringList{next, first.portName()} : QStringList{first.portName()};
    QCOMPARE(BenchSession::rememberedPort(), expected.constFirst());
    QCOMPARE(BenchSession::recentPorts(), expected);
    QCOMPARE(recent.size(), opens ? 1 : 0);
    // Open again: nothing new to keep.
    session.exchange().closeLink();
    session.exchange().openLink();
    // Opening the port that is already in front adds no signal, so the count stays at 1; in the
    // failing row the second attempt fails too and it stays at 0.
    QCOMPARE(recent.size(), opens ? 1 : 0);
}

void TestBenchSession::portChosenDuringExchangeOpensAfterIt()
{
    SimulatedReader silent(silentReader());
    SimulatedReader other;
    QVERIFY(silent.listen() && other.listen());
    BenchSession session(silent.portName(), quickWaits);
    session.exchange().openLink();
    QSignalSpy logged(&session, &BenchSession::exchangeLogged);
    // Told once logged, before the history is kept and the new port taken.
    qsizetype loggedWhenTold = -1;
    bool historyWhenTold = true;
    QString portWhenTold;
    connect(&session, &BenchSession::exchangeLogged, this, [&] {
        loggedWhenTold = session.log().records().size();
        historyWhenTold = QFile::exists(historyPath());
        portWhenTold = session.exchange().portName();
    });
    session.send(QStringLiteral("0800030140"));
    QTRY_COMPARE(silent.bytesReceived(), 8);
    // Set while the silent reader still holds up the exchange: the change has to wait for the end,
    // which quickWaits brings soon.
    session.exchange().setPortName(other.portName());
    QVERIFY(logged.wait(5000));
    QCOMPARE(loggedWhenTold, 1);
    QVERIFY(!historyWhenTold);
    QCOMPARE(portWhenTold, silent.portName());
    QVERIFY(QFile::exists(historyPath()));
    // The record names the port the request went out on, not the one chosen meanwhile.
    QCOMPARE(session.log().records().constFirst().port, silent.portName());
    // Opened as the exchange ends, not at the next Send.
    QTRY_COMPARE(session.exchange().linkState(), ReaderExchange::LinkState::Open);
    QCOMPARE(session.exchange().portName(), other.portName());
    QCOMPARE(BenchSession::rememberedPort(), other.portName());
}

void TestBenchSession::closedPortOpenedAfterARefusedRequest()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    BenchSession session(reader.portName());
    QSignalSpy logged(&session, &BenchSession::exchangeLogged);
    // Five digits do not make whole bytes, so the request is refused. openLink() is not called in
    // this test: the open link checked at the end comes from the send.
    session.send(QStringLiteral("08000"));
    QVERIFY(logged.wait(5000));
    QCOMPARE(session.log().records().constFirst().outcome.kind, ExchangeOutcome::Kind::Refused);
    QCOMPARE(session.exchange().linkState(), ReaderExchange::LinkState::Open);
}

void TestBenchSession::closedSessionLogsNothing()
{
    SimulatedReader reader(silentReader());
    QVERIFY(reader.listen());
    BenchSession session(reader.portName(), {30s, 30s});
    session.exchange().openLink();
    QSignalSpy logged(&session, &BenchSession::exchangeLogged);
    QSignalSpy changed(&session, &BenchSession::historyChanged);
    session.send(QStringLiteral("0800030140"));
    QTRY_COMPARE(reader.bytesReceived(), 8);
    // Closed in the middle of an exchange, which the silent reader and the long waits keep running
    // until here.
    session.close();
    QCOMPARE(session.exchange().isRunning(), false);
    QCOMPARE(session.exchange().linkState(), ReaderExchange::LinkState::Closed);
    // Gives a signal that comes late through the event loop the time to arrive before the spies
    // are read.
    QTest::qWait(50);
    QCOMPARE(logged.size(), 0);
    QCOMPARE(changed.size(), 0);
    QVERIFY(session.log().records().isEmpty());
}

void TestBenchSession::newTlsFilesReconnect_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("connections");

    QTest::newRow("a TLS port in use connects again") << "tls" << 2;
    QTest::newRow("a plain network port is left as it is") << "socket" << 1;
}

void TestBenchSession::newTlsFilesReconnect()
{
    QFETCH(QString, scheme);
    QFETCH(int, connections);

    // A server that takes connections and says nothing: a TLS handshake
    // with it stays under way, which is all a new connection needs.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int accepted = 0;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal may stand for several connections, so the queue is emptied each time and each
        // one counted.
        while (server.hasPendingConnections()) {
            server.nextPendingConnection()->setParent(&server);
            ++accepted;
        }
    });
    BenchSession session(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.serverPort()));
    session.exchange().openLink();
    QTRY_COMPARE(accepted, 1);
    session.useTls({});
    // In the plain row this holds at once, as 1 is already reached. Only the wait and the second
    // comparison below show that no further connection follows.
    QTRY_COMPARE(accepted, connections);
    // Nothing more comes of it later either.
    QTest::qWait(100);
    QCOMPARE(accepted, connections);
}

// A core application is enough, as the session is tested with no window.
QTEST_GUILESS_MAIN(TestBenchSession)
#include "tst_benchsession.moc"
