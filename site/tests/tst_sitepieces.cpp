// The pieces of the site outputs on their own: the broker's URL, topic
// levels, the credentials file, the spool on disk, the health figures, the
// metrics address, and the URLs of ports advertised by mDNS.

#include "advertisedports.h"
#include "healthmetrics.h"
#include "metricsserver.h"
#include "mqtttarget.h"
#include "recordspool.h"
#include "serialports.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Checks the parts behind the site outputs by calling them directly, with no reader, broker or
// scraper involved. Parsers and name conversions are driven by tables in which an empty optional
// stands for refused input. The spool tests work on real files in temporary folders, and one of
// them starts this same program a second time, which is why main is written out by hand. The
// health figures are fed with made-up exchange records and link states, and the resulting text is
// then searched line by line.
Q_DECLARE_METATYPE(std::optional<MqttTarget>)
Q_DECLARE_METATYPE(std::optional<MetricsServer::Address>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds a record as the health figures take it. The time is fixed so that the last-success figure
// can be compared exactly, and a null verdict stands for an exchange without expect lines.
QJsonObject exchangeRecord(const QString &port, const QString &kind, double ms, const QJsonValue &verdict = QJsonValue::Null,
                           int dropped = 0)
{
    return {{QStringLiteral("time"), QStringLiteral("2026-12-25T10:00:00.250Z")},
            {QStringLiteral("port"), port},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("ms"), ms},
            {QStringLiteral("dropped"), dropped},
            {QStringLiteral("verdict"), verdict}};
}

// The lines of the figures that start with `name{` and hold `labels`.
QStringList linesOf(const QByteArray &text, const QString &name, const QString &labels)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(text).split(u'\n')) {
        // The brace after the name keeps longer names with the same start out, and also the HELP
        // and TYPE lines, which start with a hash. The labels are matched as plain text, so they
        // must be given in the order in which they are written.
        if (line.startsWith(name + u'{') && line.contains(labels))
            lines.append(line);
    }
    return lines;
}

}

class TestSitePieces : public QObject
{
    Q_OBJECT

private slots:
    void mqttTarget_data();
    void mqttTarget();
    void topicLevels_data();
    void topicLevels();
    void credentials_data();
    void credentials();
    void spoolKeepsOrderAcrossRuns();
    void spoolIsBounded();
    void spoolIsHeldByOneProcess();
    void spoolDropsAFileCutShort();
    void healthFigures();
    void healthFiguresEscapeNames();
    void metricsAddress_data();
    void metricsAddress();
    void stackUrls_data();
    void stackUrls();
    void advertisedPortEntry();
};

void TestSitePieces::mqttTarget_data()
{
    QTest::addColumn<QString>("url");
    // A test column needs a type known to Qt's meta-type system, hence the declarations at the top
    // for the optional types.
    QTest::addColumn<std::optional<MqttTarget>>("target");
    // Without a port in the URL the scheme decides: 1883 for mqtt, 8883 for mqtts.
    QTest::newRow("plain, default port") << "mqtt://broker.plant/site"
                                         << std::optional(MqttTarget{false, "broker.plant", 1883, "site"});
    QTest::newRow("TLS, default port") << "mqtts://broker.plant/site" << std::optional(MqttTarget{true, "broker.plant", 8883, "site"});
    QTest::newRow("a port and a prefix of several levels")
        << "mqtt://10.0.0.5:1884/plant1/line2" << std::optional(MqttTarget{false, "10.0.0.5", 1884, "plant1/line2"});
    // The brackets only separate the address from the port in the URL; the host is kept without
    // them.
    QTest::newRow("an IPv6 address") << "mqtt://[::1]:1883/site" << std::optional(MqttTarget{false, "::1", 1883, "site"});
    QTest::newRow("another scheme") << "http://broker/site" << std::optional<MqttTarget>();
    QTest::newRow("no prefix") << "mqtt://broker" << std::optional<MqttTarget>();
    // The slash at the end would make a second, empty topic level after "site".
    QTest::newRow("an empty level") << "mqtt://broker/site/" << std::optional<MqttTarget>();
    // MQTT allows + and # only in subscriptions, so a prefix that is published to cannot hold
    // them.
    QTest::newRow("a wild card in the prefix") << "mqtt://broker/site/+" << std::optional<MqttTarget>();
    QTest::newRow("a password in the URL") << "mqtt://user:pw@broker/site" << std::optional<MqttTarget>();
}

void TestSitePieces::mqttTarget()
{
    QFETCH(QString, url);
    QFETCH(std::optional<MqttTarget>, target);
    const MqttTargetCheck check = parseMqttTarget(url);
    QCOMPARE(check.target, target);
    // Exactly one of the two is set: a target comes without an error, and a refusal always has a
    // text to show.
    QCOMPARE(check.error.isEmpty(), bool(target));
}

void TestSitePieces::topicLevels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("level");
    QTest::newRow("a device loses /dev/") << "/dev/ttyUSB0" << "ttyUSB0";
    // Only the leading /dev/ is cut. The other slashes become %2F, because a slash would split the
    // name over several topic levels.
    QTest::newRow("a device further down") << "/dev/serial/by-id/usb-1" << "serial%2Fby-id%2Fusb-1";
    QTest::newRow("a network port") << "rfc2217://rack-pi:7000" << "rfc2217:%2F%2Frack-pi:7000";
    // The percent sign is escaped as well, so that a name which already holds "%2B" cannot end up
    // the same as one with a plus sign.
    QTest::newRow("wild cards and the escape itself") << "a+b#c%d" << "a%2Bb%23c%25d";
    QTest::newRow("a plain name") << "bench1" << "bench1";
}

void TestSitePieces::topicLevels()
{
    QFETCH(QString, name);
    QFETCH(QString, level);
    QCOMPARE(topicLevel(name), level);
}

void TestSitePieces::credentials_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<MqttCredentials>>("credentials");
    // The first line is the name and the second the password; the line end after the password is
    // not part of it.
    QTest::newRow("name and password") << QByteArray("bench\ns3cret\n") << std::optional(MqttCredentials{"bench", "s3cret"});
    // Spaces belong to the password, and the last line counts without a line end.
    QTest::newRow("a password with spaces, no final line end")
        << QByteArray("bench\nmy pass word") << std::optional(MqttCredentials{"bench", "my pass word"});
    QTest::newRow("the name alone") << QByteArray("bench") << std::optional<MqttCredentials>();
    // An empty first line is refused, not passed over: the second line does not move up to become
    // the name.
    QTest::newRow("no name") << QByteArray("\ns3cret\n") << std::optional<MqttCredentials>();
}

void TestSitePieces::credentials()
{
    QFETCH(QByteArray, content);
    QFETCH(std::optional<MqttCredentials>, credentials);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("credentials")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(readMqttCredentials(file.fileName()).credentials, credentials);
    // A file that cannot be opened gives no credentials, like one with bad content.
    QVERIFY(!readMqttCredentials(dir.filePath(QStringLiteral("missing"))).credentials);
}

void TestSitePieces::spoolKeepsOrderAcrossRuns()
{
    QTemporaryDir dir;
    // Neither of the two folder levels exists yet, so opening the spool has to create both.
    const QString folder = dir.filePath(QStringLiteral("state/spool"));
    {
        // The block ends the first spool before the second opens the same folder. What the second
        // one knows can then only have come from disk.
        RecordSpool spool;
        QCOMPARE(spool.open(folder, 10), std::nullopt);
        // Messages are numbered from 1 in the order of appending, and the number is what remove
        // and after take.
        QCOMPARE(spool.append(QStringLiteral("site/a/record"), "one", false), std::optional<quint64>(1));
        QCOMPARE(spool.append(QStringLiteral("site/a/record"), "two", false), std::optional<quint64>(2));
        // The line break inside the payload checks that the stored form does not end a message at
        // its first line; it has to come back whole below.
        QCOMPARE(spool.append(QStringLiteral("site/summary"), "three\nlines", true), std::optional<quint64>(3));
        // Acknowledged: gone, from memory and from disk.
        spool.remove(1);
        QCOMPARE(spool.size(), 2);
    }
    RecordSpool again;
    QCOMPARE(again.open(folder, 10), std::nullopt);
    QCOMPARE(again.size(), 2);
    // Gives the first message with a number above the one passed. Message 1 was removed, so
    // after(0) finds 2, after(2) finds 3 and after(3) finds nothing. The number, topic, payload
    // and flag all have to survive the restart.
    QCOMPARE(again.after(0), std::optional(RecordSpool::Message{2, "site/a/record", "two", false}));
    QCOMPARE(again.after(2), std::optional(RecordSpool::Message{3, "site/summary", "three\nlines", true}));
    QCOMPARE(again.after(3), std::nullopt);
    // New messages come after what was left.
    QCOMPARE(again.append(QStringLiteral("site/a/record"), "four", false), std::optional<quint64>(4));
}

void TestSitePieces::spoolIsBounded()
{
    QTemporaryDir dir;
    RecordSpool spool;
    // Room for two messages only.
    QCOMPARE(spool.open(dir.path(), 2), std::nullopt);
    QVERIFY(spool.append(QStringLiteral("t"), "1", false));
    QVERIFY(spool.append(QStringLiteral("t"), "2", false));
    QVERIFY(spool.isFull());
    // A refused message uses up no number: the next one accepted gets 3, not 4.
    QCOMPARE(spool.append(QStringLiteral("t"), "3", false), std::nullopt);
    spool.remove(1);
    QCOMPARE(spool.append(QStringLiteral("t"), "3", false), std::optional<quint64>(3));
    // Each waiting message is one .msg file, so the folder has to agree with the bound as well: 2
    // and 3 are there, and 1 is gone.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.msg")}, QDir::Files).size(), 2);
}

void TestSitePieces::spoolIsHeldByOneProcess()
{
    QTemporaryDir dir;
    // The first spool stays open for the rest of the test, since its lock has to be held while the
    // child tries.
    RecordSpool first;
    QCOMPARE(first.open(dir.path(), 10), std::nullopt);
    // The lock holds against another process; a child that tries says
    // whose it is.
    QProcess other;
    // The child is this same test program. The extra argument makes main open the spool and print
    // the result instead of running the tests.
    other.setProgram(QCoreApplication::applicationFilePath());
    other.setArguments({QStringLiteral("-child-spool"), dir.path()});
    other.start();
    QVERIFY(other.waitForFinished(10000));
    const QString said = QString::fromLocal8Bit(other.readAllStandardOutput());
    // The message has to name the process that holds the lock, which is this one and not the
    // child.
    QVERIFY2(said.contains(QStringLiteral("is in use by process %1").arg(QCoreApplication::applicationPid())), qPrintable(said));
}

void TestSitePieces::spoolDropsAFileCutShort()
{
    QTemporaryDir dir;
    // A message file still under its temporary name, as an interrupted write would leave it, with
    // the text broken off inside the topic.
    QFile part(dir.filePath(QStringLiteral("0000000000000007.msg.part")));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write("- site/a/rec");
    part.close();
    RecordSpool spool;
    QCOMPARE(spool.open(dir.path(), 10), std::nullopt);
    QVERIFY(spool.isEmpty());
    // Opening must delete the leftover as well as ignore it.
    QVERIFY(!part.exists());
}

void TestSitePieces::healthFigures()
{
    // Both ports are named at the start, but only the first is given records, so the second shows
    // what a port without exchanges looks like.
    HealthMetrics metrics({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("socket://rack:4001")});
    const QString usb = QStringLiteral("port=\"/dev/ttyUSB0\"");
    metrics.take(exchangeRecord(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("reply"), 17.9));
    // A reply can still fail its expect lines. It counts as a reply by kind and as a failure by
    // verdict, and its 3 dropped bytes are the whole of that total.
    metrics.take(exchangeRecord(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("reply"), 0.8, QStringLiteral("fail"), 3));
    // No verdict is given, so the kind decides: a timeout counts as a failure. With the reply
    // before it that makes two failures, against one pass from the first record.
    metrics.take(exchangeRecord(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("timeout"), 5000.2));
    // A note is not an exchange. It has no duration, and the counts below stay at the three
    // records before it.
    metrics.take({{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB0")}, {QStringLiteral("kind"), QStringLiteral("note")}});
    // The link opens twice, and the first opening is no reconnect, so the reconnect figure comes
    // to 1.
    for (const auto state : {ReaderExchange::LinkState::Opening, ReaderExchange::LinkState::Open,
                             ReaderExchange::LinkState::Failed, ReaderExchange::LinkState::Opening,
                             ReaderExchange::LinkState::Open})
        metrics.linkState(QStringLiteral("/dev/ttyUSB0"), state);
    const QByteArray text = metrics.text();
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchanges_total"), usb + QStringLiteral(",kind=\"reply\"")),
             QStringList{QStringLiteral("q7265_exchanges_total{port=\"/dev/ttyUSB0\",kind=\"reply\"} 2")});
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchanges_total"), usb + QStringLiteral(",kind=\"timeout\"")).value(0).back(), u'1');
    // The other port is there before its first exchange, every count 0.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchanges_total"), QStringLiteral("rack:4001")).size(), 8);
    // An exchange with expect lines passes by them; one without, by a status-00 reply.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_verdicts_total"), usb),
             (QStringList{QStringLiteral("q7265_verdicts_total{port=\"/dev/ttyUSB0\",verdict=\"pass\"} 1"),
                          QStringLiteral("q7265_verdicts_total{port=\"/dev/ttyUSB0\",verdict=\"fail\"} 2")}));
    // Buckets count every exchange at or under their bound.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchange_duration_seconds_bucket"), usb + QStringLiteral(",le=\"0.001\"")),
             QStringList{QStringLiteral("q7265_exchange_duration_seconds_bucket{port=\"/dev/ttyUSB0\",le=\"0.001\"} 1")});
    // The bounds are in seconds and the records in milliseconds: 17.9 ms and 0.8 ms are both under
    // 0.025 s, which makes 2.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchange_duration_seconds_bucket"), usb + QStringLiteral(",le=\"0.025\"")).value(0).back(), u'2');
    // 5000.2 ms is 5.0002 s, just over the bound, so the timeout is not counted here and the
    // bucket stays at 2.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchange_duration_seconds_bucket"), usb + QStringLiteral(",le=\"5\"")).value(0).back(), u'2');
    // The last bucket has no upper bound and holds all three exchanges.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_exchange_duration_seconds_bucket"), usb + QStringLiteral(",le=\"+Inf\"")).value(0).back(), u'3');
    QCOMPARE(linesOf(text, QStringLiteral("q7265_dropped_bytes_total"), usb),
             QStringList{QStringLiteral("q7265_dropped_bytes_total{port=\"/dev/ttyUSB0\"} 3")});
    QCOMPARE(linesOf(text, QStringLiteral("q7265_reconnects_total"), usb),
             QStringList{QStringLiteral("q7265_reconnects_total{port=\"/dev/ttyUSB0\"} 1")});
    QCOMPARE(linesOf(text, QStringLiteral("q7265_link_state"), usb + QStringLiteral(",state=\"open\"")).value(0).back(), u'1');
    // Each state has its own line, and only the latest one is 1. The failure in between leaves no
    // trace here, only in the reconnect count.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_link_state"), usb + QStringLiteral(",state=\"failed\"")).value(0).back(), u'0');
    // The time comes from the record and not from the clock, as Unix seconds with the 250 ms kept
    // as .25.
    QCOMPARE(linesOf(text, QStringLiteral("q7265_last_success_timestamp_seconds"), usb),
             QStringList{QStringLiteral("q7265_last_success_timestamp_seconds{port=\"/dev/ttyUSB0\"} 1798192800.25")});
    // A port that has never succeeded has no line at all. A 0 would read as a success in 1970,
    // whereas for the counts 0 is a true value.
    QVERIFY(linesOf(text, QStringLiteral("q7265_last_success_timestamp_seconds"), QStringLiteral("rack")).isEmpty());
}

void TestSitePieces::healthFiguresEscapeNames()
{
    // The name holds a backslash, two quotes and a line break. Each has to be escaped in the
    // label, as a raw quote would end the value and a raw line break would split the line.
    HealthMetrics metrics({QStringLiteral("C:\\odd \"port\"\nname")});
    QVERIFY(metrics.text().contains("q7265_reconnects_total{port=\"C:\\\\odd \\\"port\\\"\\nname\"} 0\n"));
}

void TestSitePieces::metricsAddress_data()
{
    using Address = MetricsServer::Address;
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Address>>("address");
    // With no address given the endpoint is reachable from this machine only; listening wider has
    // to be asked for, as in the next row.
    QTest::newRow("a port alone is on loopback") << "9107" << std::optional(Address{QHostAddress::LocalHost, 9107});
    QTest::newRow("an address and port") << "0.0.0.0:9107" << std::optional(Address{QHostAddress("0.0.0.0"), 9107});
    // The brackets mark where the address ends, since its own colons could not be told from the
    // one before the port.
    QTest::newRow("IPv6 in brackets") << "[::1]:9107" << std::optional(Address{QHostAddress("::1"), 9107});
    QTest::newRow("a host name is not an address") << "localhost:9107" << std::optional<Address>();
    // Ports end at 65535, so 70000 has to be refused and not cut down to 16 bits.
    QTest::newRow("a port out of range") << "70000" << std::optional<Address>();
}

void TestSitePieces::metricsAddress()
{
    QFETCH(QString, text);
    QFETCH(std::optional<MetricsServer::Address>, address);
    QCOMPARE(MetricsServer::readAddress(text), address);
}

void TestSitePieces::stackUrls_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("address");
    QTest::addColumn<std::optional<QString>>("url");
    // A stack is written with the outermost layer first and the transport last. The port 4001 is
    // the one passed to every row.
    QTest::newRow("raw TCP") << "tcp" << "10.0.0.2" << std::optional<QString>("socket://10.0.0.2:4001");
    QTest::newRow("telnet with RFC 2217") << "telnet(rfc2217),tcp" << "10.0.0.2" << std::optional<QString>("rfc2217://10.0.0.2:4001");
    QTest::newRow("raw inside TLS") << "ssl,tcp" << "10.0.0.2" << std::optional<QString>("tls://10.0.0.2:4001");
    // The certauth layer is accepted but changes nothing in the URL; telnet(rfc2217) and ssl
    // decide the scheme between them.
    QTest::newRow("RFC 2217 inside TLS, a client certificate asked for")
        << "telnet(rfc2217),certauth,ssl,tcp" << "10.0.0.2" << std::optional<QString>("rfc2217+tls://10.0.0.2:4001");
    // The comma inside the parentheses separates arguments, not layers, so the stack cannot simply
    // be split at every comma.
    QTest::newRow("telnet's arguments beside rfc2217") << "telnet(rfc2217,winsize=1000),tcp" << "10.0.0.2"
                                                       << std::optional<QString>("rfc2217://10.0.0.2:4001");
    // An IPv6 address gets brackets, or its last group would run into the port.
    QTest::newRow("an IPv6 address in brackets") << "tcp" << "fe80::1" << std::optional<QString>("socket://[fe80::1]:4001");
    // Plain telnet has no control of the line settings, so it is refused and not treated as raw
    // TCP.
    QTest::newRow("telnet without RFC 2217") << "telnet,tcp" << "10.0.0.2" << std::optional<QString>();
    QTest::newRow("UDP") << "udp" << "10.0.0.2" << std::optional<QString>();
    QTest::newRow("a gensio we do not know") << "mux,tcp" << "10.0.0.2" << std::optional<QString>();
    // A missing stack is not guessed to be raw TCP.
    QTest::newRow("no stack given") << "" << "10.0.0.2" << std::optional<QString>();
}

void TestSitePieces::stackUrls()
{
    QFETCH(QString, stack);
    QFETCH(QString, address);
    QFETCH(std::optional<QString>, url);
    QCOMPARE(urlForStack(stack, address, 4001), url);
}

void TestSitePieces::advertisedPortEntry()
{
    // The list of pairs stands for what the advertisement tells about the port; the entry below is
    // made up from it together with the name, host, address and port.
    AdvertisedPort usb{QStringLiteral("rack-3"), QStringLiteral("pi.local"), QStringLiteral("10.0.0.2"), 4001,
                       {{QStringLiteral("gensiostack"), QStringLiteral("tcp")},
                        {QStringLiteral("devicetype"), QStringLiteral("serialusb")},
                        {QStringLiteral("idVendor"), QStringLiteral("0403")},
                        {QStringLiteral("idProduct"), QStringLiteral("6001")},
                        {QStringLiteral("serial"), QStringLiteral("A12B")},
                        {QStringLiteral("manufacturer"), QStringLiteral("FTDI")}}};
    // The two USB numbers are joined into one field as "0403:6001", and the address, not the host
    // name, goes into the URL.
    QCOMPARE(portEntry(usb), (PortEntry{QStringLiteral("socket://10.0.0.2:4001"), QStringLiteral("rack-3 on pi.local (mDNS)"),
                                        QStringLiteral("0403:6001"), QStringLiteral("A12B"), QStringLiteral("FTDI")}));
    AdvertisedPort udp{QStringLiteral("rack-4"), QStringLiteral("pi.local"), QStringLiteral("10.0.0.2"), 4002,
                       {{QStringLiteral("gensiostack"), QStringLiteral("udp")}}};
    // A port with a stack that is not spoken is still listed, under its mDNS name instead of a
    // URL, and the description gives the reason.
    QCOMPARE(portEntry(udp).device, QStringLiteral("mdns://rack-4"));
    QCOMPARE(portEntry(udp).description,
             QStringLiteral("rack-4 on pi.local (mDNS): its stack udp is not one these programs speak"));
    const AdvertisedPorts found{{usb, udp}, std::nullopt};
    QCOMPARE(lookUpAdvertisedPort(QStringLiteral("mdns://rack-3"), found).url, std::optional<QString>("socket://10.0.0.2:4001"));
    // Being found is not enough: rack-4 is in the list, but its stack gives no URL, so the lookup
    // returns the reason in its error.
    QCOMPARE(lookUpAdvertisedPort(QStringLiteral("mdns://rack-4"), found).url, std::nullopt);
    QCOMPARE(lookUpAdvertisedPort(QStringLiteral("mdns://rack-4"), found).error,
             QStringLiteral("cannot open mdns://rack-4: its stack udp is not one these programs speak"));
}

int main(int argc, char *argv[])
{
    // The other process of spoolIsHeldByOneProcess.
    if (argc == 3 && qstrcmp(argv[1], "-child-spool") == 0) {
        // The child returns before Qt Test starts, which would not know the argument. It opens the
        // spool with the same folder and limit as the parent.
        QCoreApplication app(argc, argv);
        RecordSpool spool;
        const auto error = spool.open(QString::fromLocal8Bit(argv[2]), 10);
        // The parent judges by this text alone, so the exit code is 0 either way. If the lock did
        // not hold, "opened" would be printed and the parent's check would fail.
        std::fputs(qPrintable(error.value_or(QStringLiteral("opened"))), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestSitePieces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sitepieces.moc"
