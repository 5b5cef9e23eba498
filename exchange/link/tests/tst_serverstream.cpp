// What the stream between a network link and its serial server makes of a
// connection's first bytes: the reader's bytes alone, the server's parting
// line, a server of another kind than the port name says.

#include "portname.h"
#include "serverkind.h"
#include "serverstream.h"

#include <QTest>

// Feeds ServerStream the bytes of a connection as a network link would and checks what comes out.
// begin() sets whether telnet is spoken and clears the stream; take() then splits each read into
// data and answers, while the stream remembers the opening bytes for its later verdicts. Those
// verdicts are asked for after the last read and cover all reads since begin(). Bytes to send go
// through encode(), which follows the same telnet setting, or wait in hold() until takeHeld()
// fetches them.
class ServerStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void firstBytes_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QByteArray>("data");       // the reader's bytes, all reads together
        QTest::addColumn<bool>("answered");         // telnet answers to send back
        QTest::addColumn<QString>("misnamed");      // empty: no mismatch
        QTest::addColumn<QString>("openingLine");   // empty: no line of text
        QTest::addColumn<bool>("heardNothing");

        const QByteArray reply = QByteArray::fromHex("010900030140004AB5");
        const QByteArray willComPort = QByteArray::fromHex("FFFB2C");
        const QByteArray tlsAlert = QByteArray::fromHex("15030300020228");
        // Used to build the expected messages with ServerKind, whose exact wording is checked in
        // the port name test.
        const PortName raw = *parsePortName(QStringLiteral("socket://bench:7000")).name;

        QTest::newRow("a raw reply passes as it is")
            << "socket://bench:7000" << QList<QByteArray>{reply} << reply << false << QString() << QString() << false;
        // The line counts twice: it passes as data with its CR LF, and is kept as the opening line
        // without them.
        QTest::newRow("a busy relay's line is its parting words")
            << "socket://bench:7000" << QList<QByteArray>{"Port already in use\r\n"}
            << QByteArray("Port already in use\r\n") << false << QString() << "Port already in use" << false;
        QTest::newRow("a line split across reads is one line")
            << "socket://bench:7000" << QList<QByteArray>{"Port already ", "in use\r\n"}
            << QByteArray("Port already in use\r\n") << false << QString() << "Port already in use" << false;
        // All 400 bytes pass as data, but the opening line stops at 256: 200 of "a" and 56 of "b".
        // It also shows that a line needs no line end to be reported.
        QTest::newRow("only the first 256 bytes are kept")
            << "socket://bench:7000" << QList<QByteArray>{QByteArray(200, 'a'), QByteArray(200, 'b')}
            << QByteArray(200, 'a') + QByteArray(200, 'b') << false << QString()
            << QString(QByteArray(200, 'a') + QByteArray(56, 'b')) << false;
        // On a raw port telnet bytes are neither removed nor answered; only the mismatch is
        // reported.
        QTest::newRow("telnet on a raw port")
            << "socket://bench:7000" << QList<QByteArray>{willComPort} << willComPort << false
            << ServerKind::telnetOnRawPort(raw) << QString() << false;
        QTest::newRow("TLS on a plain port")
            << "socket://bench:7000" << QList<QByteArray>{tlsAlert} << tlsAlert << false
            << ServerKind::tlsOnPlainPort(raw) << QString() << false;
        // The same bytes as in the row before, so it is the port name alone that decides whether
        // they are a mismatch.
        QTest::newRow("TLS records on a TLS port are no mismatch")
            << "tls://bench:7443" << QList<QByteArray>{tlsAlert} << tlsAlert << false << QString() << QString()
            << false;
        // One read holds both: the 3 telnet bytes are taken out and the 9 bytes of the reply
        // remain.
        QTest::newRow("telnet is taken out and answered on an RFC 2217 port")
            << "rfc2217://bench:7000" << QList<QByteArray>{willComPort + reply} << reply << true << QString()
            << QString() << false;
        // No data comes of it, yet something was heard: what counts is that bytes arrived, not
        // that any were the reader's.
        QTest::newRow("telnet alone is heard on an RFC 2217 port")
            << "rfc2217://bench:7000" << QList<QByteArray>{willComPort} << QByteArray() << true << QString()
            << QString() << false;
        QTest::newRow("nothing yet")
            << "rfc2217://bench:7000" << QList<QByteArray>{} << QByteArray() << false << QString() << QString()
            << true;
    }

    void firstBytes()
    {
        QFETCH(QString, port);
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QByteArray, data);
        QFETCH(bool, answered);
        QFETCH(QString, misnamed);
        QFETCH(QString, openingLine);
        QFETCH(bool, heardNothing);

        // Each row's port must parse, as the result is dereferenced unchecked.
        const PortName name = *parsePortName(port).name;
        ServerStream stream;
        stream.begin(name.kind == PortName::Kind::Rfc2217);
        QByteArray taken;
        QByteArray replies;
        for (const QByteArray &read : reads) {
            const ServerStream::Incoming in = stream.take(read);
            taken += in.data;
            replies += in.replies;
        }
        QCOMPARE(taken, data);
        // Only whether there is an answer is compared, not its bytes.
        QCOMPARE(!replies.isEmpty(), answered);
        // No value becomes an empty string here, which is how the rows write "no mismatch".
        QCOMPARE(stream.misnamedServer(name).value_or(QString()), misnamed);
        QCOMPARE(stream.openingLine().value_or(QString()), openingLine);
        QCOMPARE(stream.heardNothing(), heardNothing);
    }

    // A connection after another starts with nothing of the last one's.
    void aNewConnectionStartsClean()
    {
        // The first connection leaves something of each kind behind: telnet on, a line heard,
        // answers held. The second begin() must clear them all, the held bytes too, or they would
        // go to the wrong server.
        ServerStream stream;
        stream.begin(true);
        stream.take("busy\r\n");
        stream.hold("answers");
        stream.begin(false);
        QVERIFY(!stream.telnet());
        QVERIFY(stream.heardNothing());
        QVERIFY(!stream.openingLine());
        QCOMPARE(stream.takeHeld(), QByteArray());
    }

    // Held bytes are joined in the order they came, and fetching them empties the store, so
    // nothing is sent twice.
    void heldBytesGoOnce()
    {
        ServerStream stream;
        stream.begin(true);
        stream.hold("ab");
        stream.hold("cd");
        QCOMPARE(stream.takeHeld(), QByteArray("abcd"));
        QCOMPARE(stream.takeHeld(), QByteArray());
    }

    void encode_data()
    {
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("sent");

        const QByteArray withIac = QByteArray::fromHex("01FF02");
        QTest::newRow("raw: as it is") << false << withIac << withIac;
        // FF opens a command in telnet, so a single one in the data would be misread by the
        // server: 01 FF 02 has to go out as 01 FF FF 02.
        QTest::newRow("telnet: IAC doubled") << true << withIac << QByteArray::fromHex("01FFFF02");
    }

    void encode()
    {
        QFETCH(bool, telnet);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, sent);

        ServerStream stream;
        stream.begin(telnet);
        QCOMPARE(stream.encode(bytes), sent);
    }
};

// Needs no application object, as no socket or event loop is involved.
QTEST_APPLESS_MAIN(ServerStreamTest)
#include "tst_serverstream.moc"
