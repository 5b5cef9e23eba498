#include "expectation.h"
#include "junitreport.h"
#include "runtally.h"
#include "script.h"
#include "scriptline.h"
#include "timedistribution.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <random>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

namespace {

ExchangeRecord recordOf(Kind kind, const QByteArray &receivedHex, const QString &text = {})
{
    ExchangeRecord record;
    record.line = 1;
    record.outcome = {kind, text};
    record.received = QByteArray::fromHex(receivedHex);
    return record;
}

Expectation expectationOf(const QString &text)
{
    const ExpectationReading reading = readExpectation(text);
    return reading.expectation.value_or(Expectation{});
}

}

class ScriptTest : public QObject
{
    Q_OBJECT

private slots:
    // What each line is taken for, told by what it starts with.
    void lineKinds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, const QString &line, ScriptLine::Kind kind, const QString &text = {}) {
            QTest::newRow(name) << line << int(kind) << text;
        };
        using K = ScriptLine::Kind;
        row("request as given, spaces kept", "  08 00 03 01 40 ", K::Request, "  08 00 03 01 40 ");
        row("request of hex letters only is no word", "abcdef", K::Request, "abcdef");
        row("bad request is still a request, refused when sent", "08 0G", K::Request, "08 0G");
        row("blank", " \t", K::Skip);
        row("comment after spaces", "   # a comment", K::Skip);
        row("byte-order mark before a comment", QStringLiteral("\uFEFF# comment"), K::Skip);
        row("byte-order mark before a request", QStringLiteral("\uFEFF0800030140"), K::Request, "0800030140");
        row("only separators", " - : , ", K::Skip);
        row("only a 0x", "0x", K::Skip);
        row("only a non-breaking space", QStringLiteral("\u00A0"), K::Skip);
        row("note with its text trimmed", "note   first reader  ", K::Note, "first reader");
        row("note without text", "note", K::Note, "");
        row("words in any case", "NOTE x", K::Note, "x");
        row("unknown word", "expct status 00", K::Error, "unknown word \"expct\"");
        row("word of hex and other letters", "face2", K::Request, "face2");
        row("pause without a time", "pause", K::Error, "pause takes a time in milliseconds, as in pause 250");
        row("pause below zero", "pause -5", K::Error, "pause takes a time in milliseconds, as in pause 250");
        row("pause with a unit", "pause 5ms", K::Error, "pause takes a time in milliseconds, as in pause 250");
        row("expect without anything", "expect", K::Error,
            "expect: expect what? a reply's bytes, status CC or an outcome kind");
        row("expect with half a wildcard, position in the line", "expect 01X9", K::Error,
            "expect: bad wildcard at position 10");
        row("expect with a bad digit", "expect 010G", K::Error, "expect: bad character at position 11");
        row("expect star not last", "expect 01*09", K::Error, "expect: * before the end at position 10");
        row("expect odd digits", "expect 010", K::Error, "expect: odd number of digits");
        row("expect a separator inside a pair", "expect 0 1", K::Error, "expect: odd number of digits");
        row("expect an unknown kind", "expect timeout-ish", K::Error, "expect: unknown kind \"timeout-ish\"");
        row("expect status of three digits", "expect status 001", K::Error,
            "expect: expect status takes two hex digits, as in expect status 00");
    }

    void lineKinds()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const ScriptLine read = readScriptLine(line);
        QCOMPARE(int(read.kind), kind);
        if (read.kind != ScriptLine::Kind::Skip && read.kind != ScriptLine::Kind::Expect)
            QCOMPARE(read.text, text);
    }

    void pauseLength()
    {
        const ScriptLine read = readScriptLine(u"pause 250");
        QCOMPARE(int(read.kind), int(ScriptLine::Kind::Pause));
        QCOMPARE(read.pause, 250ms);
    }

    // Each form of expectation against the records that pass and fail it.
    void expectations_data()
    {
        QTest::addColumn<QString>("expect");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("holds");
        const QByteArray good = "010900030140004AB5";
        const QByteArray status01 = "0109000301400145BA";
        QTest::newRow("exact bytes") << "010900030140004AB5" << int(Kind::Reply) << good << true;
        QTest::newRow("exact bytes, one differs") << "010900030140004AB6" << int(Kind::Reply) << good << false;
        QTest::newRow("exact bytes, reply longer") << "0109000301" << int(Kind::Reply) << good << false;
        QTest::newRow("separators and 0x as in requests") << "0x01, 09:00-03 01 40 00 4A B5" << int(Kind::Reply) << good << true;
        QTest::newRow("XX any byte, lower case too") << "01090003014000xxXX" << int(Kind::Reply) << good << true;
        QTest::newRow("final * any rest") << "0109000301XX*" << int(Kind::Reply) << good << true;
        QTest::newRow("final * may match nothing") << "010900030140004AB5*" << int(Kind::Reply) << good << true;
        QTest::newRow("final * but the start differs") << "0209*" << int(Kind::Reply) << good << false;
        QTest::newRow("pattern longer than the reply") << "010900030140004AB5XX*" << int(Kind::Reply) << good << false;
        QTest::newRow("bytes of a status reply") << "01090003014001*" << int(Kind::Status) << status01 << true;
        QTest::newRow("bytes of a reply cut short never match")
            << "0109*" << int(Kind::BadChecksum) << QByteArray("010900") << false;
        QTest::newRow("bytes of a time-out never match") << "01*" << int(Kind::Timeout) << QByteArray("01") << false;
        QTest::newRow("status 00 of a reply") << "status 00" << int(Kind::Reply) << good << true;
        QTest::newRow("status 01 of a status reply") << "status 01" << int(Kind::Status) << status01 << true;
        QTest::newRow("status, other code") << "status 0e" << int(Kind::Status) << status01 << false;
        QTest::newRow("status of a wrong device is no status")
            << "status 00" << int(Kind::BadDevice) << QByteArray("010900040140004DB2") << false;
        QTest::newRow("status of a bad checksum is no status") << "status 00" << int(Kind::BadChecksum) << good << false;
        QTest::newRow("kind, same") << "timeout" << int(Kind::Timeout) << QByteArray() << true;
        QTest::newRow("kind, other") << "reply" << int(Kind::Status) << status01 << false;
        QTest::newRow("kind with a dash") << "bad-checksum" << int(Kind::BadChecksum) << QByteArray() << true;
        QTest::newRow("kind in capitals") << "PORT-ERROR" << int(Kind::PortError) << QByteArray() << true;
    }

    void expectations()
    {
        QFETCH(QString, expect);
        QFETCH(int, kind);
        QFETCH(QByteArray, received);
        QFETCH(bool, holds);
        const ExpectationReading reading = readExpectation(expect);
        QVERIFY2(reading.expectation, qPrintable(reading.error));
        QCOMPARE(::holds(*reading.expectation, recordOf(Kind(kind), received)), holds);
    }

    void failureLineNamesLineExpectationAndOutcome()
    {
        const ExchangeRecord record = recordOf(Kind::Reply, "010900030140004AB5", "010900030140004AB5");
        QCOMPARE(failureLine(3, expectationOf("status 01"), record),
                 QStringLiteral("line 3: expected status 01, got 010900030140004AB5"));
        const ExchangeRecord status = recordOf(Kind::Status, "0109000301400145BA", " No Token Found (01)");
        QCOMPARE(failureLine(7, expectationOf("  reply "), status),
                 QStringLiteral("line 7: expected reply, got  No Token Found (01)"));
    }

    // A whole script: where each expect belongs, and the first mistake,
    // named by its line, with nothing kept before it.
    void wholeScripts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("requests with expect lines, skipped lines between")
            << QByteArray("#!/usr/bin/q7265-send --script\n0800030140\n\nexpect reply\n# why\nexpect status 00\n"
                          "pause 5\nnote n\n0800030140\n")
            << QString() << QList<int>{2, 4, 6, 7, 8, 9};
        QTest::newRow("expect first") << QByteArray("\nexpect reply\n0800030140\n") << "line 2: expect with no request just before it"
                                      << QList<int>{};
        QTest::newRow("expect after a pause") << QByteArray("0800030140\npause 10\nexpect reply\n")
                                              << "line 3: expect with no request just before it" << QList<int>{};
        QTest::newRow("expect after a note") << QByteArray("0800030140\nnote x\nexpect reply\n")
                                             << "line 3: expect with no request just before it" << QList<int>{};
        QTest::newRow("mistake on the last line")
            << QByteArray("0800030140\n0800030140\n0800030140\nexpect stauts 00") << "line 4: expect: unknown kind \"stauts 00\""
            << QList<int>{};
        QTest::newRow("CR LF line ends") << QByteArray("0800030140\r\nexpect reply\r\n") << QString() << QList<int>{1, 2};
        QTest::newRow("over-long line kept as a request too long, counted as one line")
            << QByteArray(300 * 1024, '0') + "\nexpect refused\n" << QString() << QList<int>{1, 2};
    }

    void wholeScripts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(QList<int>, lines);
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Script script = readScript(buffer);
        QCOMPARE(script.usageError.value_or(QString()), error);
        QList<int> read;
        for (const ScriptItem &item : script.items)
            read.append(item.line);
        QCOMPARE(read, lines);
    }

    void overLongLineKeepsItsStart()
    {
        QByteArray text = "08" + QByteArray(300 * 1024, '0') + "\n";
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Script script = readScript(buffer);
        QCOMPARE(script.items.size(), std::size_t(1));
        QVERIFY(script.items[0].tooLong);
        QCOMPARE(script.items[0].content.text, QString("08" + QString(keptOfLongLine - 2, u'0') + "..."));
    }

    // Quantiles of known sets, and a long run whose memory stays small.
    void timeQuantiles_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("p95");
        QTest::newRow("one time, exact") << QList<double>{17.863} << 17.863 << 17.863;
        QTest::newRow("equal times, exact") << QList<double>{5000.4, 5000.4, 5000.4} << 5000.4 << 5000.4;
        QTest::newRow("nearest rank of two") << QList<double>{1.0, 2.0} << 1.0 << 2.0;
        QList<double> hundred;
        for (int i = 1; i <= 100; ++i)
            hundred.append(i);
        QTest::newRow("1 to 100 ms") << hundred << 50.0 << 95.0;
        QTest::newRow("below a microsecond") << QList<double>{0.0001, 0.0002, 0.0003} << 0.0002 << 0.0003;
    }

    void timeQuantiles()
    {
        QFETCH(QList<double>, times);
        QFETCH(double, median);
        QFETCH(double, p95);
        TimeDistribution distribution;
        for (const double t : times)
            distribution.add(t);
        QCOMPARE(distribution.count(), times.size());
        QVERIFY2(qAbs(distribution.quantile(0.5) - median) <= median * 0.008 + 0.001,
                 qPrintable(QString::number(distribution.quantile(0.5))));
        QVERIFY2(qAbs(distribution.quantile(0.95) - p95) <= p95 * 0.008 + 0.001,
                 qPrintable(QString::number(distribution.quantile(0.95))));
        QCOMPARE(distribution.min(), *std::min_element(times.begin(), times.end()));
        QCOMPARE(distribution.max(), *std::max_element(times.begin(), times.end()));
    }

    // Against an exact sort of a million times spread over six decades, the
    // quantiles stay within a bucket's width, and two halves merged give
    // the whole.
    void timeQuantilesOfALongRun()
    {
        std::mt19937 random(7265);
        std::lognormal_distribution<double> spread(1.0, 2.0);
        std::vector<double> all;
        TimeDistribution first, second;
        for (int i = 0; i < 1'000'000; ++i) {
            const double t = std::min(spread(random), 9000.0);
            all.push_back(t);
            (i % 2 ? first : second).add(t);
        }
        first.merge(second);
        std::sort(all.begin(), all.end());
        for (const double q : {0.5, 0.95}) {
            const double exact = all[std::size_t(std::ceil(q * double(all.size()))) - 1];
            QVERIFY2(qAbs(first.quantile(q) - exact) <= exact * 0.008 + 0.001,
                     qPrintable(QStringLiteral("%1: %2 vs %3").arg(q).arg(first.quantile(q)).arg(exact)));
        }
        QCOMPARE(first.count(), qint64(all.size()));
        QCOMPARE(first.max(), all.back());
    }

    void summaryLineCountsEachKind()
    {
        RunTally tally;
        ExchangeRecord reply = recordOf(Kind::Reply, "");
        reply.milliseconds = 10;
        ExchangeRecord timeout = recordOf(Kind::Timeout, "");
        timeout.milliseconds = 5000;
        tally.add(reply, true);
        tally.add(reply, true);
        tally.add(timeout, false);
        QCOMPARE(summaryLine(QStringLiteral("%2 port"), tally),
                 QStringLiteral("%2 port: 3 requests, 2 passed, 1 failed; reply 2, timeout 1; "
                                "ms min 10.000 median 10.000 p95 5000.000 max 5000.000"));
        QCOMPARE(summaryLine(QStringLiteral("idle"), RunTally{}), QStringLiteral("idle: 0 requests, 0 passed, 0 failed"));
    }

    // Request text of any kind still gives XML that parses, and reads back
    // as it went in but for what XML cannot hold.
    void junitParsesBackForAnyText_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("markup") << QStringLiteral("<a href=\"x\">&amp;</a> ]]>") << QStringLiteral("<a href=\"x\">&amp;</a> ]]>");
        QTest::newRow("control characters") << QStringLiteral("08\x01\x1b[0m\x7f") << QStringLiteral("08\uFFFD\uFFFD[0m\x7f");
        QTest::newRow("tab and line ends kept") << QStringLiteral("a\tb\r\nc") << QStringLiteral("a\tb\r\nc");
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001F600 08") << QStringLiteral("\U0001F600 08");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "08" << QStringLiteral("\uFFFD08");
        QTest::newRow("not a character") << QString(QChar(0xFFFE)) << QStringLiteral("\uFFFD");
    }

    void junitParsesBackForAnyText()
    {
        QFETCH(QString, request);
        QFETCH(QString, readBack);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.xml"));
        JUnitReport report;
        QVERIFY(report.open(path));
        const int first = report.addSuite(request, 0);
        const int second = report.addSuite(QStringLiteral("socket://10.0.0.5:4001"), 0);
        QVERIFY(report.addCase(second, {QStringLiteral("line 1: 0800030140"), 0.25, std::nullopt, {}, {}}));
        QVERIFY(report.addCase(first, {request, 0.5, request, request, request}));
        QVERIFY(report.addError(second, QStringLiteral("open"), request));
        QVERIFY(report.finish());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList suites;
        QList<QStringList> cases;
        QString failureMessage, failureType, failureText, errorMessage;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto attributes = xml.attributes();
            if (xml.name() == u"testsuites") {
                QCOMPARE(attributes.value("tests"), u"3");
                QCOMPARE(attributes.value("failures"), u"1");
                QCOMPARE(attributes.value("errors"), u"1");
            } else if (xml.name() == u"testsuite") {
                suites.append(attributes.value("name").toString());
                cases.append(QStringList());
            } else if (xml.name() == u"testcase") {
                cases.last().append(attributes.value("name").toString() + u' ' + attributes.value("time").toString());
            } else if (xml.name() == u"failure") {
                failureMessage = attributes.value("message").toString();
                failureType = attributes.value("type").toString();
                failureText = xml.readElementText();
            } else if (xml.name() == u"error") {
                errorMessage = attributes.value("message").toString();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(suites, (QStringList{readBack, "socket://10.0.0.5:4001"}));
        QCOMPARE(cases, (QList<QStringList>{{readBack + " 0.500000"}, {"line 1: 0800030140 0.250000", "open 0"}}));
        QCOMPARE(failureMessage, readBack);
        QCOMPARE(failureType, readBack);
        QCOMPARE(failureText, readBack);
        QCOMPARE(errorMessage, readBack);
    }
};

QTEST_GUILESS_MAIN(ScriptTest)
#include "tst_script.moc"
