/*
 * Checks the way from request text to a finished frame, and the writing of bytes as hex. A frame
 * is the start byte 01, the request's bytes and two check bytes: the XOR of everything before
 * them, then its complement. A refusal holds no frame, only a text that names the fault. The last
 * test ties the two ways in together: text with separators must be checked like its bare digits,
 * or refused with the fault that reading it alone gives.
 */
#include "hextext.h"
#include "lrc.h"
#include "request.h"

#include <QTest>

// Lets a test column hold this type. The macro specialises a Qt template, so it stands outside
// every namespace and ahead of the first use.
Q_DECLARE_METATYPE(RequestCheck)

namespace {

// The hex is the whole frame, start byte and check bytes included. fromHex skips characters that
// are not hex digits, so a slip in a row changes the expected frame without a warning.
RequestCheck accepted(const char *frameHex)
{
    return {RequestFrame{QByteArray::fromHex(frameHex)}, {}};
}

// Whole checks are compared, so the prefix has to match to the letter as well.
RequestCheck refused(const char *why)
{
    return {std::nullopt, QStringLiteral("Invalid request - ") + QString::fromLatin1(why)};
}

}

class HexTextTest : public QObject
{
    Q_OBJECT

private slots:
    void byteToHex_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("hex");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("5 is padded") << 5 << "05";
        QTest::newRow("10 is upper case") << 10 << "0A";
        QTest::newRow("171") << 171 << "AB";
        QTest::newRow("255") << 255 << "FF";
    }

    void byteToHex()
    {
        QFETCH(int, byte);
        QFETCH(QString, hex);
        QCOMPARE(HexText::fromByte(byte), hex);
    }

    // Bytes come in as raw chars; a signed char must still read as 0-255,
    // and a separator stands only between two bytes.
    void fromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("spaced");
        QTest::newRow("no bytes, no separator") << QByteArray() << "" << "";
        QTest::newRow("one byte, no separator") << QByteArray("\x0a", 1) << "0A" << "0A";
        QTest::newRow("default frame") << QByteArray::fromHex("0108000301404BB4") << "0108000301404BB4"
                                       << "01 08 00 03 01 40 4B B4";
        QTest::newRow("bytes above 7F are not negative") << QByteArray::fromHex("80FF7F") << "80FF7F" << "80 FF 7F";
        // The length is given because an array made from the literal alone would end at its first
        // zero and be empty.
        QTest::newRow("zero bytes inside") << QByteArray("\0\0\x01", 3) << "000001" << "00 00 01";
    }

    void fromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, plain);
        QFETCH(QString, spaced);
        QCOMPARE(HexText::fromBytes(bytes), plain);
        QCOMPARE(HexText::fromBytes(bytes, u' '), spaced);
        // Turns 80 FF 7F into 80:FF:7F, so that the separator is seen to be the one asked for and
        // not a fixed space.
        QCOMPARE(HexText::fromBytes(bytes, u':'), QString(spaced).replace(u' ', u':'));
    }

    // The longest request leaves 2 characters for 01 and 4 for the check bytes, and gives up 1
    // more to stay even: 32767 - 7 = 32760 digits, or 16380 bytes.
    void checkRequest_data()
    {
        // The frame text "01" + request + LRC may be at most 32767 characters.
        constexpr qsizetype longestRequest = Lrc::maxInput - 2 - 4 - 1;

        QTest::addColumn<QString>("request");
        QTest::addColumn<RequestCheck>("check");
        // The XOR of 01 08 00 03 01 40 is 4B, and B4 is its complement.
        QTest::newRow("default request") << "0800030140" << accepted("0108000301404BB4");
        QTest::newRow("data bytes travel too") << "0A000301401234" << accepted("010A0003014012346F90");
        QTest::newRow("lower case taken as upper") << "0a00030140" << accepted("010A0003014049B6");
        QTest::newRow("empty request sends start byte and LRC") << "" << accepted("0101FE");
        // Zero bytes do not change the XOR, so the check bytes are 01 FE, as for the empty
        // request.
        QTest::newRow("longest request")
            << QString(longestRequest, u'0') << accepted("01" + QByteArray(longestRequest, '0') + "01FE");
        QTest::newRow("space is a bad character") << "08 00" << refused("bad character at position 3");
        QTest::newRow("first bad character is named") << "0G0." << refused("bad character at position 2");
        QTest::newRow("bad character beats odd length") << "080G0" << refused("bad character at position 4");
        QTest::newRow("non-ASCII character") << QString::fromUtf8("08\u00e90") << refused("bad character at position 3");
        QTest::newRow("odd number of digits") << "080" << refused("odd number of digits");
        // Two digits more, not one, keep the count even, so length is the only fault: 2 + 32762 +
        // 4 = 32768 characters, one above the limit.
        QTest::newRow("one past the longest") << QString(longestRequest + 2, u'0') << refused("too long");
        QTest::newRow("too long beats bad character") << QString(longestRequest + 2, u'G') << refused("too long");
    }

    void checkRequest()
    {
        QFETCH(QString, request);
        QFETCH(RequestCheck, check);
        QCOMPARE(::checkRequest(request), check);
    }

    // Separators stand between byte pairs, never inside one; the position
    // given is the character at fault.
    void outsideText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("error");
        QTest::newRow("separators between pairs") << "08 00:03-01,40" << "0800030140" << "";
        QTest::newRow("0x before pairs, lower case") << "0x08 0X0a" << "080A" << "";
        QTest::newRow("non-breaking space and tab between pairs") << u"08\u00a000\t03"_qs << "080003" << "";
        QTest::newRow("space inside a pair") << "8 0 3 1 40" << "" << "separator inside a byte pair at position 2";
        QTest::newRow("every pair split") << "1 2 3 4" << "" << "separator inside a byte pair at position 2";
        QTest::newRow("comma inside a pair") << "8, 0, 3" << "" << "separator inside a byte pair at position 2";
        // 12 and 34 were complete pairs, yet no digits are expected: a fault leaves the result
        // empty.
        QTest::newRow("odd run between separators") << "12 345 6" << "" << "separator inside a byte pair at position 7";
        QTest::newRow("odd last run is left for the digit count") << "08 0" << "080" << "";
        QTest::newRow("odd last digit is upper-cased too") << "08 b" << "08B" << "";
        // Nothing is left but an empty request, which is accepted, so this text makes the frame 01
        // 01 FE.
        QTest::newRow("separators alone") << u"- : 0x  "_qs << "" << "";
        QTest::newRow("bad character") << "08 0G" << "" << "bad character at position 5";
        QTest::newRow("two lines are never one request") << "0800030140\r0800030140" << "" << "line end at position 11";
    }

    void outsideText()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QFETCH(QString, error);
        const OutsideText read = readOutsideText(text);
        QCOMPARE(read.digits, digits);
        QCOMPARE(read.fault ? read.fault->message() : QString(), error);
        // The same text goes through in one step here. A fault must come out in the same words
        // behind the prefix, and an even run of digits must give what the bare digits give: 08
        // 00:03-01,40 and 0800030140 make one and the same frame.
        const RequestCheck check = ::checkRequest(text, RequestForm::Outside);
        if (!error.isEmpty())
            QCOMPARE(check, refused(qPrintable(error)));
        else if (digits.size() % 2 == 0)
            QCOMPARE(check, ::checkRequest(digits));
    }
};

QTEST_APPLESS_MAIN(HexTextTest)
#include "tst_hextext.moc"
