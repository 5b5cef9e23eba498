// Port names as the user writes them: each network form taken or refused
// the same way wherever its fault lies, the part at fault named.

#include "portname.h"
#include "serverkind.h"

#include <QTest>

// Checks, table by table, what parsePortName() makes of a port name and what ServerKind makes of a
// server that is not what the name says. Qt Test runs each "_data" slot first, then calls the slot
// of the same name once for each row, which fetches its columns by name. A name that parses feeds
// the renaming table, where the corrected name is written from its host and port. The byte table
// needs no name at all. No state passes between rows.
class PortNameTest : public QObject
{
    Q_OBJECT

private slots:
    // A row is either taken (host, port, empty error) or refused (empty host, port 0, the whole
    // message). Messages are compared in full, so a change of their wording has to be made here as
    // well.
    void networkForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");   // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");

        QTest::newRow("raw") << "socket://127.0.0.1:47301" << "127.0.0.1" << 47301 << QString();
        QTest::newRow("a bare slash after the port") << "rfc2217://bench:7000/" << "bench" << 7000 << QString();
        // The brackets keep the colons of the address apart from the one before the port. The host
        // comes back without them: "[::1]:7443" gives "::1" and 7443.
        QTest::newRow("IPv6 in brackets") << "tls://[::1]:7443" << "::1" << 7443 << QString();
        QTest::newRow("IPv6 with an interface's zone") << "socket://[fe80::1%eth0]:4001" << "fe80::1%eth0" << 4001 << QString();
        QTest::newRow("IPv6 with IPv4 at its end") << "socket://[::ffff:192.0.2.7]:4001" << "::ffff:192.0.2.7" << 4001
                                                   << QString();
        QTest::newRow("IPv4 in brackets") << "socket://[192.0.2.7]:4001" << QString() << 0
                                          << "socket://[192.0.2.7]:4001: \"192.0.2.7\" is not an IPv6 address";
        QTest::newRow("too many groups in brackets") << "socket://[1:2:3:4:5:6:7:8:9]:4001" << QString() << 0
                                                     << "socket://[1:2:3:4:5:6:7:8:9]:4001: \"1:2:3:4:5:6:7:8:9\" is not an IPv6 address";
        QTest::newRow("a zone alone in brackets") << "socket://[%eth0]:4001" << QString() << 0
                                                  << "socket://[%eth0]:4001: \"%eth0\" is not an IPv6 address";
        // The options change neither host nor port, but they stay in the name's text, which is
        // compared with the input further down.
        QTest::newRow("pyserial's options are taken")
            << "rfc2217://bench:7000?ign_set_control&timeout=3" << "bench" << 7000 << QString();
        QTest::newRow("a path") << "socket://127.0.0.1:47301/x" << QString() << 0
                                << "socket://127.0.0.1:47301/x: a path (\"/x\") has no place in a port name";
        QTest::newRow("a path after IPv6") << "socket://[::1]:47301/dev/ttyS0" << QString() << 0
                                           << "socket://[::1]:47301/dev/ttyS0: a path (\"/dev/ttyS0\") has no place in a port name";
        // The message repeats the input with its space, hence the gap before the second colon.
        QTest::newRow("a space at the end") << "socket://127.0.0.1:47301 " << QString() << 0
                                            << "socket://127.0.0.1:47301 : white space after the name";
        QTest::newRow("a space at the start") << " socket://127.0.0.1:47301" << QString() << 0
                                              << " socket://127.0.0.1:47301: white space before the name";
        QTest::newRow("an empty query") << "socket://127.0.0.1:47301?" << QString() << 0
                                        << "socket://127.0.0.1:47301?: an empty option after \"?\"";
        QTest::newRow("an empty option between two") << "rfc2217://h:1?timeout=3&&logging=debug" << QString() << 0
                                                     << "rfc2217://h:1?timeout=3&&logging=debug: an empty option after \"?\"";
        QTest::newRow("an unknown option") << "socket://h:1?baud=9600" << QString() << 0
                                           << "socket://h:1?baud=9600: unknown option \"baud=9600\"";
        // The number is quoted as typed. Cut to 16 bits it would pass for a valid port, 70000 -
        // 65536 = 4464.
        QTest::newRow("a port out of range") << "socket://h:70000" << QString() << 0
                                             << "socket://h:70000: the port number must be 1-65535, not \"70000\"";
    }

    void networkForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, error);

        const PortNameCheck check = parsePortName(text);
        QCOMPARE(check.error, error);
        // An empty host in the row stands for a refusal, so a name must be there exactly when the
        // host is not empty.
        QCOMPARE(check.name.has_value(), !host.isEmpty());
        // A refused row ends here: there is no name to dereference, and its port 0 is only a
        // filler.
        if (!check.name)
            return;
        QCOMPARE(check.name->host, host);
        QCOMPARE(int(check.name->port), port);
        // The name keeps the text as the user typed it, a closing slash and options included.
        QCOMPARE(check.name->text, text);
    }

    // The scheme to use, written with the name's own host and port.
    void renamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("telnet");
        QTest::addColumn<QString>("tlsOnPlain");
        QTest::newRow("raw over IPv4") << "socket://10.0.0.7:4001" << "the server speaks telnet: use rfc2217://10.0.0.7:4001"
                                       << "the server speaks TLS: use tls://10.0.0.7:4001";
        // The host is held without brackets, so they must be put back: "fd00::7" and 4001 become
        // "[fd00::7]:4001". The TLS already in the name is kept, which turns "tls" into
        // "rfc2217+tls".
        QTest::newRow("raw inside TLS, IPv6") << "tls://[fd00::7]:4001" << "the server speaks telnet: use rfc2217+tls://[fd00::7]:4001"
                                              << "the server speaks TLS: use tls://[fd00::7]:4001";
        // Each function adds its one layer to the scheme and keeps the other. This name has telnet
        // already, so the telnet advice repeats it unchanged, while the TLS advice adds "+tls".
        QTest::newRow("telnet by name") << "rfc2217://rack-pi:7000" << "the server speaks telnet: use rfc2217://rack-pi:7000"
                                        << "the server speaks TLS: use rfc2217+tls://rack-pi:7000";
    }

    void renamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, telnet);
        QFETCH(QString, tlsOnPlain);
        // Dereferenced without a check, so each row's text must be a name that parses.
        const PortName name = *parsePortName(text).name;
        QCOMPARE(ServerKind::telnetOnRawPort(name), telnet);
        QCOMPARE(ServerKind::tlsOnPlainPort(name), tlsOnPlain);
    }

    // What the first bytes of a connection say of the server.
    void firstBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<bool>("tls");
        QTest::newRow("ser2net's telnet opening") << QByteArray::fromHex("fffb03fffd03") << true << false;
        QTest::newRow("sredird's DO COM-PORT") << QByteArray::fromHex("fffd2c") << true << false;
        QTest::newRow("a subnegotiation first") << QByteArray::fromHex("fffa2c6b00fff0") << true << false;
        QTest::newRow("a reader's reply") << QByteArray::fromHex("010900030140004ab5") << false << false;
        // Telnet sends a data byte FF as FF FF, so a leading FF proves nothing until the second
        // byte is known.
        QTest::newRow("a doubled FF of data is no command") << QByteArray::fromHex("ffff01") << false << false;
        QTest::newRow("one byte is not enough") << QByteArray::fromHex("ff") << false << false;
        QTest::newRow("a TLS alert") << QByteArray::fromHex("150303000202") << false << true;
        // Three bytes are enough to tell: the record type and the two version bytes.
        QTest::newRow("a TLS handshake record") << QByteArray::fromHex("160301") << false << true;
        // Differs from the alert above in the third byte, so the type and the first version byte
        // alone must not be taken for TLS.
        QTest::newRow("a version no TLS has") << QByteArray::fromHex("150309") << false << false;
    }

    // Both questions are put to each row, so a telnet opening must also be denied as TLS, and the
    // other way round.
    void firstBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, telnet);
        QFETCH(bool, tls);
        QCOMPARE(ServerKind::looksLikeTelnet(bytes), telnet);
        QCOMPARE(ServerKind::looksLikeTls(bytes), tls);
    }
};

// No application object is made: the tests work on strings and bytes and need no event loop.
QTEST_APPLESS_MAIN(PortNameTest)
#include "tst_portname.moc"
