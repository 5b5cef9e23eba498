// q7265-send's records on a real Mosquitto broker: none lost or doubled
// across a broker that goes away and comes back, the status and its Last
// Will, TLS, and credentials.

#include "testcertificates.h"
#include "siteprocesses.h"
#include "simulatedreader.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The runs below pass this single request, so a round gives one record and --repeat 5 gives five.
const QString request = QStringLiteral("0800030140");

QStringList sendArguments(const SimulatedReader &reader, quint16 port, const QStringList &more)
{
    return QStringList{QStringLiteral("--port"), reader.portName(), QStringLiteral("--mqtt"),
                       QStringLiteral("mqtt://127.0.0.1:%1/site").arg(port), QStringLiteral("--station"),
                       QStringLiteral("bench1")}
           + more;
}

}

// The tests share one simulated reader, which listens from initTestCase() on, while init() gives
// each test and data row a new state folder. Brokers, subscribers and senders are locals of the
// tests, so their destructors clean up when a check returns early.
class TestMqttBroker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyRecordOnceAcrossABrokerRestart_data();
    void everyRecordOnceAcrossABrokerRestart();
    void recordsOfARunWithoutBrokerGoWithTheNextRun();
    void statusGoesOfflineWhenKilled();
    void overTls();
    void credentials_data();
    void credentials();

private:
    SimulatedReader m_reader;
    std::unique_ptr<QTemporaryDir> m_state;
};

// A failure or skip here keeps the whole class from running, so the tests need not look for the
// programs again.
void TestMqttBroker::initTestCase()
{
    if (const QString missing = missingProgram({QStringLiteral("mosquitto"), QStringLiteral("mosquitto_sub"),
                                                QStringLiteral("mosquitto_passwd"), QStringLiteral("openssl")});
        !missing.isEmpty()) {
        if (underCi())
            QFAIL(qPrintable(missing + QStringLiteral(" is not installed (scripts/install-deps.sh site-test)")));
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed (scripts/install-deps.sh site-test brings it)")));
    }
    QVERIFY2(m_reader.listen(), qPrintable(m_reader.errorString()));
}

// Replacing the pointer deletes the previous folder, so messages left waiting by one test, as with
// a wrong password, cannot be sent by the next.
void TestMqttBroker::init()
{
    // Each test has a state folder, so a spool of its own.
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid());
}

void TestMqttBroker::everyRecordOnceAcrossABrokerRestart_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("awaySeconds");
    QTest::addColumn<int>("runSeconds");
    QTest::addColumn<int>("atLeast");  // records of the run, a good part of them while the broker was away
    // More than 100 records in 15 s needs a round every 150 ms on average; more than 40 in 7 s
    // needs one every 175 ms. With --interval 50 that leaves room for a slow machine.
    QTest::newRow("plain MQTT, the broker away for 10 s") << false << 10 << 15 << 100;
    QTest::newRow("MQTT over TLS, the broker away for 3 s") << true << 3 << 7 << 40;
}

// Stops the broker in the middle of a run, starts it again, and compares what a lasting subscriber
// got with what q7265-send wrote to its standard output. That output is the reference for count,
// order and times.
void TestMqttBroker::everyRecordOnceAcrossABrokerRestart()
{
    QFETCH(bool, tls);
    QFETCH(int, awaySeconds);
    QFETCH(int, runSeconds);
    QFETCH(int, atLeast);
    TestCertificates certificates;
    QStringList connection;  // what the subscriber needs
    QStringList sendTls;     // and q7265-send
    QString brokerTls;
    // The broker shows a server certificate and both clients check it against the same CA; neither
    // client gives a certificate of its own in this test.
    if (tls) {
        QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
        brokerTls = QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                        .arg(certificates.path(QStringLiteral("trusted-ca.crt")),
                             certificates.path(QStringLiteral("server.crt")),
                             certificates.path(QStringLiteral("server.key")));
        connection = {QStringLiteral("--cafile"), certificates.path(QStringLiteral("trusted-ca.crt"))};
        sendTls = {QStringLiteral("--ca"), certificates.path(QStringLiteral("trusted-ca.crt"))};
    }
    Broker broker;
    QVERIFY2(broker.start(brokerTls), qPrintable(broker.errorString()));
    // A subscriber's session outlives it and the broker's restart, as a
    // site's consumer of records would have it.
    const QStringList session{QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("s27-consumer")};
    auto subscriber = std::make_unique<Subscriber>();
    // The lasting session and the subscription's QoS 1 work together: the broker queues messages
    // for this client id while no subscriber is connected.
    QVERIFY(subscriber->start(broker.port(), QStringLiteral("site/#"), connection, session));

    SendProcess send;
    QStringList arguments = sendArguments(m_reader, broker.port(),
                                          QStringList{QStringLiteral("--duration"), QString::number(runSeconds),
                                                      QStringLiteral("--interval"), QStringLiteral("50"),
                                                      QStringLiteral("--mqtt-linger"), QStringLiteral("15"),
                                                      QStringLiteral("--json"), request}
                                              + sendTls);
    if (tls)
        arguments.replaceInStrings(QStringLiteral("mqtt://"), QStringLiteral("mqtts://"));
    send.start(arguments, m_state->path());
    // Ten records first, so that the broker goes away from a connection that has been working and
    // not from one still being made.
    QVERIFY(waitUntil([&] { return subscriber->records(QStringLiteral("/record")).size() >= 10; }, 5000));

    QList<Subscriber::Message> before = subscriber->messages();
    subscriber->stop();
    // The stop must be a clean one: the consumer's session and its queued messages survive through
    // the persistence file the broker writes when it ends.
    QVERIFY(broker.stop());
    QTest::qWait(awaySeconds * 1000);
    // No extra lines are given; Broker keeps the port and the TLS settings of its first start, so
    // the sender's URL still fits.
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    // A new process with the same client id takes up the old session, and is sent what the broker
    // queued for it.
    subscriber = std::make_unique<Subscriber>();
    QVERIFY(subscriber->start(broker.port(), QStringLiteral("site/#"), connection, session));

    // The longer run takes 15 s and may linger for another 15, so 40 s leaves about 10 to spare.
    QVERIFY2(send.waitForEnd(40000), qPrintable(send.err()));
    QCOMPARE(send.process().exitCode(), 0);
    QVERIFY2(send.err().contains(QStringLiteral("lost the MQTT broker")), qPrintable(send.err()));
    QVERIFY2(send.err().contains(QStringLiteral("is back")), qPrintable(send.err()));
    const QList<QJsonObject> written = send.outRecords();
    QVERIFY(written.size() > atLeast);

    // The subscriber drops a redelivery by its message id, and then has
    // each round exactly once, in the order they ran.
    const auto delivered = [&] {
        QList<QJsonObject> records;
        QSet<QString> ids;
        // The first subscriber's messages come before the second's, which keeps the order of
        // arrival across the restart.
        for (const QList<Subscriber::Message> &messages : {before, subscriber->messages()}) {
            for (const Subscriber::Message &message : messages) {
                if (!message.topic.endsWith(QStringLiteral("/record")))
                    continue;
                const QJsonObject record = QJsonDocument::fromJson(message.payload).object();
                const QString id = record.value(QStringLiteral("message_id")).toString();
                // QoS 1 allows a message to come twice. Ids a, b before the restart and b, c after
                // it give a, b, c, with b at its first place.
                if (!ids.contains(id)) {
                    ids.insert(id);
                    records.append(record);
                }
            }
        }
        return records;
    };
    // Waits for "at least", so that a surplus record fails in the exact comparison below and not
    // as a timeout here.
    QVERIFY2(waitUntil([&] { return delivered().size() >= written.size(); }, 15000),
             qPrintable(QStringLiteral("%1 of %2 records arrived").arg(delivered().size()).arg(written.size())));
    const QList<QJsonObject> records = delivered();
    QCOMPARE(records.size(), written.size());
    // Rounds count from 1, so index 0 must hold round 1. The number shows a gap or a swap; the
    // time ties the record to the line written for the same round.
    for (qsizetype i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].value(QStringLiteral("round")).toInt(), int(i + 1));
        QCOMPARE(records[i].value(QStringLiteral("time")), written[i].value(QStringLiteral("time")));
    }
    QVERIFY(waitUntil([&] { return !subscriber->records(QStringLiteral("/summary")).isEmpty(); }, 5000));
    const QJsonObject summary = subscriber->records(QStringLiteral("/summary")).constLast();
    // The summary's own count must agree as well: requests made while the broker was away are part
    // of it.
    QCOMPARE(summary.value(QStringLiteral("summaries")).toArray().first().toObject().value(QStringLiteral("requests")).toInt(),
             written.size());
    // Nothing left behind.
    QDir spool(m_state->path() + QStringLiteral("/q7265/spool"));
    // The spool's folder name is not fixed here, so the folders found are looked through. Only
    // *.msg counts as a waiting message; a lock file would not.
    for (const QString &folder : spool.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QCOMPARE(QDir(spool.filePath(folder)).entryList({QStringLiteral("*.msg")}, QDir::Files), QStringList());
}

// Runs q7265-send twice with the same arguments and state folder, first with nothing listening on
// the port and then with a broker there. The second run has to send the first one's messages
// before its own.
void TestMqttBroker::recordsOfARunWithoutBrokerGoWithTheNextRun()
{
    Broker broker;
    // The broker's port, with no broker on it yet.
    const QStringList run{QStringLiteral("--repeat"), QStringLiteral("5"), QStringLiteral("--mqtt-linger"),
                          QStringLiteral("0.5"), QStringLiteral("--json"), request};
    SendProcess first;
    // Chosen before any broker exists, because both runs must name the same target.
    const quint16 port = freeLoopbackPort();
    QStringList arguments = sendArguments(m_reader, port, run);
    first.start(arguments, m_state->path());
    QVERIFY(first.waitForEnd(15000));
    QCOMPARE(first.process().exitCode(), 0);
    // Five records and the run's summary make six. Being without a broker is no failure of the
    // run, hence the exit code 0 above.
    QVERIFY2(first.err().contains(QStringLiteral("6 records wait in the spool")), qPrintable(first.err()));

    QTemporaryDir brokerHome;
    // A Broker picks a port of its own at its first start, while the arguments already name this
    // one; so mosquitto is configured and started by hand.
    QFile config(brokerHome.filePath(QStringLiteral("mosquitto.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nuser %2\n")
                     .arg(QString::number(port), qEnvironmentVariable("USER", QStringLiteral("root")))
                     .toUtf8());
    config.close();
    QProcess mosquitto;
    mosquitto.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config.fileName()});
    QVERIFY(mosquitto.waitForStarted());
    Subscriber subscriber;
    // A started process need not listen yet, so connections are tried until one is accepted.
    QVERIFY(waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }, 10000));
    // Subscribed before the second run starts, so that the subscriber is there when the spool is
    // emptied.
    QVERIFY(subscriber.start(port, QStringLiteral("site/#")));

    SendProcess second;
    second.start(arguments, m_state->path());
    QVERIFY(second.waitForEnd(15000));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY(waitUntil([&] { return subscriber.records(QStringLiteral("/record")).size() >= 10; }, 5000));
    const QList<QJsonObject> records = subscriber.records(QStringLiteral("/record"));
    QCOMPARE(records.size(), 10);
    // Five records of each run, the older ones first. Comparing the times in this order catches
    // both a lost record and a new one sent ahead of the spool.
    const QList<QJsonObject> expected = first.outRecords() + second.outRecords();
    for (qsizetype i = 0; i < records.size(); ++i)
        QCOMPARE(records[i].value(QStringLiteral("time")), expected[i].value(QStringLiteral("time")));
    // Both runs' summaries went, the first one's first.
    const QList<QJsonObject> summaries = subscriber.records(QStringLiteral("/summary"));
    QCOMPARE(summaries.size(), 2);
    mosquitto.terminate();
    mosquitto.waitForFinished(5000);
}

// Checks the Last Will: a process ended by SIGKILL cannot send a status itself, so the "offline"
// has to come from the broker once the connection breaks.
void TestMqttBroker::statusGoesOfflineWhenKilled()
{
    Broker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    Subscriber subscriber;
    QVERIFY(subscriber.start(broker.port(), QStringLiteral("site/bench1/status")));
    SendProcess send;
    // A duration of 60 s keeps the run going well past the waits below, so that the kill, and not
    // a normal end with its own "offline", is what the test sees.
    send.start(sendArguments(m_reader, broker.port(),
                             {QStringLiteral("--duration"), QStringLiteral("60"), QStringLiteral("--interval"),
                              QStringLiteral("100"), request}),
               m_state->path());
    const auto statuses = [&] {
        QStringList said;
        for (const Subscriber::Message &message : subscriber.messages())
            said.append(QString::fromUtf8(message.payload));
        return said;
    };
    // The whole list is compared: a second status before the kill would make the test fail.
    QVERIFY(waitUntil([&] { return statuses() == QStringList{QStringLiteral("online")}; }, 5000));
    ::kill(pid_t(send.process().processId()), SIGKILL);
    QVERIFY(send.waitForEnd(5000));
    // Waits for the number of messages and compares the contents afterwards, so that a wrong
    // second status is shown as a difference.
    QVERIFY2(waitUntil([&] { return statuses().size() == 2; }, 5000), qPrintable(statuses().join(u' ')));
    QCOMPARE(statuses(), (QStringList{QStringLiteral("online"), QStringLiteral("offline")}));
    // And it stays so for whoever subscribes later.
    Subscriber later;
    // The sender is gone, so what a new subscriber receives must be the message the broker
    // retained: the will has to be retained just as "online" was.
    QVERIFY(later.start(broker.port(), QStringLiteral("site/bench1/status")));
    QVERIFY(waitUntil([&] { return !later.messages().isEmpty(); }, 5000));
    QCOMPARE(later.messages().constFirst().payload, QByteArray("offline"));
}

void TestMqttBroker::overTls()
{
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    Broker broker;
    // With require_certificate the broker turns away a client that shows no certificate, so
    // records can arrive only if the sender uses --cert and --key as well as --ca.
    QVERIFY2(broker.start(QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\nrequire_certificate true\n")
                              .arg(certificates.path(QStringLiteral("trusted-ca.crt")),
                                   certificates.path(QStringLiteral("server.crt")),
                                   certificates.path(QStringLiteral("server.key")))),
             qPrintable(broker.errorString()));
    // The Mosquitto tools name the CA option --cafile, where q7265-send has --ca. The subscriber
    // needs a client certificate too, and so does the probe sent by Subscriber::start().
    const QStringList tls{QStringLiteral("--cafile"), certificates.path(QStringLiteral("trusted-ca.crt")),
                          QStringLiteral("--cert"), certificates.path(QStringLiteral("client.crt")),
                          QStringLiteral("--key"), certificates.path(QStringLiteral("client.key"))};
    Subscriber subscriber;
    QVERIFY(subscriber.start(broker.port(), QStringLiteral("site/#"), tls));
    SendProcess send;
    send.start({QStringLiteral("--port"), m_reader.portName(), QStringLiteral("--mqtt"),
                QStringLiteral("mqtts://127.0.0.1:%1/site").arg(broker.port()), QStringLiteral("--station"),
                QStringLiteral("bench1"), QStringLiteral("--ca"), certificates.path(QStringLiteral("trusted-ca.crt")),
                QStringLiteral("--cert"), certificates.path(QStringLiteral("client.crt")), QStringLiteral("--key"),
                certificates.path(QStringLiteral("client.key")), QStringLiteral("--repeat"), QStringLiteral("3"), request},
               m_state->path());
    QVERIFY(send.waitForEnd(15000));
    QVERIFY2(send.process().exitCode() == 0, qPrintable(send.err()));
    // Exactly three, one for each of the --repeat 3 rounds. On a timeout the subscriber's own
    // error output is shown.
    QVERIFY2(waitUntil([&] { return subscriber.records(QStringLiteral("/record")).size() == 3; }, 5000),
             qPrintable(subscriber.errors()));
    QVERIFY(waitUntil([&] { return !subscriber.records(QStringLiteral("/summary")).isEmpty(); }, 5000));
}

void TestMqttBroker::credentials_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("errors");
    // An empty error text is an expectation too: a run that goes well must print nothing at all to
    // standard error.
    QTest::newRow("the right password: the records go") << "s3cret" << 0 << 2 << QString();
    // Two records and the summary make the three that wait. PORT and SPOOL stand for values known
    // only when the test runs; credentials() fills them in.
    QTest::newRow("a wrong password: one clear line, nothing sent, the records kept")
        << "wrong" << 2 << 0
        << QStringLiteral("q7265-send: the MQTT broker 127.0.0.1:PORT refused the connection: Connection Refused: not "
                          "authorised.; records wait in SPOOL\nq7265-send: 3 records wait in the spool SPOOL for the next run\n");
}

// Runs the sender against a broker that demands a password, and checks the exit code, the complete
// error output and the number of records that arrived.
void TestMqttBroker::credentials()
{
    QFETCH(QString, password);
    QFETCH(int, exitCode);
    QFETCH(int, records);
    QFETCH(QString, errors);
    Broker broker;
    QTemporaryDir files;
    QFile passwords(files.filePath(QStringLiteral("passwords")));
    // Without its -c option mosquitto_passwd changes an existing file, so an empty one is made
    // first.
    QVERIFY(passwords.open(QIODevice::WriteOnly));
    passwords.close();
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {QStringLiteral("-b"), passwords.fileName(), QStringLiteral("bench"), QStringLiteral("s3cret")}),
             0);
    // Because these lines mention allow_anonymous, Broker::start() does not add its own
    // "allow_anonymous true", which would undo the test.
    QVERIFY2(broker.start(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords.fileName())),
             qPrintable(broker.errorString()));
    QFile credentials(files.filePath(QStringLiteral("credentials")));
    QVERIFY(credentials.open(QIODevice::WriteOnly));
    // The name, then the password. The final line end gives a third, empty piece when the file is
    // split, which readMqttCredentials() ignores.
    credentials.write("bench\n" + password.toUtf8() + "\n");
    credentials.close();
    Subscriber subscriber;
    // The subscriber logs in with the right password in both rows, so that finding no records says
    // something about the sender and not about the subscriber.
    QVERIFY(subscriber.start(broker.port(), QStringLiteral("site/#"),
                             {QStringLiteral("-u"), QStringLiteral("bench"), QStringLiteral("-P"), QStringLiteral("s3cret")}));
    SendProcess send;
    send.start(sendArguments(m_reader, broker.port(),
                             {QStringLiteral("--mqtt-credentials"), credentials.fileName(), QStringLiteral("--repeat"),
                              QStringLiteral("2"), request}),
               m_state->path());
    QVERIFY(send.waitForEnd(15000));
    QCOMPARE(send.process().exitCode(), exitCode);
    // Both rounds are written to standard output in either row: a refusal by the broker does not
    // stop the requests to the reader.
    QCOMPARE(send.out().count(u'\n'), 2);
    // The state folder is new and had one run, so the first folder found is that run's spool;
    // value(0) gives an empty string instead of failing when there is none.
    const QString spool = QDir(m_state->path() + QStringLiteral("/q7265/spool")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    // Compared as a whole, so that a repeated or additional line fails the test.
    QCOMPARE(send.err(), QString(errors).replace(QStringLiteral("PORT"), QString::number(broker.port()))
                             .replace(QStringLiteral("SPOOL"), m_state->path() + QStringLiteral("/q7265/spool/") + spool));
    QVERIFY(waitUntil([&] { return subscriber.records(QStringLiteral("/record")).size() >= records; }, 5000));
    // An exact count after the wait for "at least": with the right password it would show a
    // doubled record, with the wrong one any record at all.
    QCOMPARE(subscriber.records(QStringLiteral("/record")).size(), records);
}

QTEST_MAIN(TestMqttBroker)
#include "tst_mqttbroker.moc"
