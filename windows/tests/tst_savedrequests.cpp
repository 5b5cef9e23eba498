/*
 * Checks how a script text becomes a set of saved requests and goes back to text. read() gives a
 * set and an error, and write() puts the set out again with comments, blank lines and line ends as
 * they were. made() and edited() build single entries from the fields a user fills in, and are
 * compared with reference files and then read back. The last tests cover the checks on a single
 * field and holdsAll(), which holds a finished exchange against its expectations.
 */
#include "savedrequests.h"

#include "reply.h"

#include <QFile>
#include <QTest>

namespace {

// A saved set, or the text a set is expected to be written as, from the
// files beside this test.
QString dataFile(const char *name)
{
    // Opened without text mode, so line ends arrive as they stand in the file; the comparisons are
    // exact to the character. A file that cannot be read stops the whole run, as there would be
    // nothing to compare with.
    QFile file(QStringLiteral(TEST_DATA "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

// An entry's fields, without its lines: what the window shows of it.
struct Fields {
    SavedRequest::Kind kind;
    QString name;
    QString request;
    QString note;
    QStringList expected;
    // Stays 0 for a request; a pause has this and its kind, and leaves the other fields empty.
    int pauseMs;

    // Lets QCOMPARE compare whole lists of entries, field by field.
    bool operator==(const Fields &) const = default;
};

QList<Fields> fieldsOf(const SavedSet &set)
{
    QList<Fields> fields;
    for (const SavedRequest &e : set.entries)
        fields.append({e.kind, e.name, e.request, e.note, e.expected, e.pauseMs});
    return fields;
}

Fields request(const char *name, const char *text, const char *note = "", QStringList expected = {})
{
    return {SavedRequest::Kind::Request, QLatin1String(name), QLatin1String(text), QLatin1String(note), expected, 0};
}

Fields pause(int ms)
{
    return {SavedRequest::Kind::Pause, {}, {}, {}, {}, ms};
}

}

namespace QTest {
template <>
char *toString(const Fields &f)
{
    // QTest frees the text it gets from here, so it has to be a copy of its own and not a pointer
    // into the temporary string.
    return qstrdup(qPrintable(QStringLiteral("{%1 %2|%3|%4|%5|%6}")
                                  .arg(f.kind == SavedRequest::Kind::Pause ? "pause" : "request", f.name, f.request, f.note,
                                       f.expected.join(u';'))
                                  .arg(f.pauseMs)));
}
}

// Makes the list known to the meta-type system, which the data columns and QFETCH go through.
Q_DECLARE_METATYPE(QList<Fields>)

class TestSavedRequests : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void writtenBackUnchanged_data();
    void writtenBackUnchanged();
    void made();
    void edited_data();
    void edited();
    void checks_data();
    void checks();
    void holdsAll_data();
    void holdsAll();
};

void TestSavedRequests::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Fields>>("entries");
    QTest::addColumn<QString>("error");

    // Blanks around a line are dropped but those inside it stay, in the name as well, since a
    // request without a name comment takes its own text as its name.
    QTest::newRow("written by hand: requests named after themselves")
        << "0800030140\n\n# a comment\n  08 00 04 01 40  \n"
        << QList<Fields>{request("0800030140", "0800030140"), request("08 00 04 01 40", "08 00 04 01 40")} << "";
    // The note waits for the next request, while both expect lines go back to 0A0B; 0C0D gets
    // neither.
    QTest::newRow("a note belongs to the request after it, expect lines to the one before")
        << "note first\n0A0B\nexpect 0102\nexpect status 01\n0C0D\n"
        << QList<Fields>{request("0A0B", "0A0B", "first", {"0102", "status 01"}), request("0C0D", "0C0D")} << "";
    // The mark at the start must not hide the name comment behind it, and the CR must not end up
    // in the name or the request.
    QTest::newRow("a byte-order mark and Windows line ends")
        << QStringLiteral("\ufeff# name: Read\r\n0800030140\r\n") << QList<Fields>{request("Read", "0800030140")} << "";
    QTest::newRow("a request that starts with hex letters")
        << "ABCD\nfe01\n" << QList<Fields>{request("ABCD", "ABCD"), request("fe01", "fe01")} << "";
    QTest::newRow("every kind of expectation a script takes")
        << "0A0B\nexpect status 00\nexpect reply\n# name: T\n0C0D\nexpect timeout\n"
        << QList<Fields>{request("0A0B", "0A0B", "", {"status 00", "reply"}), request("T", "0C0D", "", {"timeout"})} << "";
    QTest::newRow("a pause is an entry of its own, between the requests")
        << "0A0B\npause 250\n0C0D\n" << QList<Fields>{request("0A0B", "0A0B"), pause(250), request("0C0D", "0C0D")} << "";
    // The pattern is kept as it was written, prefix, separators and wildcards included, and not
    // brought into one form.
    QTest::newRow("bytes in every form q7265-send reads")
        << "0A0B\nexpect 0x01, 09:XX-03*\n" << QList<Fields>{request("0A0B", "0A0B", "", {"0x01, 09:XX-03*"})} << "";
    QTest::newRow("a line of separators is passed over, as q7265-send does")
        << " - : \n0A0B\n" << QList<Fields>{request("0A0B", "0A0B")} << "";
    // From here on the rows are refused. Each expects an empty set, even where good requests stand
    // before the bad line: a script is taken whole or not at all.
    QTest::newRow("expect before any request")
        << "expect 0102\n0A0B\n" << QList<Fields>{} << "line 1: expect with no request just before it";
    // The pause comes between, so the expect line has no request directly before it, though there
    // is one further up.
    QTest::newRow("expect after a pause: refused as q7265-send refuses it")
        << "0A0B\npause 10\nexpect 0102\n" << QList<Fields>{} << "line 3: expect with no request just before it";
    // The position counts along the whole line from 1: "expect " takes seven characters and 01 two
    // more, so the X is at 10.
    QTest::newRow("a bad pattern: named where q7265-send names it")
        << "0A0B\nexpect 01X9\n" << QList<Fields>{} << "line 2: expect: bad wildcard at position 10";
    QTest::newRow("a word of wildcard letters is no request")
        << "XX\n" << QList<Fields>{} << "line 1: unknown word \"XX\"";
    QTest::newRow("a measure line is not the window's to keep")
        << "0A0B\nmeasure v = bytes 6 in 0..9\n" << QList<Fields>{}
        << "line 2: a measured value is not kept by the window's saved requests";
    QTest::newRow("nor a capture line")
        << "0A0B\ncapture id = bytes 4..5\n" << QList<Fields>{} << "line 2: \"capture\" is not kept by the window's saved requests";
    QTest::newRow("an expect line with a captured name")
        << "0A0B\nexpect 01${id}*\n" << QList<Fields>{}
        << "line 2: expect 01${id}*: a captured ${NAME} is not kept by the window's saved requests";
}

void TestSavedRequests::read()
{
    QFETCH(QString, text);
    QFETCH(QList<Fields>, entries);
    QFETCH(QString, error);

    // A reading with an empty error is a good one; the error is compared first, as it explains a
    // set that came out empty.
    const RequestScript::Reading reading = RequestScript::read(text);
    QCOMPARE(reading.error, error);
    QCOMPARE(fieldsOf(reading.set), entries);
}

void TestSavedRequests::writtenBackUnchanged_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("the window's own lines") << "# Q7265 saved requests: runs as q7265-send --script FILE\n\n"
                                               "# name: Read\nnote a token on it\n0800030140\nexpect 01 09 XX *\n";
    // Several blank lines in a row and the blanks behind the request have to survive, although
    // none of them shows in an entry's fields.
    QTest::newRow("comments, blank lines and separators") << "# bench set\n\n\n# first\n08 00 03 01 40   \n\n# the end\n";
    QTest::newRow("expect status, expect a kind, pauses") << "0A0B\nexpect status 0E\nexpect bad-device\npause 500\n0C0D\n";
    // What reading leaves out of the fields, the mark and the CRs, still has to be in the text
    // written back.
    QTest::newRow("Windows line ends and a byte-order mark") << QStringLiteral("\ufeff# name: R\r\n0A0B\r\nexpect timeout\r\n");
    // No line end is added to a last line that had none.
    QTest::newRow("no line end after the last line") << "0A0B\n0C0D";
    QTest::newRow("comments only") << "# nothing yet\n";
    // Empty text stays empty: the opening lines of a new set are not put into it.
    QTest::newRow("empty") << "";
}

void TestSavedRequests::writtenBackUnchanged()
{
    QFETCH(QString, text);

    const RequestScript::Reading reading = RequestScript::read(text);
    QCOMPARE(reading.error, QString());
    QCOMPARE(RequestScript::write(reading.set), text);
}

void TestSavedRequests::made()
{
    // What a new set gets, in lines q7265-send reads; a name that is the
    // request itself needs no comment.
    SavedSet set = RequestScript::emptySet();
    // A line break inside a name or note would start a new script line, so each CR and LF becomes
    // a blank. The CR LF in the note therefore reads back as two blanks, "put a  token on".
    set.entries.append(RequestScript::made(QStringLiteral("Read\nthe token"), QStringLiteral("0800030140"),
                                           QStringLiteral("put a\r\ntoken on"), {QStringLiteral("01 09 XX *"), QStringLiteral("status 00")}));
    // With no name given, reading names the entry after its request, 0A0B.
    set.entries.append(RequestScript::made(QString(), QStringLiteral("0A0B"), QString(), {}));
    set.entries.append(RequestScript::made(QStringLiteral("0C0D"), QStringLiteral("0C0D"), QString(), {}));
    const QString text = RequestScript::write(set);
    QCOMPARE(text, dataFile("made.ref"));
    QCOMPARE(fieldsOf(RequestScript::read(text).set),
             (QList<Fields>{request("Read the token", "0800030140", "put a  token on", {"01 09 XX *", "status 00"}),
                            request("0A0B", "0A0B"), request("0C0D", "0C0D")}));
}

void TestSavedRequests::edited_data()
{
    QTest::addColumn<QString>("text");  // the first entry is edited
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("written");

    // Comments above and between the first entry's lines, and a request
    // with trailing blanks: what was not changed stays as it was written.
    const QString set = dataFile("commented.q7265");
    // The values that match the file are passed in as well, because edited() takes the complete
    // fields and not just the changed one.
    QTest::newRow("renamed: only the name comment changes")
        << set << "Read it" << "0800030140" << "old" << QStringList{"status 00"} << dataFile("commented-renamed.ref");
    QTest::newRow("the note and the reply changed in their lines")
        << set << "Read" << "0800030140" << "new" << QStringList{"01 09 *"} << dataFile("commented-note-and-reply.ref");
    // An empty name or note takes its line out. The second expectation has no line yet and needs a
    // new one.
    QTest::newRow("note and name removed, a second expect line added")
        << set << "" << "0800030140" << "" << QStringList{"status 00", "reply"} << dataFile("commented-unnamed.ref");
    // An empty list takes the expect lines away along with the change of request.
    QTest::newRow("another request")
        << set << "Read" << "0800040140" << "old" << QStringList{} << dataFile("commented-other-request.ref");
    QTest::newRow("a name and a note given to a request that had neither")
        << dataFile("bare.q7265") << "First" << "0A0B" << "a note" << QStringList{"timeout"} << dataFile("bare-named.ref");
}

void TestSavedRequests::edited()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, request);
    QFETCH(QString, note);
    QFETCH(QStringList, expected);
    QFETCH(QString, written);
    // A request with its name removed reads back under its own text, so that is the name to look
    // for.
    const Fields wanted{SavedRequest::Kind::Request, name.isEmpty() ? request : name, request, note, expected, 0};

    RequestScript::Reading reading = RequestScript::read(text);
    QCOMPARE(reading.error, QString());
    // The old entry is passed along because it carries the lines, and with them the comments, that
    // the fields do not show. The other entries are left alone and have to come out unchanged.
    reading.set.entries[0] = RequestScript::edited(reading.set.entries.at(0), name, request, note, expected);
    QCOMPARE(RequestScript::write(reading.set), written);
    // And read back as the fields say.
    const RequestScript::Reading again = RequestScript::read(written);
    QCOMPARE(fieldsOf(again.set).constFirst(), wanted);
}

void TestSavedRequests::checks_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("requestWhy");
    QTest::addColumn<QString>("expectedWhy");

    // An empty reason means that the text is accepted.
    QTest::newRow("bytes") << "0800030140" << "010900030140004AB5" << "" << "";
    QTest::newRow("spaced, wildcards") << "08 00 03 01 40" << "01 09 XX xx 4a" << "" << "";
    QTest::newRow("a status and a kind are expectations too") << "0A0B" << "status 0E" << "" << "";
    QTest::newRow("an outcome's kind") << "0A0B" << "timeout" << "" << "";
    // Only the pattern is given here, so the X is at position 3, not at 10 as in a full expect
    // line.
    QTest::newRow("half a wildcard") << "0A0B" << "01X9" << "" << "bad wildcard at position 3";
    // Blanks alone count as no request, and the three digits of 010 cannot make whole bytes.
    QTest::newRow("an empty request") << "  " << "010" << "the request is empty, and a script has no line for that"
                                      << "odd number of digits";
    // A script would run "pause 10" as a pause, so it must not be saved as a request.
    QTest::newRow("a word where the request goes") << "pause 10" << "" << "a script reads this line as no request"
                                                   << "expect what? a reply's bytes, status CC or an outcome kind";
}

void TestSavedRequests::checks()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(QString, requestWhy);
    QFETCH(QString, expectedWhy);

    QCOMPARE(RequestScript::checkRequest(request), requestWhy);
    QCOMPARE(RequestScript::checkExpected(expected), expectedWhy);
}

void TestSavedRequests::holdsAll_data()
{
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("holds");

    const QByteArray reply = QByteArray::fromHex("010900030140004AB5");
    QTest::newRow("the same bytes") << QStringList{"010900030140004AB5"} << reply << true;
    // Six bytes are fixed and the last three may be anything; the same reply also has to pass as
    // status 00.
    QTest::newRow("wildcards and status 00") << QStringList{"010900030140XXXXXX", "status 00"} << reply << true;
    // The pattern fits this reply but the status does not, and every expectation has to hold.
    QTest::newRow("one of two fails") << QStringList{"01 09 *", "status 0E"} << reply << false;
    QTest::newRow("a reply expected, nothing came") << QStringList{"reply"} << QByteArray() << false;
    QTest::newRow("a timeout expected, and nothing came") << QStringList{"timeout"} << QByteArray() << true;
    // With nothing expected there is nothing to fail, so any reply will do.
    QTest::newRow("none expected") << QStringList{} << reply << true;
}

void TestSavedRequests::holdsAll()
{
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, received);
    QFETCH(bool, holds);

    ExchangeRecord record;
    record.received = received;
    // No bytes stand for a timeout, which is put together by hand; received bytes get their
    // outcome from Reply, so the status lines are tested against a real reading of the reply.
    record.outcome = received.isEmpty() ? ExchangeOutcome{ExchangeOutcome::Kind::Timeout, QStringLiteral("Timeout - No response")}
                                        : Reply::outcome(received);
    QCOMPARE(RequestScript::holdsAll(expected, record), holds);
}

QTEST_APPLESS_MAIN(TestSavedRequests)
#include "tst_savedrequests.moc"
