/*
 * Checks what judge() makes of one finished request and the script lines that follow it. Script
 * text is read into expectations, measures and captures, a record is built by hand with its kind,
 * received bytes and time, and judge() gets both. The verdict, the error lines and the captured
 * values it returns are then compared with what the row or test states. The class has no fields,
 * so no test depends on another having run first.
 */
#include "judgement.h"
#include "records.h"
#include "scriptline.h"

#include <QTest>

using Kind = ExchangeOutcome::Kind;
using TestRecords::endedAs;

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
// table for the slot of the same name. QFETCH finds a column by its variable's name and type, so a
// renamed column must be renamed in both.
class JudgementTest : public QObject
{
    Q_OBJECT

private slots:
    // A request judged by the lines after it: expectations, measured
    // values and captures, and the old rule when nothing was asked.
    void judgedRequests_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("marginalFails");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QStringList>("errorLines");
        // Bytes count from 0. Byte 6 is 00 here and 01 in status01, and bytes 7..8 are 4A B5,
        // big-endian 0x4AB5 = 19125, the value the measure rows expect.
        const QByteArray good = "010900030140004AB5";
        const QByteArray status01 = "0109000301400145BA";
        const auto V = [](Verdict v) { return int(v); };
        QTest::newRow("nothing asked, a reply") << QStringList() << int(Kind::Reply) << good << false << V(Verdict::Pass)
                                                << QStringList();
        // Quiet means no error line, yet the request still fails: the body also requires the list
        // of failures to be filled.
        QTest::newRow("nothing asked, a status: the old rule fails it quietly")
            << QStringList() << int(Kind::Status) << status01 << false << V(Verdict::Fail) << QStringList();
        QTest::newRow("a value within its limits")
            << QStringList{"measure v = bytes 7..8 in 19000..19200"} << int(Kind::Reply) << good << false << V(Verdict::Pass)
            << QStringList();
        QTest::newRow("a value outside its limits")
            << QStringList{"measure v = bytes 7..8 unit mV in 0..100"} << int(Kind::Reply) << good << false << V(Verdict::Fail)
            << QStringList{"line 1: v = 19125 mV, outside 0..100"};
        // 19125 lies in 19000..19200 but below 19150, where the band starts, so it is marginal.
        // The next row differs in the flag alone, which turns the same value into a failure with a
        // message.
        QTest::newRow("a marginal value passes as marginal")
            << QStringList{"measure v = bytes 7..8 in 19000..19200 marginal 19150..19200"} << int(Kind::Reply) << good << false
            << V(Verdict::Marginal) << QStringList();
        QTest::newRow("a marginal value with --marginal-fails")
            << QStringList{"measure v = bytes 7..8 in 19000..19200 marginal 19150..19200"} << int(Kind::Reply) << good << true
            << V(Verdict::Fail) << QStringList{"line 1: v = 19125, marginal: outside 19150..19200 within 19000..19200"};
        // The two blanks in the expected message are right: the record's text " Bad Checksum"
        // brings its own leading blank.
        QTest::newRow("a value from a reply cut short: no value, a failure")
            << QStringList{"measure v = bytes 1 in 0..255"} << int(Kind::BadChecksum) << QByteArray("0109") << false
            << V(Verdict::Fail) << QStringList{"line 1: measure v: no whole reply:  Bad Checksum"};
        QTest::newRow("a value from a status reply, the expected status")
            << QStringList{"expect status 01", "measure s = bytes 6 in 1..1"} << int(Kind::Status) << status01 << false
            << V(Verdict::Pass) << QStringList();
        QTest::newRow("the time over its bound")
            << QStringList{"expect ms <= 0.5"} << int(Kind::Reply) << good << false << V(Verdict::Fail)
            << QStringList{"line 1: ms 17.000, outside 0..0.5"};
        // The reply has nine bytes, so byte 8 is its last and 8..9 reaches one too far. A capture
        // that can't be filled fails the request.
        QTest::newRow("a capture past the reply's end")
            << QStringList{"capture id = bytes 8..9"} << int(Kind::Reply) << good << false << V(Verdict::Fail)
            << QStringList{"line 1: capture id: no bytes 8..9 in 010900030140004AB5"};
        QTest::newRow("an expectation and a value both failing, each said")
            << QStringList{"expect status 01", "measure v = bytes 6 in 1..2"} << int(Kind::Reply) << good << false
            << V(Verdict::Fail)
            << QStringList{"line 1: expected status 01, got 010900030140004AB5", "line 1: v = 0, outside 1..2"};
    }

    void judgedRequests()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, kind);
        QFETCH(QByteArray, received);
        QFETCH(bool, marginalFails);
        QFETCH(int, verdict);
        QFETCH(QStringList, errorLines);
        // A line goes by the fields it fills, not by its first word: expect ms <= 0.5 fills
        // measure and so lands among the measures. Rows need lines that read well, as one in error
        // would add no check.
        RequestChecks checks;
        for (const QString &line : lines) {
            const ScriptLine read = readScriptLine(line);
            if (read.expectation)
                checks.expectations.push_back(*read.expectation);
            if (read.measure)
                checks.measures.push_back(*read.measure);
            if (read.capture)
                checks.captures.push_back(*read.capture);
        }
        ExchangeRecord record = endedAs(Kind(kind), received, kind == int(Kind::BadChecksum) ? " Bad Checksum" : received);
        record.line = 1;
        record.milliseconds = 17;
        const RequestJudgement judgement = judge(record, checks, marginalFails);
        QCOMPARE(int(judgement.verdict), verdict);
        QCOMPARE(judgement.errorLines, errorLines);
        // Failures must be there exactly when the verdict is Fail, so a marginal pass leaves the
        // list empty.
        QCOMPARE(judgement.failures.isEmpty(), verdict != int(Verdict::Fail));
    }

    void captureGivesItsBytes()
    {
        RequestChecks checks;
        // Both ends are included: bytes 4 and 5 are 01 and 40, kept as the hex text 0140 under the
        // capture's name.
        checks.captures.push_back({"id", 4, 5});
        const RequestJudgement judgement = judge(endedAs(Kind::Reply, "010900030140004AB5"), checks);
        QCOMPARE(judgement.captured, (QHash<QString, QString>{{"id", "0140"}}));
    }

    // A saved request's expect lines, as written after the word: the same
    // verdict as the lines of a script, and one that does not read fails.
    void expectingAsWritten_data()
    {
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("passes");
        QTest::newRow("nothing expected: the status-00 rule, and a status 01 is none") << QStringList() << false;
        QTest::newRow("the status it gave") << QStringList{"status 01"} << true;
        QTest::newRow("another status") << QStringList{"status 00"} << false;
        // The record has the kind Status, so the first expectation holds and reply does not. One
        // that fails is enough to fail the request.
        QTest::newRow("one of two not held") << QStringList{"status 01", "reply"} << false;
        // The misspelling is the point of the row and must stay: text that can't be read has to
        // fail, not drop out and leave the request unchecked.
        QTest::newRow("a line that does not read") << QStringList{"stauts 01"} << false;
    }

    void expectingAsWritten()
    {
        QFETCH(QStringList, expected);
        QFETCH(bool, passes);
        const ExchangeRecord record = endedAs(Kind::Status, "0109000301400145BA");
        QCOMPARE(judge(record, expecting(expected)).verdict != Verdict::Fail, passes);
    }
};

// The moc file is included at the end because a class with Q_OBJECT is declared in this source
// file, and its generated code needs the full class.
QTEST_GUILESS_MAIN(JudgementTest)
#include "tst_judgement.moc"
