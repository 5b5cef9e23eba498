/*
 * Checks three things: how a script is read into numbered items, which unit a port's records name,
 * and whether a JUnit report reads back as it was written. Most tests are table driven: a slot
 * ending in _data fills the rows, and the slot of the same name runs once per row and takes its
 * columns with QFETCH. The script tests go from text in a QBuffer through readScript to a
 * ScriptCursor, which hands the items out one by one. One of them reads the same text a second
 * time with readItem, line by line, and compares the two results.
 */
#include "junitreport.h"
#include "records.h"
#include "runidentity.h"
#include "script.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>


using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

namespace {

using TestRecords::endedAs;

// Runs a fresh cursor to its end, so the items come in script order and a script with a usage
// error can be seen to have kept none.
std::vector<ScriptItem> itemsOf(const Script &script)
{
    std::vector<ScriptItem> items;
    ScriptCursor cursor(script);
    // The one item is filled again by each call of next, and push_back copies it before the
    // following call overwrites it.
    for (ScriptItem item; cursor.next(item);)
        items.push_back(item);
    return items;
}

}

class ScriptTest : public QObject
{
    Q_OBJECT

private slots:
    // A whole script: where each expect belongs, and the first mistake,
    // named by its line, with nothing kept before it.
    void wholeScripts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("requests with expect lines, skipped lines between")
            << QByteArray("#!/usr/bin/q7265-send --script\n0800030140\n\nexpect reply\n# why\nexpect status 00\n"
                          "pause 5\nnote n\n0800030140\n")
            << QString() << QList<int>{2, 4, 6, 7, 8, 9};
        QTest::newRow("expect first") << QByteArray("\nexpect reply\n0800030140\n") << "line 2: expect with no request just before it"
                                      << QList<int>{};
        // A pause is an item of its own, so the request is no longer just before the expect.
        QTest::newRow("expect after a pause") << QByteArray("0800030140\npause 10\nexpect reply\n")
                                              << "line 3: expect with no request just before it" << QList<int>{};
        QTest::newRow("expect after a note") << QByteArray("0800030140\nnote x\nexpect reply\n")
                                             << "line 3: expect with no request just before it" << QList<int>{};
        // The last line has no newline and must still be read. The three good requests before it
        // are not kept, so the list is empty.
        QTest::newRow("mistake on the last line")
            << QByteArray("0800030140\n0800030140\n0800030140\nexpect stauts 00") << "line 4: expect: unknown kind \"stauts 00\""
            << QList<int>{};
        QTest::newRow("CR LF line ends") << QByteArray("0800030140\r\nexpect reply\r\n") << QString() << QList<int>{1, 2};
        QTest::newRow("measure, capture and expect ms belong to a request")
            << QByteArray("0800030140\nmeasure v = bytes 7 in 0..255\ncapture id = bytes 4..5\nexpect ms <= 50\n")
            << QString() << QList<int>{1, 2, 3, 4};
        QTest::newRow("measure first") << QByteArray("measure v = bytes 7 in 0..255\n")
                                       << "line 1: measure with no request just before it" << QList<int>{};
        QTest::newRow("capture after a pause") << QByteArray("0800030140\npause 1\ncapture id = bytes 4..5\n")
                                               << "line 3: capture with no request just before it" << QList<int>{};
        QTest::newRow("expect ms first") << QByteArray("expect ms <= 5\n") << "line 1: expect with no request just before it"
                                         << QList<int>{};
        QTest::newRow("a captured name in later lines")
            << QByteArray("0800030140\ncapture id = bytes 4..5\n080003${id}\nexpect 0109XX03${id}*\n") << QString()
            << QList<int>{1, 2, 3, 4};
        QTest::newRow("a name used before its capture")
            << QByteArray("080003${id}\ncapture id = bytes 4..5\n") << "line 1: ${id} is not captured before this line"
            << QList<int>{};
        QTest::newRow("a name never captured in an expect line")
            << QByteArray("0800030140\nexpect 01${ID}*\n") << "line 2: ${ID} is not captured before this line" << QList<int>{};
        QTest::newRow("an expect line that cannot read with the capture's bytes in place")
            << QByteArray("0800030140\ncapture id = bytes 4..5\n0800030140\nexpect 0${id}*\n")
            << "line 4: expect: with each ${NAME} as XX for each captured byte, bad wildcard at position 5" << QList<int>{};
        QTest::newRow("a CR alone ends a line") << QByteArray("0800030140\r0800030140\rexpect reply\n") << QString()
                                                << QList<int>{1, 2, 3};
        QTest::newRow("a CR, then a CR LF: a blank line between")
            << QByteArray("0800030140\r\r\nexpect reply\n0800030140") << QString() << QList<int>{1, 3, 4};
        // The vertical tab follows ten digits and is therefore position 11. It does not split the
        // line, and it is not taken as a blank either.
        QTest::newRow("a line end no reader splits at is still no part of a line")
            << QByteArray("0800030140\v0800030140\n") << "line 1: line end at position 11" << QList<int>{};
        QTest::newRow("over-long line kept as a request too long, counted as one line")
            << QByteArray(300 * 1024, '0') + "\nexpect refused\n" << QString() << QList<int>{1, 2};
    }

    void wholeScripts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(QList<int>, lines);
        // The buffer reads from text itself and makes no copy, so text has to stay unchanged while
        // the script is read.
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Script script = readScript(buffer);
        // An absent error becomes an empty string, which is what the rows without a mistake hold
        // in their error column.
        QCOMPARE(script.usageError.value_or(QString()), error);
        QList<int> read;
        for (const ScriptItem &item : itemsOf(script))
            read.append(int(item.line));
        QCOMPARE(read, lines);
    }

    // A held script gives each round the items a line-by-line reading
    // gives, and holds no more than the text it was read from.
    void heldScriptReadsAsItsLines()
    {
        // Splitting this text at LF leaves a CR on the end of the first two lines, so readItem has
        // to cope with a trailing CR just as readScript does.
        QByteArray text("#!/usr/bin/q7265-send --script\r\nnote start\r\n0800030140\n\n   \nexpect 0109XX*\n"
                        "expect status 00\n# c\npause 5\n08 00 04 01 40\n");
        text += "08" + QByteArray(300 * 1024, '0') + "\nexpect refused\n";
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Script script = readScript(buffer);
        QVERIFY(!script.usageError);
        // The text given is over 300 KB. Fewer than 200 held shows that the skipped lines and the
        // digits of the over-long line were not kept whole.
        QVERIFY2(script.text.size() < 200, qPrintable(QString::number(script.text.size())));

        std::vector<ScriptItem> expected;
        // One order is carried through the whole loop, since it is what lets an expect line know
        // whether a request came just before it.
        ScriptOrder order;
        qint64 number = 0;
        for (QByteArray line : text.split('\n')) {
            // Counted before anything can be skipped, so blank lines and comments still take a
            // number.
            ++number;
            const bool tooLong = line.size() > longestScriptLine;
            // The line is cut only after its length was judged. readItem can no longer see that
            // length, so it is told through tooLong.
            if (tooLong)
                line.truncate(keptOfLongLine);
            // Blank lines, comments and the empty piece after the last newline give no item and
            // add nothing to the expected list.
            if (ScriptLineReading reading = readItem(number, line, tooLong, order); reading.item)
                expected.push_back(*reading.item);
        }
        QCOMPARE(itemsOf(script), expected);
        ScriptCursor cursor(script);
        ScriptItem item;
        // Runs the cursor to its end first, so that rewind is tried from the state in which a new
        // round begins.
        while (cursor.next(item)) {
        }
        cursor.rewind();
        QVERIFY(cursor.next(item));
        QCOMPARE(item, expected.front());
    }

    // Lines past 2^31 keep their numbers.
    void lineNumbersBeyond32Bits()
    {
        ScriptOrder order;
        const qint64 far = (qint64(1) << 32) + 3;
        const ScriptLineReading reading = readItem(far, "expect reply", false, order);
        QCOMPARE(reading.error.value_or(QString()),
                 QStringLiteral("line 4294967299: expect with no request just before it"));
    }

    void overLongLineKeepsItsStart()
    {
        QByteArray text = "08" + QByteArray(300 * 1024, '0') + "\n";
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const std::vector<ScriptItem> items = itemsOf(readScript(buffer));
        // A failed comparison leaves the slot here, so items[0] is not reached when the list is
        // empty.
        QCOMPARE(items.size(), std::size_t(1));
        QVERIFY(items[0].tooLong);
        // The kept part is keptOfLongLine characters with the 08 included. The three dots come on
        // top of that length.
        QCOMPARE(items[0].content.text, QString("08" + QString(keptOfLongLine - 2, u'0') + "..."));
    }

    // The unit a port's records name: the ports file's column first, then
    // --dut, and for "auto" the serial number listed for the same device,
    // whatever name the port was given.
    void unitOfAPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("fromPortsFile");
        QTest::addColumn<QString>("dut");
        QTest::addColumn<QString>("unit");
        QTest::newRow("the ports file's column wins") << "@device" << "SN-1" << "SN-9" << "SN-1";
        QTest::newRow("--dut for every port") << "@device" << "" << "SN-9" << "SN-9";
        QTest::newRow("auto: the serial number of the same device") << "@device" << "" << "auto" << "A1B2";
        QTest::newRow("auto through a link to it") << "@link" << "" << "auto" << "A1B2";
        // The file behind @other does exist but has no entry in the list, so auto finds no serial
        // number and the unit stays empty.
        QTest::newRow("auto, a device not listed") << "@other" << "" << "auto" << "";
        QTest::newRow("auto, a network port") << "socket://rack:4001" << "" << "auto" << "";
        QTest::newRow("nothing given") << "@device" << "" << "" << "";
    }

    void unitOfAPort()
    {
        QFETCH(QString, port);
        QFETCH(QString, fromPortsFile);
        QFETCH(QString, dut);
        QFETCH(QString, unit);
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB7"));
        const QString other = dir.filePath(QStringLiteral("ttyUSB8"));
        // The files are plain and empty. They only have to exist, so that a link and its target
        // can be recognised as the same device.
        for (const QString &path : {device, other}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(device, dir.filePath(QStringLiteral("reader"))));
        // A port that contains none of the marks, such as the socket address, passes through
        // unchanged.
        port.replace(QStringLiteral("@device"), device)
            .replace(QStringLiteral("@link"), dir.filePath(QStringLiteral("reader")))
            .replace(QStringLiteral("@other"), other);
        const QList<PortEntry> here{{device, "USB serial", "0403:6001", "A1B2", "FTDI"}, {"/dev/ttyS0", {}, {}, {}, {}}};
        QCOMPARE(unitFor(port, fromPortsFile, dut, here), unit);
    }

    // Request text of any kind still gives XML that parses, and reads back
    // as it went in but for what XML cannot hold.
    void junitParsesBackForAnyText_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("markup") << QStringLiteral("<a href=\"x\">&amp;</a> ]]>") << QStringLiteral("<a href=\"x\">&amp;</a> ]]>");
        // XML 1.0 has no place for U+0001 and U+001B, so each becomes one U+FFFD. U+007F is
        // allowed and stays.
        QTest::newRow("control characters") << QStringLiteral("08\x01\x1b[0m\x7f") << QStringLiteral("08\uFFFD\uFFFD[0m\x7f");
        // An XML reader turns a plain CR LF into LF, and white space in an attribute into spaces.
        // These come back unchanged only if they were written as character references.
        QTest::newRow("tab and line ends kept") << QStringLiteral("a\tb\r\nc") << QStringLiteral("a\tb\r\nc");
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001F600 08") << QStringLiteral("\U0001F600 08");
        // Half of a surrogate pair has no UTF-8 form, so it is replaced, while the full pair in
        // the row above must stay together.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "08" << QStringLiteral("\uFFFD08");
        QTest::newRow("not a character") << QString(QChar(0xFFFE)) << QStringLiteral("\uFFFD");
    }

    void junitParsesBackForAnyText()
    {
        QFETCH(QString, request);
        QFETCH(QString, readBack);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.xml"));
        JUnitReport report;
        QVERIFY(report.open(path));
        // Both suites are registered first and the second one is given its case first. The file
        // must still group cases by suite, in the order the suites were added.
        const int first = report.addSuite(request, 0);
        const int second = report.addSuite(QStringLiteral("socket://10.0.0.5:4001"), 0);
        QVERIFY(report.addCase(second, {QStringLiteral("line 1: 0800030140"), 0.25, std::nullopt, {}, {}}));
        QVERIFY(report.addCase(first, {request, 0.5, request, request, request}));
        // An error adds a test case of its own, named open and with time 0. That makes three
        // tests: one passed, one failed, one in error.
        QVERIFY(report.addError(second, QStringLiteral("open"), request));
        QVERIFY(report.finish());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList suites;
        QList<QStringList> cases;
        QString failureMessage, failureType, failureText, errorMessage;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto attributes = xml.attributes();
            if (xml.name() == u"testsuites") {
                QCOMPARE(attributes.value("tests"), u"3");
                QCOMPARE(attributes.value("failures"), u"1");
                QCOMPARE(attributes.value("errors"), u"1");
            } else if (xml.name() == u"testsuite") {
                suites.append(attributes.value("name").toString());
                cases.append(QStringList());
            } else if (xml.name() == u"testcase") {
                // Relies on the testsuite element having come first, because that is what puts a
                // list into cases.
                cases.last().append(attributes.value("name").toString() + u' ' + attributes.value("time").toString());
            } else if (xml.name() == u"failure") {
                failureMessage = attributes.value("message").toString();
                failureType = attributes.value("type").toString();
                // readElementText moves the reader past the closing tag. The attributes were
                // copied before that, so they stay valid.
                failureText = xml.readElementText();
            } else if (xml.name() == u"error") {
                errorMessage = attributes.value("message").toString();
            }
        }
        // The loop also ends when the XML is broken, so the reader's error is checked before the
        // collected values are compared.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(suites, (QStringList{readBack, "socket://10.0.0.5:4001"}));
        QCOMPARE(cases, (QList<QStringList>{{readBack + " 0.500000"}, {"line 1: 0800030140 0.250000", "open 0"}}));
        QCOMPARE(failureMessage, readBack);
        QCOMPARE(failureType, readBack);
        QCOMPARE(failureText, readBack);
        QCOMPARE(errorMessage, readBack);
    }
};

// The tests need an event loop but no display, so this main creates a QCoreApplication.
QTEST_GUILESS_MAIN(ScriptTest)
#include "tst_script.moc"
