#include "junitreport.h"
#include "records.h"
#include "runtally.h"
#include "script.h"
#include "timedistribution.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <random>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

namespace {

using TestRecords::endedAs;

}

class ScriptTest : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("a CR alone ends a line") << QByteArray("0800030140\r0800030140\rexpect reply\n") << QString()
                                                << QList<int>{1, 2, 3};
        QTest::newRow("a CR, then a CR LF: a blank line between")
            << QByteArray("0800030140\r\r\nexpect reply\n0800030140") << QString() << QList<int>{1, 3, 4};
        QTest::newRow("a line end no reader splits at is still no part of a line")
            << QByteArray("0800030140\v0800030140\n") << "line 1: line end at position 11" << QList<int>{};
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
        ExchangeRecord reply = endedAs(Kind::Reply, "");
        reply.milliseconds = 10;
        ExchangeRecord timeout = endedAs(Kind::Timeout, "");
        timeout.milliseconds = 5000;
        tally.add(reply, true);
        tally.add(reply, true);
        tally.add(timeout, false);
        QCOMPARE(summaryLine(QStringLiteral("%2 port"), tally),
                 QStringLiteral("%2 port: 3 requests, 2 passed, 1 failed; reply 2, timeout 1; "
                                "ms min 10.000 median 10.000 p95 5000.000 max 5000.000"));
        QCOMPARE(summaryLine(QStringLiteral("idle"), RunTally{}), QStringLiteral("idle: 0 requests, 0 passed, 0 failed"));
        RunTally one;
        one.add(reply, true);
        QCOMPARE(summaryLine(QStringLiteral("one"), one),
                 QStringLiteral("one: 1 request, 1 passed, 0 failed; reply 1; ms min 10.000 median 10.000 p95 10.000 max 10.000"));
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
