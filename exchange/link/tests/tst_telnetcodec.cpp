/*
 * Checks the telnet layer that carries a serial line over the network, by comparing bytes and
 * commands with literal hex and never opening a socket. The decoder tests feed a stream into
 * Telnet::Decoder whole and cut up, and compare the data and commands that come out. The client
 * tests drive ComPortClient, which escapes outgoing data, opens the link with its options and line
 * settings, answers the relay's offers and tracks the acknowledgements. Decoder and client both
 * carry state from call to call, so each test makes its own and feeds it in stream order.
 */
#include "comportclient.h"
#include "telnetcodec.h"

#include <QTest>

using Telnet::Command;
using Kind = Telnet::Command::Kind;
using Commands = QList<Telnet::Command>;

// QTest columns store their values in QVariant, which needs the type known to the meta-object
// system. Declaring Command is enough for the Commands column too, since Qt registers a QList of a
// declared type by itself.
Q_DECLARE_METATYPE(Telnet::Command)
Q_DECLARE_METATYPE(ComPortSettings)

namespace Telnet {

// A failed comparison names the command rather than its bytes.
inline char *toString(const Command &command)
{
    // Indexed by the enumerator's value, so the order must follow the declaration of Kind, and a
    // new kind needs its own entry or the index runs past the end.
    static const char *const kinds[] = {"WILL", "WONT", "DO", "DONT", "SB", "other"};
    // QTest frees the returned array with delete[], so it must come from QTest::toString. QCOMPARE
    // finds this overload by argument-dependent lookup, which works because it stands in Command's
    // own namespace.
    return QTest::toString(QStringLiteral("%1 %2 [%3]")
                               .arg(QLatin1String(kinds[int(command.kind)]))
                               .arg(command.code)
                               .arg(QLatin1String(command.payload.toHex(' '))));
}

}

namespace {

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, so the spaces in the literals only group
    // the bytes.
    return QByteArray::fromHex(text);
}

// The expected form of a subnegotiation: the payload starts after the option byte, is already
// undoubled, and leaves out the IAC SB and IAC SE around it.
Command sub(quint8 option, const char *payloadHex)
{
    return {Kind::Subnegotiation, option, hex(payloadHex)};
}

struct Decoded {
    QByteArray data;
    // Held as a QList, like the column it is compared with, so QCOMPARE can report the first
    // command that differs.
    Commands commands;
};

// The stream cut wherever `cuts` says, each piece fed in its own call.
Decoded decodeInPieces(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    // One decoder and one Output serve all the pieces: a half-read command has to survive in the
    // decoder between calls, and each call has to add to the output, not replace it.
    Telnet::Decoder decoder;
    Telnet::Decoder::Output out;
    qsizetype from = 0;
    // Cuts are offsets from the start of the stream, not piece lengths. They must rise and stay
    // within the stream, or sliced() is called out of range.
    for (qsizetype cut : cuts) {
        decoder.decode(QByteArrayView(stream).sliced(from, cut - from), out);
        from = cut;
    }
    // The rest after the last cut. With no cuts this is the whole stream, and with a cut at the
    // very end it is an empty view, which the decoder must accept.
    decoder.decode(QByteArrayView(stream).sliced(from), out);
    return {out.data, Commands(out.commands.begin(), out.commands.end())};
}

// What ser2net sends as soon as a telnet client connects.
const QByteArray relayOpening = hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c");

// Five commands for option 0x2c (44), with codes 1 to 5: 0x2580 is 9600 baud, then 8 data bits, no
// parity, 1 stop bit and no flow control. The baud rate command is 10 bytes long and the others 7,
// so sliced(10) elsewhere drops just the baud rate.
const QByteArray defaultSettings = hex("fffa2c 01 00002580 fff0"
                                       "fffa2c 02 08 fff0"
                                       "fffa2c 03 01 fff0"
                                       "fffa2c 04 01 fff0"
                                       "fffa2c 05 01 fff0");

}

class TelnetCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void decode_data()
    {
        // The stream is raw network bytes, and the other two columns are what must come out of it.
        // Data and commands are compared apart, so a row does not say how they interleave.
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Commands>("commands");

        QTest::newRow("plain data passes") << hex("010900030140004ab5") << hex("010900030140004ab5") << Commands{};
        QTest::newRow("doubled FF is one data byte") << hex("01ffff02") << hex("01ff02") << Commands{};
        QTest::newRow("two doubled FF in a row") << hex("ffffffff") << hex("ffff") << Commands{};
        QTest::newRow("negotiation between data")
            << hex("01fffd2c02") << hex("0102") << Commands{{Kind::Do, 44, {}}};
        QTest::newRow("each verb")
            << hex("fffb00fffc01fffd03fffe2c") << QByteArray()
            << Commands{{Kind::Will, 0, {}}, {Kind::Wont, 1, {}}, {Kind::Do, 3, {}}, {Kind::Dont, 44, {}}};
        // After a verb the next byte is the option whatever its value, so this FF must not be
        // taken for the start of a command or half of a doubled FF. Only 01 is left as data.
        QTest::newRow("option FF is an option, not data")
            << hex("fffbff01") << hex("01") << Commands{{Kind::Will, 0xff, {}}};
        QTest::newRow("NOP and go ahead taken out")
            << hex("01fff102fff903") << hex("010203")
            << Commands{{Kind::Other, Telnet::nop, {}}, {Kind::Other, 249, {}}};
        QTest::newRow("subnegotiation")
            << hex("fffa2c6500002580fff0") << QByteArray() << Commands{sub(44, "6500002580")};
        // Payload bytes follow the same doubling rule as data: 65 00 FF FF 01 80 arrives as 65 00
        // FF 01 80, and the first FF does not end the payload.
        QTest::newRow("doubled FF inside a subnegotiation is undoubled")
            << hex("fffa2c6500ffff0180fff0") << QByteArray() << Commands{sub(44, "6500ff0180")};
        QTest::newRow("empty subnegotiation") << hex("fffa2cfff0") << QByteArray() << Commands{sub(44, "")};
        QTest::newRow("data bytes around a subnegotiation")
            << hex("01fffa2c6b00fff0ffff") << hex("01ff") << Commands{sub(44, "6b00")};
        // Inside a payload, FF followed by neither FF nor SE closes the subnegotiation, and the
        // byte after it counts as a command. Here 01 01 is delivered, FB 03 is read as WILL 3, and
        // 02 is data again.
        QTest::newRow("subnegotiation without SE ends at the next command")
            << hex("fffa2c0101fffb0302") << hex("02") << Commands{sub(44, "0101"), {Kind::Will, 3, {}}};
        QTest::newRow("subnegotiation cut off by a NOP")
            << hex("fffa2c01fff102") << hex("02") << Commands{sub(44, "01"), {Kind::Other, Telnet::nop, {}}};
        QTest::newRow("SE outside a subnegotiation is a command")
            << hex("01fff002") << hex("0102") << Commands{{Kind::Other, Telnet::se, {}}};
        // Both FF and 41 leave the data, and the unknown byte is reported as an Other command with
        // its own value as the code.
        QTest::newRow("stray IAC before a byte no command has is taken out with it")
            << hex("01ff4102") << hex("0102") << Commands{{Kind::Other, 0x41, {}}};
        // Data ahead of the open subnegotiation is delivered at once. The payload appears nowhere,
        // neither as data nor as a command, until something ends it.
        QTest::newRow("unfinished subnegotiation holds everything back")
            << hex("01fffa2c0102") << hex("01") << Commands{};
        QTest::newRow("unfinished IAC holds back") << hex("01ff") << hex("01") << Commands{};
        QTest::newRow("ser2net's opening") << relayOpening << QByteArray()
            << Commands{{Kind::Will, 3, {}}, {Kind::Do, 3, {}}, {Kind::Will, 1, {}}, {Kind::Dont, 1, {}},
                        {Kind::Do, 0, {}}, {Kind::Will, 0, {}}, {Kind::Do, 44, {}}};
        // first(6) keeps two whole three-byte negotiations, WILL 3 and DO 3, so the text starts
        // right after a finished command.
        QTest::newRow("error text after the opening")
            << relayOpening.first(6) + "Port already in use\r\n" << QByteArray("Port already in use\r\n")
            << Commands{{Kind::Will, 3, {}}, {Kind::Do, 3, {}}};
    }

    // Every cut into two pieces, and one byte at a time, gives what one
    // call gives: nothing depends on where the network splits the stream.
    void decode()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, data);
        QFETCH(Commands, commands);

        // The uncut stream is compared first with QCOMPARE, which prints the difference. The loop
        // below only tells at which cut the result changed.
        const Decoded whole = decodeInPieces(stream, {});
        QCOMPARE(whole.data, data);
        QCOMPARE(whole.commands, commands);

        QList<qsizetype> everyByte;
        // Runs from 0 up to and including the size, so an empty first piece and an empty last
        // piece are tried as well.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            const Decoded split = decodeInPieces(stream, {cut});
            QVERIFY2(split.data == data && split.commands == commands, qPrintable(QString::number(cut)));
            everyByte.append(cut);
        }
        const Decoded bytewise = decodeInPieces(stream, everyByte);
        QCOMPARE(bytewise.data, data);
        QCOMPARE(bytewise.commands, commands);
    }

    // A relay that opens a subnegotiation and keeps sending must not make
    // the decoder hold on to all of it; its data after IAC SE still comes.
    void overlongSubnegotiationIsCapped()
    {
        // The filler is not FF, so no byte is undoubled and the payload's length on the wire
        // equals its length when decoded.
        const QByteArray payload(Telnet::Decoder::maxPayload + 500, 'x');
        const auto out = Telnet::Decoder().decode(hex("fffa2c") + payload + hex("fff001"));
        QCOMPARE(out.data, hex("01"));
        QCOMPARE(out.commands.size(), size_t(1));
        // The first maxPayload bytes are kept and the 500 after them dropped. The command is still
        // delivered, and the decoder still has to notice IAC SE in order to pass 01 as data.
        QCOMPARE(out.commands.front().payload, payload.first(Telnet::Decoder::maxPayload));
    }

    void escape_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no FF passes") << hex("0108000301404bb4") << hex("0108000301404bb4");
        QTest::newRow("FF alone is doubled") << hex("ff") << hex("ffff");
        QTest::newRow("FF in an LRC is doubled") << hex("01090003014000ff4ab5") << hex("01090003014000ffff4ab5");
        // F0 to FE mean commands only after an FF, so escaping them would change the data.
        QTest::newRow("command bytes other than FF pass") << hex("f0fafbfcfdfe") << hex("f0fafbfcfdfe");
    }

    void escape()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, escaped);
        QCOMPARE(ComPortClient::encode(data), escaped);
    }

    void everyByteValueSurvivesEncodeAndDecode()
    {
        // Each value stands right before and right after an FF. For FB that is FB FF FB, which
        // would decode as a WILL if the FF were not doubled. For FF it is three in a row, sent as
        // six.
        QByteArray data;
        for (int value = 0; value < 256; ++value)
            data.append(char(value)).append(char(0xff)).append(char(value));
        const auto out = Telnet::Decoder().decode(ComPortClient::encode(data));
        QCOMPARE(out.data, data);
        QVERIFY(out.commands.empty());
    }

    void settingsBytes_data()
    {
        QTest::addColumn<ComPortSettings>("settings");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("the reader's line: 9600 8N1, no flow control") << ComPortSettings{} << defaultSettings;
        // The fields follow the command codes: baud rate, data bits, parity, stop bits, flow
        // control. 1200 is 0x04b0, sent as four bytes with the highest first.
        QTest::newRow("each field in its own command, baud rate in network order")
            << ComPortSettings{1200, 7, 3, 2, 3}
            << hex("fffa2c 01 000004b0 fff0 fffa2c 02 07 fff0 fffa2c 03 03 fff0"
                   "fffa2c 04 02 fff0 fffa2c 05 03 fff0");
        // The value 00 01 FF FF goes out as 00 01 FF FF FF FF. Otherwise the relay would take an
        // FF for the start of a command.
        QTest::newRow("FF in a value is doubled")
            << ComPortSettings{0x0001ffff, 8, 1, 1, 1}
            << hex("fffa2c 01 0001ffffffff fff0") + defaultSettings.sliced(10);
    }

    void settingsBytes()
    {
        QFETCH(ComPortSettings, settings);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ComPortClient::settingsBytes(settings), bytes);
    }

    void openingAsksForTheLinkThenSetsTheLine()
    {
        ComPortClient client;
        // WILL for 0, 3 and 44, then DO for 0 and 3. The settings follow in the same bytes,
        // without waiting for the relay to agree to option 44.
        QCOMPARE(client.opening(), hex("fffb00 fffb03 fffb2c fffd00 fffd03") + defaultSettings);
    }

    void negotiation_data()
    {
        QTest::addColumn<bool>("openingFirst");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("replies");
        // What opening() returns once the relay has already spoken. It is compared only in rows
        // where openingFirst is false, and left empty in the others.
        QTest::addColumn<QByteArray>("laterOpening");
        QTest::addColumn<QList<int>>("localOn");
        QTest::addColumn<QList<int>>("remoteOn");

        // Option 44 belongs to the local side alone: the client says WILL 44 and the relay answers
        // DO 44. Options 0 and 3 run both ways.
        const QList<int> localLink{0, 3, 44};
        const QList<int> remoteLink{0, 3};
        // What ser2net sent after our opening: DO SGA once more, the modem
        // state, then an acknowledgement of each setting.
        const QByteArray relayAfterOpening = relayOpening + hex("fffd03 fffa2c6b00fff0 fffa2c6500002580fff0"
                                                                "fffa2c6608fff0 fffa2c6701fff0");

        // The offers for 0, 3 and 44 answer our own requests, so a reply to them would be one too
        // many. WILL 1 is the only unasked offer and gets DONT 1, while DONT 1 confirms what is
        // already off.
        QTest::newRow("ser2net's opening after ours: only its echo is refused")
            << true << relayAfterOpening << hex("fffe01") << QByteArray() << localLink << remoteLink;
        // Each wanted offer gets its agreement, and the second DO 3 gets nothing because 3 is
        // already on. All five requests are settled by then, so opening() has only the settings
        // left to send.
        QTest::newRow("ser2net's opening before ours: each offer answered once, opening only sets the line")
            << false << relayOpening + hex("fffd03")
            << hex("fffd03 fffb03 fffe01 fffb00 fffd00 fffb2c") << defaultSettings << localLink << remoteLink;
        QTest::newRow("options nobody wants are refused")
            << true << hex("fffd18 fffb1f fffd01") << hex("fffc18 fffe1f fffc01") << QByteArray()
            << QList<int>{} << QList<int>{};
        QTest::newRow("a refusal of our request is not answered")
            << true << hex("fffe2c fffc00") << QByteArray() << QByteArray() << QList<int>{} << QList<int>{};
        // The first WONT 0 changes the state and is answered with DONT 0, the second changes
        // nothing and stays unanswered. The local side of option 0 is untouched and remains on.
        QTest::newRow("an agreed option turned off is acknowledged once")
            << true << relayOpening + hex("fffc00 fffc00 fffe2c") << hex("fffe01 fffe00 fffc2c") << QByteArray()
            << QList<int>{0, 3} << QList<int>{3};
        // The client has to remember a refusal for each option and side. 1000 offers of WILL 24
        // bring one DONT 24, and 1000 of DO 24 one WONT 24, so a repeating relay cannot draw
        // endless replies.
        QTest::newRow("an unwanted option offered again and again is refused once")
            << true << hex("fffb18").repeated(1000) + hex("fffd18").repeated(1000) << hex("fffe18 fffc18")
            << QByteArray() << QList<int>{} << QList<int>{};
        // Unlike a refused offer, an option that was on and went off is answered afresh when
        // offered again. The later opening leaves out DO 3, as the relay's side of 3 is on by
        // then.
        QTest::newRow("an option turned off can be offered again")
            << false << hex("fffb03 fffc03 fffb03") << hex("fffd03 fffe03 fffd03")
            << hex("fffb00 fffb03 fffb2c fffd00") + defaultSettings << QList<int>{} << QList<int>{3};
    }

    // Fed one byte at a time, so that no answer depends on where the
    // stream was cut.
    void negotiation()
    {
        QFETCH(bool, openingFirst);
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, replies);
        QFETCH(QByteArray, laterOpening);
        QFETCH(QList<int>, localOn);
        QFETCH(QList<int>, remoteOn);

        ComPortClient client;
        if (openingFirst)
            client.opening();
        QByteArray sent;
        for (char byte : received) {
            const auto out = client.decode(QByteArrayView(&byte, 1));
            // Every received row is made of commands only, so a byte showing up as data means part
            // of a command leaked through.
            QVERIFY(out.data.isEmpty());
            sent += out.replies;
        }
        QCOMPARE(sent.toHex(' '), replies.toHex(' '));
        if (!openingFirst)
            QCOMPARE(client.opening().toHex(' '), laterOpening.toHex(' '));
        // All the options the rows mention, wanted or not. An option counts as on only once both
        // ends agreed: requests from opening() still waiting for an answer read as off.
        for (int option : {0, 1, 3, 24, 31, 44}) {
            QVERIFY2(client.localEnabled(quint8(option)) == localOn.contains(option), qPrintable(QString::number(option)));
            QVERIFY2(client.remoteEnabled(quint8(option)) == remoteOn.contains(option), qPrintable(QString::number(option)));
        }
    }

    // Each SET-* is answered with the value the relay applied (its code plus
    // 100): what it kept, or that it said nothing, is one line.
    void acknowledgements_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("trouble");  // empty: none

        // These bytes are the relay's DO 44, its agreement to the WILL 44 sent by opening().
        const QByteArray willComPort = hex("fffd2c");
        // Codes 0x65 to 0x69 are the sent codes 1 to 5 plus 100. The first answer is 10 bytes and
        // the others 7, and the rows below cut by those lengths.
        const QByteArray applied = hex("fffa2c6500002580fff0 fffa2c6608fff0 fffa2c6701fff0 fffa2c6801fff0"
                                       "fffa2c6901fff0");
        QTest::newRow("every setting applied as sent") << willComPort + applied << true << QString();
        QTest::newRow("the relay kept its own baud rate")
            << willComPort + hex("fffa2c65000004b0fff0") + applied.sliced(10) << true
            << QStringLiteral("the server kept 1200 baud, not 9600");
        QTest::newRow("several kept, in one line")
            << willComPort + hex("fffa2c65000004b0fff0 fffa2c6607fff0 fffa2c6703fff0 fffa2c6802fff0 fffa2c6903fff0")
            << true
            << QStringLiteral("the server kept 1200 baud, not 9600; 7 data bits, not 8; even parity, not no parity; "
                              "2 stop bits, not 1 stop bit; hardware flow control, not no flow control");
        // 24 bytes are the answers for baud rate, data bits and parity (10 + 7 + 7). Stop bits and
        // flow control stay open, so the settings do not count as answered.
        QTest::newRow("acknowledgements missing") << willComPort + applied.first(24) << false
                                                  << QStringLiteral("the server did not confirm the line settings");
        QTest::newRow("nothing but the option agreed")
            << willComPort << false << QStringLiteral("the server did not confirm the line settings");
        // 31 bytes leave out only the flow control answer. Code 0x69 then comes with the value
        // 0x0b, which is none of the flow control settings and must not close that question.
        QTest::newRow("an answer about RTS is not the flow control's")
            << willComPort + applied.first(31) + hex("fffa2c690bfff0") << false
            << QStringLiteral("the server did not confirm the line settings");
        // A refusal counts as answered, so that a caller waiting for the settings stops waiting.
        // The trouble line tells it apart from success.
        QTest::newRow("Com Port Control refused: nothing more will come")
            << hex("fffe2c") << true << QStringLiteral("the server refused Com Port Control: the line settings are its own");
    }

    void acknowledgements()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, answered);
        QFETCH(QString, trouble);

        ComPortClient client;
        client.opening();
        // Sending the opening alone must set neither flag: both depend on what the relay sends.
        QVERIFY(!client.heardTelnet());
        QVERIFY(!client.settingsAnswered());
        for (char byte : received)
            client.decode(QByteArrayView(&byte, 1));
        QVERIFY(client.heardTelnet());
        QCOMPARE(client.settingsAnswered(), answered);
        QCOMPARE(client.settingsTrouble().value_or(QString()), trouble);
    }

    void dataComesThroughTheClient()
    {
        ComPortClient client;
        client.opening();
        const auto out = client.decode(relayOpening + hex("01090003014000ffff4ab5"));
        QCOMPARE(out.data, hex("01090003014000ff4ab5"));
        QCOMPARE(out.replies, hex("fffe01"));
        // Commands the client has dealt with itself are still handed on: all seven from the
        // relay's opening, though just one needed a reply.
        QCOMPARE(out.commands.size(), size_t(7));
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TelnetCodecTest)
#include "tst_telnetcodec.moc"
