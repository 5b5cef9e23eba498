/*
 * Checks the way from raw script bytes to a judged expectation: cutting text into lines, telling
 * what kind a line is, reading what follows expect, and holding it against a record. Tables pin
 * the exact results and messages. Two tests compare separate readers with each other, so that
 * skipping a line agrees with reading it as a request, and bytes after expect read as they do in a
 * request. The tests share no state, and a new splitter is made for each run of the cutter.
 */
#include "expectation.h"
#include "linesplitter.h"
#include "records.h"
#include "request.h"
#include "scriptline.h"

#include <QTest>

#include <random>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

namespace {

using TestRecords::endedAs;

// Text that can't be read gives a default Expectation, with the error dropped, so this is for
// tests whose text is known to read.
Expectation expectationOf(const QString &text)
{
    const ExpectationOrError reading = readExpectation(text);
    return reading.expectation.value_or(Expectation{});
}

}

class ScriptLineTest : public QObject
{
    Q_OBJECT

private slots:
    // What each line is taken for, told by what it starts with.
    void lineKinds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The text may be left out because the body doesn't compare it for skipped lines. A row of
        // another kind that leaves it out states that the text is empty.
        const auto row = [](const char *name, const QString &line, ScriptLine::Kind kind, const QString &text = {}) {
            QTest::newRow(name) << line << int(kind) << text;
        };
        using K = ScriptLine::Kind;
        row("request as given, spaces kept", "  08 00 03 01 40 ", K::Request, "  08 00 03 01 40 ");
        // Letters a to f can be bytes as well as a word, and bytes win. Taking this for an unknown
        // word would turn a good request into a script error.
        row("request of hex letters only is no word", "abcdef", K::Request, "abcdef");
        // Reading the line doesn't judge the digits. The G stays in the request's text, so the
        // refusal comes when it is sent.
        row("bad request is still a request, refused when sent", "08 0G", K::Request, "08 0G");
        row("blank", " \t", K::Skip);
        row("comment after spaces", "   # a comment", K::Skip);
        // The mark has to go before the first character is looked at, or the # would no longer be
        // in front and the comment would count as a request.
        row("byte-order mark before a comment", QStringLiteral("\uFEFF# comment"), K::Skip);
        row("byte-order mark before a request", QStringLiteral("\uFEFF0800030140"), K::Request, "0800030140");
        row("only separators", " - : , ", K::Skip);
        // A 0x is only a prefix. With no digits after it there is nothing to send, so the line is
        // skipped like one of separators.
        row("only a 0x", "0x", K::Skip);
        row("only a non-breaking space", QStringLiteral("\u00A0"), K::Skip);
        row("a long line of separators only", QStringLiteral(" , ").repeated(12), K::Skip);
        // Fifteen blanks put the 0 at index 15 and the x at index 16. If a first look ended
        // between them, the 0 would seem to be a digit, and a line with nothing to send would
        // become a request.
        row("separators, then a 0x across the start looked at first", QString(15, u' ') + "0x ", K::Skip);
        row("separators past the start looked at first, then a pair", QString(20, u' ') + "08",
            K::Request, QString(20, u' ') + "08");
        // A bad character is not a separator. The line must stay a request so that it gets
        // refused; skipped, the mistake would pass unnoticed.
        row("separators, then a bad character at the end of the start", QString(15, u' ') + "%8",
            K::Request, QString(15, u' ') + "%8");
        row("separators, then one digit far on", QString(40, u':') + "8", K::Request, QString(40, u':') + "8");
        // The digit decides: fac3 can't be a word, so the line is a request, and the note further
        // on doesn't change that.
        row("hex letters, then a digit, then a word", "fac3 note", K::Request, "fac3 note");
        row("note with its text trimmed", "note   first reader  ", K::Note, "first reader");
        row("note without text", "note", K::Note, "");
        row("words in any case", "NOTE x", K::Note, "x");
        // x, p and t are no hex digits, so this can't be meant as bytes. The misspelt word becomes
        // an error that names it, and the expectation isn't lost silently.
        row("unknown word", "expct status 00", K::Error, "unknown word \"expct\"");
        row("word of hex and other letters", "face2", K::Request, "face2");
        row("pause without a time", "pause", K::Error, "pause takes a time in milliseconds, as in pause 250");
        row("pause below zero", "pause -5", K::Error, "pause takes a time in milliseconds, as in pause 250");
        row("pause with a unit", "pause 5ms", K::Error, "pause takes a time in milliseconds, as in pause 250");
        row("expect without anything", "expect", K::Error,
            "expect: expect what? a reply's bytes, status CC or an outcome kind");
        // Positions count from 1 over the whole line, the word expect included: six letters and a
        // blank put the first 0 at 8, so the X is at 10.
        row("expect with half a wildcard, position in the line", "expect 01X9", K::Error,
            "expect: bad wildcard at position 10");
        row("expect with a bad digit", "expect 010G", K::Error, "expect: bad character at position 11");
        row("expect star not last", "expect 01*09", K::Error, "expect: * before the end at position 10");
        row("expect odd digits", "expect 010", K::Error, "expect: odd number of digits");
        row("expect a separator inside a pair", "expect 0 1", K::Error, "expect: separator inside a byte pair at position 9");
        row("expect a comment after the bytes", "expect 08 # comment", K::Error, "expect: bad character at position 11");
        row("expect a kind no reader gives", "expect cancelled", K::Error, "expect: unknown kind \"cancelled\"");
        // b, a and d are hex digits, so the text starts like bytes. It must still be reported as
        // an unknown kind, not as a bad character.
        row("expect a misspelt kind of hex letters first", "expect bad-chksum", K::Error,
            "expect: unknown kind \"bad-chksum\"");
        row("expect status with a separator inside the code", "expect status 0 1", K::Error,
            "expect: separator inside a byte pair at position 16");
        // The second blank after expect counts as well: status takes 9 to 14, the 0 is at 16 and
        // the G at 17.
        row("expect status with a bad digit", "expect  status 0G", K::Error, "expect: bad character at position 17");
        row("request with the CR of a CR LF", "0800030140\r", K::Request, "0800030140");
        // Line ends go from both sides, but the blank after the first one belongs to the request
        // and is kept.
        row("request between line ends", "\n 08 00\n", K::Request, " 08 00");
        row("two requests split by a CR are no line", "0800030140\r0800030140", K::Error, "line end at position 11");
        // Without this error the # would make a comment of the whole text, and the request behind
        // it would vanish without a word. The line end is the fourth character.
        row("a comment and a request are no line", "# x\n0800030140", K::Error, "line end at position 4");
        row("expect and a request are no line", "expect status 00\n0800030140", K::Error, "line end at position 17");
        row("expect an unknown kind", "expect timeout-ish", K::Error, "expect: unknown kind \"timeout-ish\"");
        row("expect status of three digits", "expect status 001", K::Error,
            "expect: expect status takes two hex digits, as in expect status 00");
    }

    void lineKinds()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const ScriptLine read = readScriptLine(line);
        QCOMPARE(int(read.kind), kind);
        // A skipped line has no text worth comparing, and an expectation is kept in a field of its
        // own, so both are checked by kind alone.
        if (read.kind != ScriptLine::Kind::Skip && read.kind != ScriptLine::Kind::Expect)
            QCOMPARE(read.text, text);
    }

    // A request line is skipped exactly when reading it as a request finds
    // nothing to send and nothing wrong: lines of separators with a digit,
    // an x or a bad character here and there, around the start that is
    // looked at first.
    void skippedExactlyWhenNothingToSend()
    {
        // Six of the fifteen characters are blanks and four spell 0x twice, so many lines come out
        // as nothing but separators and prefixes, the cases hard to tell from a request.
        const QString alphabet = QStringLiteral("      ,:-0x0xG8");
        // The seed is fixed and the generator's sequence is set by the C++ standard. With % in
        // place of a library distribution, the same lines come up in each run, and a failure can
        // be repeated.
        std::mt19937 random(7265);
        for (int n = 0; n < 20000; ++n) {
            QString line(int(random() % 40) + 1, u' ');
            for (qsizetype at = 0; at < line.size(); ++at) {
                if (random() % 4 == 0)
                    line[at] = alphabet[qsizetype(random() % alphabet.size())];
            }
            const OutsideText read = readOutsideText(line);
            // Both parts are needed: a line with a bad character may have no digits either, but
            // there is something wrong with it, so it must not be skipped.
            const bool nothing = !read.fault && read.digits.isEmpty();
            if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
                continue;
            // Other kinds count alike as not skipped, so the comparison is between two yes-or-no
            // answers. The quotes make blanks at the ends of a failing line visible.
            QVERIFY2((readScriptLine(line).kind == ScriptLine::Kind::Skip) == nothing, qPrintable("\"" + line + "\""));
        }
    }

    // Lines as the cutter hands them over, whatever pieces the text comes
    // in: each row is cut whole, and again at every place one cut can fall,
    // and again a byte at a time.
    void linesCutAlikeInAnyPieces_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");  // a line past the limit as "kept..."
        QTest::newRow("LF") << QByteArray("a\nb\n") << QList<QByteArray>{"a", "b"};
        QTest::newRow("CR LF is one end") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
        QTest::newRow("CR alone ends a line") << QByteArray("a\rb\r") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
        // The first CR ends a, then CR LF together end an empty line. Counted apart, they would
        // give two blank lines.
        QTest::newRow("CR CR LF: a blank line between") << QByteArray("a\r\r\nb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("last line without a line end") << QByteArray("a\nb") << QList<QByteArray>{"a", "b"};
        // The two blank lines in front are handed over, but the end after a opens no further empty
        // line.
        QTest::newRow("blank lines kept, none after the last end")
            << QByteArray("\n\na\n") << QList<QByteArray>{"", "", "a"};
        QTest::newRow("other line ends are left in the line")
            << QByteArray("a\vb\fc\n") << QList<QByteArray>{"a\vb\fc"};
        QTest::newRow("nothing") << QByteArray() << QList<QByteArray>{};
        // Eight characters are exactly the limit set in the body and come whole. The ninth in the
        // next row makes the line too long, and three are kept.
        QTest::newRow("a line at the limit is whole") << QByteArray("12345678\nz") << QList<QByteArray>{"12345678", "z"};
        QTest::newRow("a line past the limit keeps its start")
            << QByteArray("123456789\r\nz") << QList<QByteArray>{"123...", "z"};
        QTest::newRow("a last line past the limit") << QByteArray("x\n123456789abc") << QList<QByteArray>{"x", "123..."};
    }

    void linesCutAlikeInAnyPieces()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        // Each call starts with a fresh splitter, since a line or a CR left open in one run would
        // otherwise reach into the next. The limit is 8 and the part kept is 3, which the rows
        // rely on.
        const auto cut = [](const QList<QByteArrayView> &pieces) {
            LineSplitter splitter(8, 3);
            QList<QByteArray> got;
            // The line comes as a view, which owns no bytes, so it is copied into the list. The
            // dots are added here to tell a shortened line from a whole one.
            const LineSplitter::Take take = [&](QByteArrayView line, bool tooLong) {
                got.append(line.toByteArray() + (tooLong ? "..." : ""));
                return true;
            };
            for (const QByteArrayView piece : pieces)
                splitter.add(piece, take);
            // A last line without a line end comes out here, so this must follow the last piece.
            splitter.finish(take);
            return got;
        };
        const QByteArrayView whole(text);
        QCOMPARE(cut({whole}), lines);
        // Both ends are included, so an empty piece comes first once and last once. Some cuts fall
        // between CR and LF, which must still count as one end.
        for (qsizetype at = 0; at <= text.size(); ++at)
            QVERIFY2(cut({whole.first(at), whole.sliced(at)}) == lines, qPrintable(QStringLiteral("cut at %1").arg(at)));
        // One byte per piece splits the text at all places at once, which two pieces can't do.
        // Empty text gives no pieces, so then finish() runs alone.
        QList<QByteArrayView> bytes;
        for (qsizetype at = 0; at < text.size(); ++at)
            bytes.append(whole.sliced(at, 1));
        QCOMPARE(cut(bytes), lines);
    }

    // Told to stop, the cutter hands over nothing more.
    void linesStopWhenTold()
    {
        LineSplitter splitter(64, 8);
        QList<QByteArray> got;
        // The callback answers whether to go on: true after a, false after b, when the list has
        // two lines.
        const LineSplitter::Take take = [&](QByteArrayView line, bool) {
            got.append(line.toByteArray());
            return got.size() < 2;
        };
        // add() passes the stop on as false. Lines c and d lie in the same piece and still must
        // not be handed over.
        QVERIFY(!splitter.add("a\nb\nc\nd\n", take));
        QCOMPARE(got, (QList<QByteArray>{"a", "b"}));
    }

    void pauseLength()
    {
        const ScriptLine read = readScriptLine(u"pause 250");
        QCOMPARE(int(read.kind), int(ScriptLine::Kind::Pause));
        // Compared as a duration, so a number read in another unit would fail.
        QCOMPARE(read.pause, 250ms);
    }

    // Each form of expectation against the records that pass and fail it.
    void expectations_data()
    {
        QTest::addColumn<QString>("expect");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("holds");
        const QByteArray good = "010900030140004AB5";
        const QByteArray status01 = "0109000301400145BA";
        QTest::newRow("exact bytes") << "010900030140004AB5" << int(Kind::Reply) << good << true;
        QTest::newRow("exact bytes, one differs") << "010900030140004AB6" << int(Kind::Reply) << good << false;
        QTest::newRow("exact bytes, reply longer") << "0109000301" << int(Kind::Reply) << good << false;
        QTest::newRow("separators and 0x as in requests") << "0x01, 09:00-03 01 40 00 4A B5" << int(Kind::Reply) << good << true;
        QTest::newRow("0x on its own, as in requests") << "0x 01 09 00 03 01 40 00 4A B5" << int(Kind::Reply) << good << true;
        QTest::newRow("XX any byte, lower case too") << "01090003014000xxXX" << int(Kind::Reply) << good << true;
        // The pattern has six bytes, the last of them open, and the star takes the three that
        // remain of the nine.
        QTest::newRow("final * any rest") << "0109000301XX*" << int(Kind::Reply) << good << true;
        QTest::newRow("final * may match nothing") << "010900030140004AB5*" << int(Kind::Reply) << good << true;
        QTest::newRow("final * but the start differs") << "0209*" << int(Kind::Reply) << good << false;
        // XX stands for one byte that must be there. The pattern asks for ten and the reply has
        // nine, so the star can't make up for it.
        QTest::newRow("pattern longer than the reply") << "010900030140004AB5XX*" << int(Kind::Reply) << good << false;
        QTest::newRow("bytes of a status reply") << "01090003014001*" << int(Kind::Status) << status01 << true;
        // The received bytes do start with 0109, so a bare comparison would hold. The kind has to
        // be looked at first.
        QTest::newRow("bytes of a reply cut short never match")
            << "0109*" << int(Kind::BadChecksum) << QByteArray("010900") << false;
        QTest::newRow("bytes of a time-out never match") << "01*" << int(Kind::Timeout) << QByteArray("01") << false;
        QTest::newRow("status 00 of a reply") << "status 00" << int(Kind::Reply) << good << true;
        QTest::newRow("status 01 of a status reply") << "status 01" << int(Kind::Status) << status01 << true;
        QTest::newRow("status code written as requests are") << "status 0x01" << int(Kind::Status) << status01 << true;
        QTest::newRow("status, other code") << "status 0e" << int(Kind::Status) << status01 << false;
        // Byte 6 is 00 here as in a good reply, but the kind says that the reply came from a wrong
        // device, so its status doesn't count.
        QTest::newRow("status of a wrong device is no status")
            << "status 00" << int(Kind::BadDevice) << QByteArray("010900040140004DB2") << false;
        // These are the same bytes as in the row for status 00 that holds; the kind alone makes
        // the difference.
        QTest::newRow("status of a bad checksum is no status") << "status 00" << int(Kind::BadChecksum) << good << false;
        QTest::newRow("kind, same") << "timeout" << int(Kind::Timeout) << QByteArray() << true;
        QTest::newRow("kind, other") << "reply" << int(Kind::Status) << status01 << false;
        // Without a code, status names the kind of outcome. That is why the next row fails it for
        // a good reply, although status 00 would hold there.
        QTest::newRow("the word status alone is the kind") << "status" << int(Kind::Status) << status01 << true;
        QTest::newRow("the kind status is no reply") << "status" << int(Kind::Reply) << good << false;
        QTest::newRow("kind with a dash") << "bad-checksum" << int(Kind::BadChecksum) << QByteArray() << true;
        QTest::newRow("kind in capitals") << "PORT-ERROR" << int(Kind::PortError) << QByteArray() << true;
    }

    void expectations()
    {
        QFETCH(QString, expect);
        QFETCH(int, kind);
        QFETCH(QByteArray, received);
        QFETCH(bool, holds);
        const ExpectationOrError reading = readExpectation(expect);
        // The check stops the test with the reader's own message before the optional is
        // dereferenced below.
        QVERIFY2(reading.expectation, qPrintable(reading.error));
        // The fetched variable holds hides the function of the same name, so the function needs
        // the :: in front.
        QCOMPARE(::holds(*reading.expectation, endedAs(Kind(kind), received)), holds);
    }

    // Byte-pair text after expect reads as it does in a request: the same
    // bytes, or the same words for what is wrong with it.
    void expectReadsAsRequest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("pairs") << "0800030140";
        QTest::newRow("0x on its own") << "0x 08 00";
        QTest::newRow("separators and 0x") << "0x08, 00:03-01 40";
        QTest::newRow("separator inside a pair") << "0 8";
        QTest::newRow("bad character") << "08 0G";
        QTest::newRow("comment after") << "08 # comment";
        QTest::newRow("odd") << "08 0";
        QTest::newRow("line end") << "0800\r0800";
    }

    void expectReadsAsRequest()
    {
        QFETCH(QString, text);
        const RequestCheck request = checkRequest(text, RequestForm::Outside);
        const ExpectationOrError expect = readExpectation(text);
        if (request.frame) {
            // The frame has one byte in front and two behind that were not typed, and an
            // expectation has none of them. For 0800030140 five bytes are typed, the frame has
            // eight, and mid(1, 5) gives the five back.
            QVERIFY2(expect.expectation, qPrintable(expect.error));
            QCOMPARE(expect.expectation->bytes, request.frame->bytes.mid(1, request.frame->bytes.size() - 3));
        } else {
            QVERIFY(!expect.expectation);
            // Apart from the prefix the words must be equal, positions included. Here they count
            // from the start of the bytes, as no word expect stands before them.
            QCOMPARE(QStringLiteral("Invalid request - ") + expect.error, request.refusal);
        }
    }

    void failureLineNamesLineExpectationAndOutcome()
    {
        const ExchangeRecord record = endedAs(Kind::Reply, "010900030140004AB5", "010900030140004AB5");
        // The line number is the one passed in, and what follows got is the record's third
        // argument, not its bytes.
        QCOMPARE(failureLine(3, expectationOf("status 01"), record),
                 QStringLiteral("line 3: expected status 01, got 010900030140004AB5"));
        const ExchangeRecord status = endedAs(Kind::Status, "0109000301400145BA", " No Token Found (01)");
        // The expectation is quoted without the blanks around it, while the outcome keeps its
        // leading blank, hence two after got.
        QCOMPARE(failureLine(7, expectationOf("  reply "), status),
                 QStringLiteral("line 7: expected reply, got  No Token Found (01)"));
    }
};

// This form of main creates no application object, so a test added here can't count on one or on
// its event loop.
QTEST_APPLESS_MAIN(ScriptLineTest)
#include "tst_scriptline.moc"
