#include "mod2.h"
#include "request.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(RequestCheck)
Q_DECLARE_METATYPE(std::optional<qsizetype>)

namespace {

// What CalcLRC must leave in place when it fails.
const QString previousLrc = QStringLiteral("PREV");

RequestCheck accepted(const char *lrc, const char *frameHex)
{
    return {RequestFrame{QString::fromLatin1(lrc), QByteArray::fromHex(frameHex)}, {}};
}

RequestCheck refused(const char *why)
{
    return {std::nullopt, QStringLiteral("Invalid request - ") + QString::fromLatin1(why)};
}

}

class HexTextTest : public QObject
{
    Q_OBJECT

private slots:
    void digitValue_data()
    {
        QTest::addColumn<QChar>("character");
        QTest::addColumn<int>("value");
        QTest::newRow("digit 0") << QChar(u'0') << 0;
        QTest::newRow("digit 9") << QChar(u'9') << 9;
        QTest::newRow("letter A") << QChar(u'A') << 10;
        QTest::newRow("letter F") << QChar(u'F') << 15;
        QTest::newRow("lower-case a is outside the letter range") << QChar(u'a') << 49;
        QTest::newRow("full stop is negative") << QChar(u'.') << -2;
        QTest::newRow("colon follows 9") << QChar(u':') << 10;
        QTest::newRow("G is past the letter range") << QChar(u'G') << 23;
    }

    void digitValue()
    {
        QFETCH(QChar, character);
        QFETCH(int, value);
        QCOMPARE(Mod2::digitValue(character), value);
    }

    void pairByte_data()
    {
        QTest::addColumn<QString>("pair");
        QTest::addColumn<std::optional<int>>("byte");
        QTest::newRow("00") << "00" << std::optional<int>(0);
        QTest::newRow("FF") << "FF" << std::optional<int>(255);
        QTest::newRow("high digit first") << "1A" << std::optional<int>(0x1A);
        QTest::newRow("lower-case a as low digit gives 49") << "0a" << std::optional<int>(0x31);
        QTest::newRow("lower-case a as high digit fails") << "a0" << std::optional<int>();
        QTest::newRow("colon converts like A") << "1:" << std::optional<int>(0x1A);
        QTest::newRow("question mark converts like F") << "F?" << std::optional<int>(0xFF);
        QTest::newRow("full stop as high digit fails") << ".0" << std::optional<int>();
        QTest::newRow("full stop as low digit fails") << "0." << std::optional<int>();
        QTest::newRow("G as high digit overflows") << "G0" << std::optional<int>();
        QTest::newRow("sum past 255 fails") << "FG" << std::optional<int>();
    }

    void pairByte()
    {
        QFETCH(QString, pair);
        QFETCH(std::optional<int>, byte);
        QCOMPARE(Mod2::pairByte(pair[0], pair[1]), byte);
    }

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
        QCOMPARE(Mod2::byteToHex(byte), hex);
    }

    void calcLrc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lrc");
        QTest::newRow("empty text") << "" << "00FF";
        QTest::newRow("start byte alone") << "01" << "01FE";
        QTest::newRow("default request frame") << "010800030140" << "4BB4";
        QTest::newRow("lower-case a counts as 49") << "0a" << "31CE";
        QTest::newRow("colon counts as A") << "1:" << "1AE5";
        QTest::newRow("longest text counted") << QString(Mod2::maxLrcInput - 1, u'0') << "00FF";
        QTest::newRow("odd length fails") << "010" << previousLrc;
        QTest::newRow("full stop fails") << "01.0" << previousLrc;
        QTest::newRow("lower-case high digit fails") << "a0" << previousLrc;
        QTest::newRow("one past the longest fails") << QString(Mod2::maxLrcInput + 1, u'0') << previousLrc;
    }

    void calcLrc()
    {
        QFETCH(QString, text);
        QFETCH(QString, lrc);
        QString result = previousLrc;
        Mod2::CalcLRC(text, result);
        QCOMPARE(result, lrc);
    }

    void checkRequest_data()
    {
        // The frame text "01" + request + LRC may be at most 32767 characters.
        constexpr qsizetype longestRequest = Mod2::maxLrcInput - 2 - 4 - 1;

        QTest::addColumn<QString>("request");
        QTest::addColumn<RequestCheck>("check");
        QTest::newRow("default request") << "0800030140" << accepted("4BB4", "0108000301404BB4");
        QTest::newRow("data bytes travel too") << "0A000301401234" << accepted("6F90", "010A0003014012346F90");
        QTest::newRow("lower case taken as upper") << "0a00030140" << accepted("49B6", "010A0003014049B6");
        QTest::newRow("empty request sends start byte and LRC") << "" << accepted("01FE", "0101FE");
        QTest::newRow("longest request")
            << QString(longestRequest, u'0') << accepted("01FE", "01" + QByteArray(longestRequest, '0') + "01FE");
        QTest::newRow("space is a bad character") << "08 00" << refused("bad character at position 3");
        QTest::newRow("first bad character is named") << "0G0." << refused("bad character at position 2");
        QTest::newRow("bad character beats odd length") << "080G0" << refused("bad character at position 4");
        QTest::newRow("non-ASCII character") << QString::fromUtf8("08\u00e90") << refused("bad character at position 3");
        QTest::newRow("odd number of digits") << "080" << refused("odd number of digits");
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
    // given is the separator's.
    void outsideText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<std::optional<qsizetype>>("badPosition");
        const std::optional<qsizetype> none;
        QTest::newRow("separators between pairs") << "08 00:03-01,40" << "0800030140" << none;
        QTest::newRow("0x before pairs, lower case") << "0x08 0X0a" << "080A" << none;
        QTest::newRow("non-breaking space and tab between pairs") << u"08 00	03"_qs << "080003" << none;
        QTest::newRow("space inside a pair") << "8 0 3 1 40" << "" << std::optional<qsizetype>(2);
        QTest::newRow("every pair split") << "1 2 3 4" << "" << std::optional<qsizetype>(2);
        QTest::newRow("comma inside a pair") << "8, 0, 3" << "" << std::optional<qsizetype>(2);
        QTest::newRow("odd run between separators") << "12 345 6" << "" << std::optional<qsizetype>(7);
        QTest::newRow("odd last run is left for the digit count") << "08 0" << "080" << none;
        QTest::newRow("separators alone") << u"- : 0x  "_qs << "" << none;
        QTest::newRow("bad character") << "08 0G" << "" << std::optional<qsizetype>(5);
    }

    void outsideText()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QFETCH(std::optional<qsizetype>, badPosition);
        QCOMPARE(readOutsideText(text), (OutsideText{digits, badPosition}));
        const RequestCheck check = ::checkRequest(text, RequestForm::Outside);
        if (badPosition)
            QCOMPARE(check, refused(qPrintable(QStringLiteral("bad character at position %1").arg(*badPosition))));
        else if (digits.size() % 2 == 0)
            QCOMPARE(check.frame.has_value(), true);
    }
};

QTEST_APPLESS_MAIN(HexTextTest)
#include "tst_hextext.moc"
