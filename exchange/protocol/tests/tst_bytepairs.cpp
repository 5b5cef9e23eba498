#include "bytepairs.h"

#include <QTest>

namespace {

// How a row reads its text.
enum Rules { Packed, Separated, Pattern };

// Takes an int because that is what the test table stores. Packed gives false and false, Separated
// true and false, Pattern true and true.
PairRules rulesOf(int rules)
{
    return {rules != Packed, rules == Pattern};
}

// A pattern written as the test expects it: hex pairs, ?? for any byte.
struct Expected {
    QByteArray bytes;
    QByteArray anyByte;
};

Expected expected(const QByteArray &written, bool wildcards)
{
    Expected e;
    for (qsizetype i = 0; i + 1 < written.size(); i += 2) {
        const QByteArray pair = written.mid(i, 2);
        e.bytes += pair == "??" ? QByteArray(1, '\0') : QByteArray::fromHex(pair);
        // Without wildcards no marks are expected at all, not even zeros, though scan() hands over
        // the array for every row.
        if (wildcards)
            e.anyByte += pair == "??" ? '\1' : '\0';
    }
    return e;
}

}

class BytePairsTest : public QObject
{
    Q_OBJECT

private slots:
    // Every form of byte-pair text, as a request typed, text from outside
    // (pastes, script requests) and an expected reply's pattern read it.
    void scan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rules");
        QTest::addColumn<QByteArray>("bytes");  // hex, ?? for any byte
        QTest::addColumn<bool>("anyRest");
        QTest::addColumn<QString>("error");
        // Parameters and columns differ in order: anyRest is the last parameter but is streamed
        // before error, to match the columns above. A row that sets it must spell out an empty
        // error first.
        const auto row = [](const char *name, const QString &text, Rules rules, const QByteArray &bytes,
                            const QString &error = {}, bool anyRest = false) {
            QTest::newRow(name) << text << int(rules) << bytes << anyRest << error;
        };
        row("typed pairs", "0800030140", Packed, "0800030140");
        row("typed lower case", "0a0b", Packed, "0A0B");
        // Bytes read before the fault stay in the result, so 08 is expected beside the refusal.
        row("typed space", "08 00", Packed, "08", "bad character at position 3");
        row("typed 0x", "0x08", Packed, "", "bad character at position 2");
        row("typed wildcard", "08XX", Packed, "08", "bad character at position 3");
        row("typed star", "08*", Packed, "08", "bad character at position 3");
        row("typed odd", "080", Packed, "08", "odd number of digits");
        row("typed line end", "08\n00", Packed, "08", "line end at position 3");
        row("typed non-ASCII", u"08\u00e90"_qs, Packed, "08", "bad character at position 3");

        row("outside separators between pairs", "08 00:03-01,40", Separated, "0800030140");
        row("outside 0x before pairs", "0x08,0X0a", Separated, "080A");
        row("outside 0x on its own", "0x 08 00", Separated, "0800");
        row("outside non-breaking space and tab", u"08\u00a000\t03"_qs, Separated, "080003");
        row("outside separator inside a pair", "0 8", Separated, "", "separator inside a byte pair at position 2");
        // The run 345 gives 34 and leaves 5 as half a pair; the fault is put at the separator
        // after it, the seventh character, not at the digit.
        row("outside odd run between separators", "12 345 6", Separated, "1234", "separator inside a byte pair at position 7");
        row("outside odd at the end", "08 0", Separated, "08", "odd number of digits");
        row("outside bad character", "08 0G", Separated, "08", "bad character at position 5");
        row("outside comment after", "08 # comment", Separated, "08", "bad character at position 4");
        row("outside wildcard", "08 XX", Separated, "08", "bad character at position 4");
        // Were a line end taken as a separator, these two requests would read as a single one of
        // ten bytes.
        row("outside CR between two requests", "0800030140\r0800030140", Separated, "0800030140",
            "line end at position 11");
        row("outside LF between two requests", "08 00\n08 00", Separated, "0800", "line end at position 6");
        row("outside paragraph separator", u"0800\u20290300"_qs, Separated, "0800", "line end at position 5");
        row("outside line end at the end", "0800\n", Separated, "0800", "line end at position 5");

        row("pattern as requests are written", "0x01, 09:00-03 01 40", Pattern, "010900030140");
        row("pattern 0x on its own", "0x 08 00", Pattern, "0800");
        row("pattern wildcards either case", "01 XX xx", Pattern, "01????");
        row("pattern 0x before a wildcard", "0xXX", Pattern, "??");
        row("pattern final star", "0109*", Pattern, "0109", {}, true);
        row("pattern star alone", "*", Pattern, "", {}, true);
        row("pattern star before the end", "01*09", Pattern, "01", "* before the end at position 3");
        // Whichever side of the pair the X stands on, the X is what is named: the third character
        // in 01X9, the fourth in 019X below.
        row("pattern half a wildcard after a digit", "01X9", Pattern, "01", "bad wildcard at position 3");
        row("pattern half a wildcard before a digit", "019X", Pattern, "01", "bad wildcard at position 4");
        row("pattern wildcard then digit", "X9", Pattern, "", "bad wildcard at position 1");
        row("pattern lone wildcard at the end", "01 X", Pattern, "01", "bad wildcard at position 4");
        row("pattern lone wildcard before the star", "01X*", Pattern, "01", "bad wildcard at position 3");
        row("pattern separator inside a pair", "0 1", Pattern, "", "separator inside a byte pair at position 2");
        row("pattern odd", "010", Pattern, "01", "odd number of digits");
        // The star is noted even after an odd digit, so the refusal and anyRest come together; the
        // lone 0 makes no byte.
        row("pattern odd before the star", "010*", Pattern, "01", "odd number of digits", true);
        row("pattern comment after", "08 # comment", Pattern, "08", "bad character at position 4");
        // c and a are hex digits, so the word is refused only at n, after one byte CA.
        row("pattern word", "cancelled", Pattern, "CA", "bad character at position 3");
        row("pattern line end", "01\r09", Pattern, "01", "line end at position 3");
    }

    void scan()
    {
        QFETCH(QString, text);
        QFETCH(int, rules);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, anyRest);
        QFETCH(QString, error);
        const PairRules pairRules = rulesOf(rules);
        QByteArray read;
        QByteArray anyByte;
        const PairScan scan = scanPairs(text, pairRules, read, &anyByte);
        // QCOMPARE leaves the method at the first mismatch, so a wrong refusal is reported before
        // any difference in the bytes.
        QCOMPARE(scan.error(), error);
        const Expected want = expected(bytes, pairRules.wildcards);
        // Hex on both sides makes a mismatch readable. A wildcard shows as 00 here; the marks
        // compared next tell it from a zero byte.
        QCOMPARE(read.toHex().toUpper(), want.bytes.toHex().toUpper());
        QCOMPARE(anyByte, want.anyByte);
        QCOMPARE(scan.anyRest, anyRest);
    }

    // Text that holds no wildcard reads the same as a request from outside
    // and as an expected reply: the same bytes, refused with the same words.
    void patternReadsAsOutsideText_data() { scan_data(); }

    // Uses only the text of the shared rows, whatever rules they were written for: the typed 08
    // 00, refused as Packed, reads as 0800 both ways here.
    void patternReadsAsOutsideText()
    {
        QFETCH(QString, text);
        // Rows with a 0x prefix are passed over too, since their x matches.
        if (text.contains(u'X', Qt::CaseInsensitive) || text.contains(u'*'))
            return;
        QByteArray outside;
        QByteArray pattern;
        QByteArray anyByte;
        // The marks array may be left out where the rules have no wildcards.
        const PairScan asOutside = scanPairs(text, rulesOf(Separated), outside);
        const PairScan asPattern = scanPairs(text, rulesOf(Pattern), pattern, &anyByte);
        QCOMPARE(asPattern.error(), asOutside.error());
        QCOMPARE(pattern, outside);
    }

    void positionsCountFromTheOffset()
    {
        QByteArray bytes;
        // G is the fifth character, and the offset is added to that: 5 + 7 = 12.
        const PairScan scan = scanPairs(u"08 0G", rulesOf(Separated), bytes);
        QCOMPARE(scan.error(7), QStringLiteral("bad character at position 12"));
    }

    // Blank lines around the one line are dropped together with its line end, but the spaces
    // within that line stay.
    void singleLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("oneLine");
        QTest::addColumn<QString>("line");
        QTest::newRow("a line as it is") << "  08 00 " << true << "  08 00 ";
        QTest::newRow("with its line end") << "0800030140\n" << true << "0800030140";
        QTest::newRow("with a CR LF") << "08 00\r\n" << true << "08 00";
        QTest::newRow("between blank lines") << "\n  08 00 \r\n\n" << true << "  08 00 ";
        // A line of nothing but spaces counts as blank. The result is then an empty line, which is
        // not the same as no result.
        QTest::newRow("blank") << " \r\n " << true << "";
        QTest::newRow("two lines") << "0800030140\n0800040140" << false << "";
        QTest::newRow("two lines by a CR") << "0800030140\r0800030140" << false << "";
        QTest::newRow("two lines with a blank one between") << "00\r\n\r\n03\n" << false << "";
        QTest::newRow("a vertical tab") << "08\v00" << false << "";
        QTest::newRow("a next-line character") << u"08\u008500"_qs << false << "";
        QTest::newRow("a line separator") << u"08\u202800"_qs << false << "";
    }

    void singleLine()
    {
        QFETCH(QString, text);
        QFETCH(bool, oneLine);
        QFETCH(QString, line);
        // The leading :: is needed because this method hides the function of the same name. A
        // QStringView owns no characters, so text has to outlive it.
        const std::optional<QStringView> read = ::singleLine(text);
        QCOMPARE(read.has_value(), oneLine);
        // A text of several lines has no value to look at; the line column of such a row is not
        // compared.
        if (read)
            QCOMPARE(read->toString(), line);
    }
};

QTEST_APPLESS_MAIN(BytePairsTest)
#include "tst_bytepairs.moc"
