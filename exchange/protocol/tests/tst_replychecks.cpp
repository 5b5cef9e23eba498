/*
 * Checks how a received reply is judged: split into fields, measured by its length field, and
 * turned into an outcome with its text. The judgement keeps a fixed order, check bytes first, then
 * device code, then status, and the first that fails decides. Only a reply that passes all three
 * is given back whole. Cut and empty replies run through the same calls, so a missing field has to
 * be told from a zero one.
 */
#include "frames.h"
#include "outcomeprint.h"
#include "reply.h"

#include <QTest>

Q_DECLARE_METATYPE(Reply::Fields)

namespace {

using Kind = ExchangeOutcome::Kind;

// Copies the text, so a pointer into a temporary may be passed as long as it lives through the
// call.
ExchangeOutcome shown(Kind kind, const char *text)
{
    return {kind, QString::fromLatin1(text)};
}

}

class ReplyChecksTest : public QObject
{
    Q_OBJECT

private slots:
    // What did not come reads as missing, never as a zero byte: a reply cut
    // after its device code has no status 00.
    void fields_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Reply::Fields>("fields");
        const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
        // In order: bytes that came, length field, device code, status, data, check bytes worked
        // out, check bytes received. Here 01 0B 00 03 01 40 00 AA BB gives the XOR 59 and its
        // complement A6.
        QTest::newRow("whole reply with data")
            << hex("010B0003014000AABB59A6")
            << Reply::Fields{11, 11, quint8(0x03), quint8(0x00), hex("AABB"), hex("59A6"), hex("59A6")};
        QTest::newRow("no data bytes")
            << hex("010900030140004AB5") << Reply::Fields{9, 9, quint8(0x03), quint8(0x00), {}, hex("4AB5"), hex("4AB5")};
        // The last two bytes are taken as check bytes even in a cut reply: 03 01 stand against 08
        // F7, worked out from 01 09 00. The fourth byte is read as the device code all the same.
        QTest::newRow("cut after the device code")
            << hex("0109000301") << Reply::Fields{5, 9, quint8(0x03), std::nullopt, {}, hex("08F7"), hex("0301")};
        // The XOR over no bytes is 00, and its complement is FF.
        QTest::newRow("two bytes: nothing before the LRC")
            << hex("0109") << Reply::Fields{2, 9, std::nullopt, std::nullopt, {}, hex("00FF"), hex("0109")};
        // The length byte has not come, so the length is 0. One byte cannot be split into content
        // and check bytes, but it still shows as what was received.
        QTest::newRow("one byte: no LRC at all")
            << hex("01") << Reply::Fields{1, 0, std::nullopt, std::nullopt, {}, std::nullopt, hex("01")};
    }

    void fields()
    {
        QFETCH(QByteArray, reply);
        QFETCH(Reply::Fields, fields);
        QCOMPARE(Reply::read(reply), fields);
    }

    void frameLength_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("length");
        QTest::newRow("low byte only") << "010A00" << 10;
        QTest::newRow("high byte adds 256") << "010A01" << 266;
        // The second byte is the low part, and only the lower half of the third byte adds to it:
        // 21 counts as 1, so 1 * 256 + 10 = 266.
        QTest::newRow("fifth character is not used") << "010A21" << 266;
        // 15 * 256 + 255 = 4095, the most these three hex digits can hold.
        QTest::newRow("largest length") << "01FFFF" << 4095;
        QTest::newRow("zero") << "010000" << 0;
        QTest::newRow("whole header") << "010900030140" << 9;
        QTest::newRow("a high byte that has not come counts 0") << "010A" << 10;
        QTest::newRow("start byte alone") << "01" << 0;
    }

    void frameLength()
    {
        QFETCH(QString, header);
        QFETCH(int, length);
        QCOMPARE(Reply::frameLength(QByteArray::fromHex(header.toLatin1())), length);
    }

    void statusMessage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // A message stops at the open bracket; the outcome rows below show the code and the
        // closing bracket added behind it, as in (2D).
        QTest::newRow("01") << "01" << " No Token Found (";
        QTest::newRow("03 has two spaces") << "03" << " Invalid Command  2 Value (";
        QTest::newRow("04 one space") << "04" << " Invalid RF Format (";
        QTest::newRow("33 two spaces before the bracket") << "33" << " Invalid RF Format  (";
        QTest::newRow("32 two spaces before the bracket") << "32" << " 14443 Handle S(WTXM) block (Not An Error Code)  (";
        QTest::newRow("20 is a status too") << "20" << " 14443 Success (";
        QTest::newRow("2D") << "2D" << " 14443 Token Has Insufficient Power (";
        QTest::newRow("unlisted code") << "0A" << " Unknown error (";
        // Codes are matched exactly, so a caller has to pass them in upper case.
        QTest::newRow("lower-case code is not matched") << "2d" << " Unknown error (";
        QTest::newRow("missing code") << "" << " Unknown error (";
    }

    void statusMessage()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QCOMPARE(Reply::statusMessage(code), message);
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::newRow("success shows the whole reply")
            << "010900030000000BF4" << shown(Kind::Reply, "010900030000000BF4");
        QTest::newRow("changed last byte") << "010900030000000BF5" << shown(Kind::BadChecksum, " Bad Checksum");
        QTest::newRow("device 04") << "010900040000000CF3" << shown(Kind::BadDevice, " Bad Device  - 04");
        // Only the last byte differs from the row above, F4 for F3. Both faults are present, and
        // the check bytes win.
        QTest::newRow("checksum is checked before device")
            << "010900040000000CF4" << shown(Kind::BadChecksum, " Bad Checksum");
        QTest::newRow("status 2D") << "0109000300002D26D9" << shown(Kind::Status, " 14443 Token Has Insufficient Power (2D)");
        QTest::newRow("status 20 is not success")
            << "010900030000202BD4" << shown(Kind::Status, " 14443 Success (20)");
        QTest::newRow("unlisted status") << "0109000300000A01FE" << shown(Kind::Status, " Unknown error (0A)");
        // The status is the seventh byte and this reply has six, so the brackets stay empty. Its
        // check bytes are right: 01 06 00 03 gives 04 FB.
        QTest::newRow("no status byte") << "0106000304FB" << shown(Kind::Status, " Unknown error ()");
        // 00 FF is the right check for no bytes at all, so this reply gets past the checksum and
        // fails on the missing device code.
        QTest::newRow("no device byte") << "00FF" << shown(Kind::BadDevice, " Bad Device  - ");
        QTest::newRow("empty reply") << "" << shown(Kind::BadChecksum, " Bad Checksum");
        QTest::newRow("two bytes that are no LRC") << "0102" << shown(Kind::BadChecksum, " Bad Checksum");
        // The LRC counts over at most 16383 bytes: a longer frame cannot
        // pass, even with the right check bytes.
        const QByteArray longest = TestFrames::withLrc(QByteArray::fromHex("01FF0F03000000") + QByteArray(16383 - 7, '\0'));
        // The 7 bytes written out and the zeros come to 16384 before the check bytes, one over the
        // limit.
        const QByteArray tooLong = TestFrames::withLrc(QByteArray::fromHex("01FF0F03000000") + QByteArray(16384 - 7, '\0'));
        // The length field says 4095 while 16385 bytes are handed over, and the reply still
        // passes: the outcome does not rest on the length field.
        QTest::newRow("the longest frame the LRC counts over")
            << QString::fromLatin1(longest.toHex()) << shown(Kind::Reply, longest.toHex().toUpper().constData());
        QTest::newRow("one byte more never passes") << QString::fromLatin1(tooLong.toHex()) << shown(Kind::BadChecksum, " Bad Checksum");
    }

    void outcome()
    {
        QFETCH(QString, reply);
        QFETCH(ExchangeOutcome, outcome);
        QCOMPARE(Reply::outcome(QByteArray::fromHex(reply.toLatin1())), outcome);
    }
};

QTEST_APPLESS_MAIN(ReplyChecksTest)
#include "tst_replychecks.moc"
