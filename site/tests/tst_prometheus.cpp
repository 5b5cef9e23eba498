// q7265-send's health figures as Prometheus takes them: the file checked by
// promtool, and the endpoint scraped by a real Prometheus and read back
// through its HTTP API.

#include "siteprocesses.h"
#include "simulatedreader.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

namespace {

// Hex request that each q7265-send run in both tests takes as its last argument. The simulated
// readers answer it, so every exchange here ends in a reply or a status and none in a timeout.
const QString request = QStringLiteral("0800030140");

// promtool's word on the figures: empty when they are sound.
QString promtoolCheck(const QByteArray &text)
{
    // Both output streams are merged, so a warning on either one lands in the text that is judged
    // below.
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    // A promtool that cannot start gives Qt's error text, which the callers read as a failed check
    // because it is not empty.
    if (!promtool.waitForStarted())
        return promtool.errorString();
    promtool.write(text);
    // promtool reads its input to the end, so without this close it would go on waiting and the
    // check would run into the 20 second limit.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(20000))
        return QStringLiteral("promtool did not finish");
    const QString said = QString::fromLocal8Bit(promtool.readAll());
    // Sound figures need exit code 0 and blank output together. Otherwise the exit code is
    // appended, so even a silent failure gives a text such as " (exit 1)" and never an empty one.
    return promtool.exitCode() == 0 && said.trimmed().isEmpty() ? QString() : said + QStringLiteral(" (exit %1)").arg(promtool.exitCode());
}

// Fetches a page and waits for it. A refused connection and an HTTP error status both come back as
// an empty body, which lets callers poll a server that is still starting.
QByteArray get(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

// The one value of an instant query, or nothing.
std::optional<double> queried(quint16 prometheus, const QString &query)
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheus));
    url.setQuery(QUrlQuery{{QStringLiteral("query"), query}});
    // A missing level in the JSON turns into an empty object or array, so an empty body or an
    // error answer ends as an empty result instead of needing checks at each step.
    const QJsonArray result = QJsonDocument::fromJson(get(url)).object().value(QStringLiteral("data")).toObject()
                                  .value(QStringLiteral("result")).toArray();
    // No series and several series are both nothing here, so a query has to select exactly one.
    if (result.size() != 1)
        return std::nullopt;
    // Prometheus gives a sample as a pair of timestamp and text, for example [1700000000.1, "3"],
    // so the value is the second item and is converted from a string.
    return result[0].toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
}

}

// Qt Test runs initTestCase first, and a failure or skip there keeps both tests from running. The
// first test reads the figures after a finished run, the second while a run is still going. They
// share only the state folder.
class TestPrometheus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metricsFile();
    void scrapedByPrometheus();

private:
    // State path for the q7265-send runs of both tests; the folder lasts until the test object is
    // destroyed.
    QTemporaryDir m_state;
};

void TestPrometheus::initTestCase()
{
    if (const QString missing = missingProgram({QStringLiteral("promtool"), QStringLiteral("prometheus")}); !missing.isEmpty()) {
        // Under CI a missing tool is a failure, so that a run there cannot pass with nothing
        // checked; elsewhere it only skips.
        if (underCi())
            QFAIL(qPrintable(missing + QStringLiteral(" is not installed (scripts/install-deps.sh site-test)")));
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed (scripts/install-deps.sh site-test brings it)")));
    }
}

void TestPrometheus::metricsFile()
{
    SimulatedReader good;
    SimBehaviour answersStatus01;
    answersStatus01.status = 0x01;
    SimulatedReader status01(answersStatus01);
    QVERIFY(good.listen());
    QVERIFY(status01.listen());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q7265.prom"));
    SendProcess send;
    // Two ports and three repeats give three exchanges on each port, which are the 3s looked for
    // below.
    send.start({QStringLiteral("--port"), good.portName(), QStringLiteral("--port"), status01.portName(),
                QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--metrics-file"), path, request},
               m_state.path());
    QVERIFY(send.waitForEnd(15000));
    // One port answers with status 01 throughout, so the run ends with 1 although every request
    // was answered.
    QCOMPARE(send.process().exitCode(), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QString said = promtoolCheck(text);
    QVERIFY2(said.isEmpty(), qPrintable(said));
    // The line end is part of the match, so that a count of 30 is not taken for 3.
    QVERIFY(text.contains("q7265_exchanges_total{port=\"" + good.portName().toUtf8() + "\",kind=\"reply\"} 3\n"));
    QVERIFY(text.contains("q7265_exchanges_total{port=\"" + status01.portName().toUtf8() + "\",kind=\"status\"} 3\n"));
    QVERIFY(text.contains("q7265_verdicts_total{port=\"" + status01.portName().toUtf8() + "\",verdict=\"fail\"} 3\n"));
    // The final file still shows the link as open: the end of the run does not reset the state.
    QVERIFY(text.contains("q7265_link_state{port=\"" + good.portName().toUtf8() + "\",state=\"open\"} 1\n"));
    // Written by rename: nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("q7265.prom")});
}

void TestPrometheus::scrapedByPrometheus()
{
    SimulatedReader reader;
    QVERIFY(reader.listen());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q7265.prom"));
    SendProcess send;
    // Port 0 leaves the choice of a free port to the system. The duration has to outlast
    // everything below, because the test ends the run itself with SIGTERM.
    send.start({QStringLiteral("--port"), reader.portName(), QStringLiteral("--duration"), QStringLiteral("60"),
                QStringLiteral("--interval"), QStringLiteral("20"), QStringLiteral("--metrics-listen"),
                QStringLiteral("127.0.0.1:0"), QStringLiteral("--metrics-file"), path, request},
               m_state.path());
    // The port chosen by the system is known only from this message on standard error.
    const QRegularExpression said(QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"));
    QVERIFY2(waitUntil([&] { return said.match(send.err()).hasMatch(); }, 5000), qPrintable(send.err()));
    const quint16 metricsPort = quint16(said.match(send.err()).captured(1).toUInt());

    // What the endpoint serves is sound, and only at /metrics.
    const QByteArray served = get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)));
    QVERIFY(served.contains("q7265_exchanges_total"));
    const QString check = promtoolCheck(served);
    QVERIFY2(check.isEmpty(), qPrintable(check));
    QVERIFY(get(QUrl(QStringLiteral("http://127.0.0.1:%1/other").arg(metricsPort))).isEmpty());

    // Declared before the process and its guard, so the folder is removed only after Prometheus
    // has been stopped.
    QTemporaryDir prometheusHome;
    QFile config(prometheusHome.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // A scrape every second lets the waits below see several scrapes. The job name becomes the job
    // label that the queries select by.
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: q7265\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                     .arg(metricsPort)
                     .toUtf8());
    config.close();
    const quint16 prometheusPort = freeLoopbackPort();
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(QStringLiteral("prometheus"),
                     {QStringLiteral("--config.file=") + config.fileName(),
                      QStringLiteral("--storage.tsdb.path=") + prometheusHome.filePath(QStringLiteral("data")),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
    QVERIFY(prometheus.waitForStarted());
    // A failed QVERIFY or QCOMPARE returns from the test at once, and the guard stops Prometheus
    // on that path too.
    const auto stopPrometheus = qScopeGuard([&] {
        prometheus.terminate();
        if (!prometheus.waitForFinished(10000))
            prometheus.kill();
    });

    const QString repliesQuery = QStringLiteral("q7265_exchanges_total{job=\"q7265\",kind=\"reply\"}");
    // Until Prometheus answers and has scraped once, the query gives nothing, which counts as 0
    // and keeps the wait going.
    QVERIFY2(waitUntil([&] { return queried(prometheusPort, repliesQuery).value_or(0) > 0; }, 30000),
             qPrintable(QString::fromLocal8Bit(prometheus.readAll())));
    QCOMPARE(queried(prometheusPort, QStringLiteral("q7265_link_state{job=\"q7265\",state=\"open\"}")), std::optional(1.0));
    // No timeout has happened, yet the series must exist with value 0; an absent series would give
    // nothing and fail.
    QCOMPARE(queried(prometheusPort, QStringLiteral("q7265_exchanges_total{job=\"q7265\",kind=\"timeout\"}")),
             std::optional(0.0));
    // The figures go on growing while the run does.
    const double first = *queried(prometheusPort, repliesQuery);
    QVERIFY(waitUntil([&] { return queried(prometheusPort, repliesQuery).value_or(0) > first; }, 10000));
    QVERIFY(queried(prometheusPort, QStringLiteral("q7265_exchange_duration_seconds_count{job=\"q7265\"}")).value_or(0) > 0);

    // The file is written while the run goes on, not only at its end.
    const QRegularExpression replies(QStringLiteral("q7265_exchanges_total\\{port=\"[^\"]*\",kind=\"reply\"\\} (\\d+)"));
    // Opens the file anew on each call, since a rename puts a new file at the path and an old
    // handle would stay on the former one. A file that is missing or has no match counts as 0.
    const auto inFile = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? replies.match(QString::fromUtf8(file.readAll())).captured(1).toInt() : 0;
    };
    QVERIFY(inFile() > 0);
    const int earlier = inFile();
    QVERIFY(waitUntil([&] { return inFile() > earlier; }, 5000));

    ::kill(pid_t(send.process().processId()), SIGTERM);
    QVERIFY(send.waitForEnd(10000));
    // 128 + 15 = 143, the shell's convention for a program ended by SIGTERM. A run that had
    // already finished by itself would not give it.
    QCOMPARE(send.process().exitCode(), 128 + SIGTERM);
}

QTEST_MAIN(TestPrometheus)
#include "tst_prometheus.moc"
