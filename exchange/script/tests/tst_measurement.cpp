/*
 * Checks how measure, capture and expect ms lines are read, and how the values they ask for are
 * taken from a reply and judged. One table compares the parsed fields, or the exact error, through
 * readScriptLine; another passes the parsed measure on to measured() with a reply and a time. The
 * rest covers captured() and the ${NAME} helpers, where namesUsed() lists the names in a text and
 * withValues() puts their values in.
 */
#include "measurement.h"
#include "scriptline.h"

#include <QTest>

#include <cmath>

namespace {

// A line that gives no measure yields a default Measure, so a mistake in a row shows up as a
// failed comparison and not as access to an empty optional.
Measure measureOf(const QString &line)
{
    const ScriptLine read = readScriptLine(line);
    return read.measure.value_or(Measure{});
}

}

class MeasurementTest : public QObject
{
    Q_OBJECT

private slots:
    // The lines as read: what each word sets, and each mistake named.
    void measureLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("error");  // empty: read
        QTest::addColumn<QString>("read");   // name first..last order signedness unit low..high [marginal]
        // The two blanks before 0..65535 are the empty unit: the text compared has a fixed place
        // for it.
        QTest::newRow("bytes with limits") << "measure level = bytes 7..8 in 0..65535" << "" << "level 7..8 be unsigned  0..65535";
        QTest::newRow("every word")
            << "measure rssi = bytes 7..8 le signed unit dBm in -90..-30 marginal -85..-35" << ""
            << "rssi 7..8 le signed dBm -90..-30 -85..-35";
        // The = has to stand as a word of its own. Here t=bytes is one word, and the answer is the
        // sample line.
        QTest::newRow("no spaces around =")
            << "measure t=bytes 7 in 10..50 unit C" << "measure: as in measure rssi = bytes 7..8 be unit dBm in -90..-30 marginal -85..-35" << "";
        QTest::newRow("one byte") << "measure t = bytes 7 unit C in 10..50" << "" << "t 7..7 be unsigned C 10..50";
        // A time limit becomes a measure named ms with unit ms and a low limit of 0. Its byte
        // range stays 0..0.
        QTest::newRow("expect ms") << "expect ms <= 50" << "" << "ms 0..0 be unsigned ms 0..50";
        QTest::newRow("expect ms, a decimal") << "EXPECT MS <= 2.5" << "" << "ms 0..0 be unsigned ms 0..2.5";
        QTest::newRow("expect ms without a bound") << "expect ms 50" << "expect: a time limit is written as in expect ms <= 50" << "";
        QTest::newRow("no limits") << "measure v = bytes 1..2" << "measure: the limits are missing: in LO..HI" << "";
        QTest::newRow("limits the wrong way round")
            << "measure v = bytes 1..2 in 9..1" << "measure: \"9..1\" is no range of limits: LO..HI" << "";
        QTest::newRow("marginal band outside the limits")
            << "measure v = bytes 1..2 in 0..10 marginal 1..11" << "measure: the marginal band must lie within the limits" << "";
        // Both ends count, so 0..8 asks for nine bytes, one more than the limit.
        QTest::newRow("more than 8 bytes")
            << "measure v = bytes 0..8 in 0..1" << "measure: a measure reads at most 8 bytes" << "";
        QTest::newRow("bytes backwards") << "measure v = bytes 5..4 in 0..1"
                                         << "measure: \"5..4\" is no byte range: A..B, from 0, A up to B" << "";
        QTest::newRow("a name that is no name")
            << "measure 9v = bytes 1 in 0..1" << "measure: \"9v\" is no name (letters, digits, _ . -, a letter first)" << "";
        QTest::newRow("an unknown word")
            << "measure v = bytes 1 in 0..1 volts"
            << "measure: \"volts\" is not understood here; as in measure rssi = bytes 7..8 be unit dBm in -90..-30 marginal -85..-35"
            << "";
        // Neither an error nor a text to compare is given, because the body checks a capture
        // against a fixed value. Another good capture row would have to use id and 7..8 too.
        QTest::newRow("capture") << "capture id = bytes 7..8" << "" << "";
        QTest::newRow("capture with more after it")
            << "capture id = bytes 7..8 le" << "capture: \"le\" after the byte range is not understood" << "";
    }

    void measureLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        QFETCH(QString, read);
        const ScriptLine scriptLine = readScriptLine(line);
        // A row with an error ends here: the message must match word for word, and there are no
        // parsed fields to look at.
        if (!error.isEmpty()) {
            QCOMPARE(int(scriptLine.kind), int(ScriptLine::Kind::Error));
            QCOMPARE(scriptLine.text, error);
            return;
        }
        if (scriptLine.kind == ScriptLine::Kind::Capture) {
            QCOMPARE(scriptLine.capture, (Capture{"id", 7, 8}));
            return;
        }
        // QCOMPARE leaves the function when it fails, so the measure below is not dereferenced for
        // a line of another kind.
        QCOMPARE(int(scriptLine.kind), int(ScriptLine::Kind::Measure));
        const Measure &m = *scriptLine.measure;
        // The fields are joined into one string so that a row can state them in a single column,
        // and a failure shows them together.
        QString seen = QStringLiteral("%1 %2..%3 %4 %5 %6 %7..%8")
                           .arg(m.name)
                           .arg(m.first)
                           .arg(m.last)
                           .arg(m.littleEndian ? "le" : "be", m.isSigned ? "signed" : "unsigned", m.unit)
                           .arg(m.low)
                           .arg(m.high);
        // The band is optional and adds text only when set, so rows without one end at the high
        // limit.
        if (m.marginal)
            seen += QStringLiteral(" %1..%2").arg(m.marginal->first).arg(m.marginal->second);
        QCOMPARE(seen, read);
    }

    // Values read from a reply and judged against their limits.
    void values_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("reply");  // hex
        QTest::addColumn<double>("ms");
        QTest::addColumn<double>("value");      // NaN: none
        QTest::addColumn<QString>("verdict");
        // Bytes 7..8 make 0x4AB5 = 19125 read big-endian and 0xB54A = 46410 read little-endian, so
        // the wrong order can't pass by chance.
        const QByteArray reply = "0109000301400A4AB5";  // bytes 6..8: 0A 4A B5
        QTest::newRow("big-endian by default") << "measure v = bytes 7..8 in 0..65535" << reply << 1.0 << double(0x4AB5) << "pass";
        QTest::newRow("little-endian") << "measure v = bytes 7..8 le in 0..65535" << reply << 1.0 << double(0xB54A) << "pass";
        // B5 is 181 unsigned. Its top bit is set, so as a signed byte it is 181 - 256 = -75; the
        // 4A in the next row has that bit clear and stays 74.
        QTest::newRow("signed, negative") << "measure v = bytes 8 signed in -100..0" << reply << 1.0 << -75.0 << "pass";
        QTest::newRow("signed, positive") << "measure v = bytes 7 signed in 0..100" << reply << 1.0 << 74.0 << "pass";
        // Byte 6 is 0A, which is 10. Limits include their ends, so 10..20 passes and 11..20 fails.
        QTest::newRow("the low limit itself passes") << "measure v = bytes 6 in 10..20" << reply << 1.0 << 10.0 << "pass";
        QTest::newRow("below the limits") << "measure v = bytes 6 in 11..20" << reply << 1.0 << 10.0 << "fail";
        QTest::newRow("above the limits") << "measure v = bytes 6 in 0..9" << reply << 1.0 << 10.0 << "fail";
        // 10 is inside 0..20 but one below the band 11..19, which gives marginal; the next row's
        // band 5..15 holds it and gives a plain pass.
        QTest::newRow("within the limits, outside the band")
            << "measure v = bytes 6 in 0..20 marginal 11..19" << reply << 1.0 << 10.0 << "marginal";
        QTest::newRow("inside the band") << "measure v = bytes 6 in 0..20 marginal 5..15" << reply << 1.0 << 10.0 << "pass";
        QTest::newRow("the reply too short") << "measure v = bytes 9 in 0..255" << reply << 1.0 << qQNaN() << "fail";
        // For these two rows the value is the time passed in, and the reply's bytes don't enter
        // into it.
        QTest::newRow("time within its bound") << "expect ms <= 50" << reply << 49.5 << 49.5 << "pass";
        QTest::newRow("time past its bound") << "expect ms <= 50" << reply << 50.25 << 50.25 << "fail";
    }

    void values()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, reply);
        QFETCH(double, ms);
        QFETCH(double, value);
        QFETCH(QString, verdict);
        const MeasuredValue read = measured(measureOf(line), QByteArray::fromHex(reply), ms);
        QCOMPARE(read.verdict, verdict);
        // NaN in the table means that no value may come back. The problem text is fixed to a
        // nine-byte reply and byte 9, so a further row of this sort needs the same numbers.
        if (std::isnan(value)) {
            QVERIFY(!read.value);
            QCOMPARE(read.problem, QStringLiteral("the reply has 9 bytes, byte 9 was to be read"));
        } else {
            // A missing value turns into NaN, which can't match the number expected in this
            // branch, so the test fails without reading an empty optional.
            QCOMPARE(read.value.value_or(qQNaN()), value);
        }
    }

    void capturesAndNames()
    {
        const QByteArray reply = QByteArray::fromHex("010900030140004AB5");
        QCOMPARE(captured({"id", 4, 5}, reply), std::optional<QString>("0140"));
        // Byte 8 exists and byte 9 does not. The result is nothing at all, not the part that could
        // be read.
        QCOMPARE(captured({"id", 8, 9}, reply), std::nullopt);
        // Names come in the order they appear, and a ${ that is never closed counts as none.
        QCOMPARE(namesUsed(u"08${a}03${b_2}${"), (QStringList{"a", "b_2"}));
        QString missing;
        // b has no value, so nothing takes its place: 08, 00 and 03 remain. The text alone doesn't
        // show the gap, so a caller must look at the missing name.
        QCOMPARE(withValues(u"08${a}03${b}", {{"a", "00"}}, &missing), QStringLiteral("080003"));
        QCOMPARE(missing, QStringLiteral("b"));
        QCOMPARE(withValues(u"no names", {}), QStringLiteral("no names"));
    }

    // A $ that starts no name is text, wherever it stands, and the string
    // form reads as the view form does.
    void namesAmongDollars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("withA");
        // The first $ is followed by another $ and not by a brace, so it stays as text, and the
        // name starts at the second.
        QTest::newRow("a $ just before a name") << "$${a}" << QStringList{"a"} << "$00";
        QTest::newRow("a $ at the end") << "08${a}$" << QStringList{"a"} << "0800$";
        QTest::newRow("a $ and a brace apart") << "$ {a}${a}" << QStringList{"a"} << "$ {a}00";
        QTest::newRow("dollars only") << "$$$" << QStringList{} << "$$$";
    }

    void namesAmongDollars()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QString, withA);
        const QHash<QString, QString> values{{"a", "00"}};
        QCOMPARE(namesUsed(text), names);
        // The view and the string go to different overloads, which must agree; the explicit
        // QStringView picks the first.
        QCOMPARE(withValues(QStringView(text), values), withA);
        QCOMPARE(withValues(text, values), withA);
    }
};

QTEST_GUILESS_MAIN(MeasurementTest)
#include "tst_measurement.moc"
