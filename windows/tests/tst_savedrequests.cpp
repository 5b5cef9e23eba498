#include "savedrequests.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<SavedRequest>)

class TestSavedRequests : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void written();
    void read_data();
    void read();
    void checkExpected_data();
    void checkExpected();
    void matches_data();
    void matches();
};

void TestSavedRequests::roundTrip_data()
{
    QTest::addColumn<QList<SavedRequest>>("requests");

    QTest::newRow("none") << QList<SavedRequest>{};
    QTest::newRow("name and request only") << QList<SavedRequest>{{"Read the token", "0800030140", "", ""}};
    QTest::newRow("note and expected reply") << QList<SavedRequest>{
        {"Read", "0800030140", "the token must lie on the reader", "010900030140XXXXXX"},
        {"Bad device", "0800040140", "", "01 09 00 03 01 40 0E XX XX"}};
    QTest::newRow("the empty request") << QList<SavedRequest>{{"Start byte and LRC alone", "", "", ""}};
    QTest::newRow("a name that reads like a request or a word") << QList<SavedRequest>{
        {"expect 00", "0800030140", "", ""}, {"note", "0A0B", "", ""}, {"# hash", "0C0D", "", ""}};
}

void TestSavedRequests::roundTrip()
{
    QFETCH(QList<SavedRequest>, requests);

    // The empty request is a blank line to a script reader, so it comes
    // back missing: the one row where the round trip loses something, and
    // on purpose, since q7265-send would not send it either.
    QList<SavedRequest> expected = requests;
    expected.removeIf([](const SavedRequest &saved) { return saved.request.isEmpty(); });
    const RequestScript::Reading reading = RequestScript::read(RequestScript::write(requests));
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.requests, expected);
}

void TestSavedRequests::written()
{
    // What q7265-send reads: only its own kinds of lines, the name a comment.
    const QString text = RequestScript::write({{"Read\nthe token", "0800030140", "put a\r\ntoken on", "01 09 XX"}});
    QCOMPARE(text, QStringLiteral("# Q7265 saved requests: runs as q7265-send --script FILE\n"
                                  "\n"
                                  "# name: Read the token\n"
                                  "note put a  token on\n"
                                  "0800030140\n"
                                  "expect 01 09 XX\n"));
}

void TestSavedRequests::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<SavedRequest>>("requests");
    QTest::addColumn<QString>("error");

    QTest::newRow("written by hand: requests named after themselves")
        << "0800030140\n\n# a comment\n  08 00 04 01 40  \n"
        << QList<SavedRequest>{{"0800030140", "0800030140", "", ""}, {"08 00 04 01 40", "08 00 04 01 40", "", ""}}
        << "";
    QTest::newRow("a note belongs to the request after it, expect to the one before")
        << "note first\n0A0B\nexpect 0102\nexpect 01XX\n0C0D\n"
        << QList<SavedRequest>{{"0A0B", "0A0B", "first", "01XX"}, {"0C0D", "0C0D", "", ""}} << "";
    QTest::newRow("a byte-order mark and Windows line ends")
        << QStringLiteral("\ufeff# name: Read\r\n0800030140\r\n")
        << QList<SavedRequest>{{"Read", "0800030140", "", ""}} << "";
    QTest::newRow("a request that starts with hex letters") << "ABCD\nfe01\n"
        << QList<SavedRequest>{{"ABCD", "ABCD", "", ""}, {"fe01", "fe01", "", ""}} << "";
    QTest::newRow("expect before any request") << "expect 0102\n0A0B\n" << QList<SavedRequest>{}
                                               << "line 1: expect with no request before it";
    QTest::newRow("expect a kind: not a reply the window can keep") << "0A0B\nexpect timeout\n"
        << QList<SavedRequest>{} << "line 2: expect timeout: the window keeps only a reply's bytes here";
    QTest::newRow("expect a status: not kept either") << "0A0B\nexpect status 01\n" << QList<SavedRequest>{}
                                                      << "line 2: expect status 01: the window keeps only a reply's bytes here";
    QTest::newRow("a bad pattern: named where q7265-send names it") << "0A0B\nexpect 01X9\n" << QList<SavedRequest>{}
                                                                   << "line 2: expect: bad wildcard at position 10";
    QTest::newRow("bytes in every form q7265-send reads")
        << "0A0B\nexpect 0x01, 09:XX-03*\n" << QList<SavedRequest>{{"0A0B", "0A0B", "", "0x01, 09:XX-03*"}} << "";
    QTest::newRow("a line of separators is passed over, as q7265-send does") << " - : \n0A0B\n"
        << QList<SavedRequest>{{"0A0B", "0A0B", "", ""}} << "";
    QTest::newRow("a word of wildcard letters is no request") << "XX\n" << QList<SavedRequest>{}
                                                              << "line 1: unknown word \"XX\"";
    QTest::newRow("a pause: not kept") << "0A0B\npause 100\n0C0D\n" << QList<SavedRequest>{}
                                       << "line 2: \"pause\" is not kept by the window's saved requests";
}

void TestSavedRequests::read()
{
    QFETCH(QString, text);
    QFETCH(QList<SavedRequest>, requests);
    QFETCH(QString, error);

    const RequestScript::Reading reading = RequestScript::read(text);
    QCOMPARE(reading.error, error);
    QCOMPARE(reading.requests, requests);
}

void TestSavedRequests::checkExpected_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");

    QTest::newRow("bytes") << "010900030140004AB5" << "";
    QTest::newRow("spaced bytes and wildcards") << "01 09 XX xx 4a" << "";
    QTest::newRow("separators, 0x and a final *") << "0x01:09,XX *" << "";
    QTest::newRow("half a wildcard") << "01X9" << "bad wildcard at position 3";
    QTest::newRow("a space inside a byte") << "0 109" << "separator inside a byte pair at position 2";
    QTest::newRow("a comment after the bytes") << "0109 # reply" << "bad character at position 6";
    QTest::newRow("odd") << "010" << "odd number of digits";
    QTest::newRow("nothing") << "  " << "expect what? a reply's bytes, status CC or an outcome kind";
    QTest::newRow("a kind") << "timeout" << "the window keeps only a reply's bytes here";
    QTest::newRow("a status") << "status 00" << "the window keeps only a reply's bytes here";
}

void TestSavedRequests::checkExpected()
{
    QFETCH(QString, text);
    QFETCH(QString, why);

    QCOMPARE(RequestScript::checkExpected(text), why);
}

void TestSavedRequests::matches_data()
{
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("matches");

    const QByteArray reply = QByteArray::fromHex("010900030140004AB5");
    QTest::newRow("the same bytes") << "010900030140004AB5" << reply << true;
    QTest::newRow("spaced, lower case") << "01 09 00 03 01 40 00 4a b5" << reply << true;
    QTest::newRow("wildcards over the status and LRC") << "010900030140XXXXXX" << reply << true;
    QTest::newRow("one byte other") << "010900030140014AB5" << reply << false;
    QTest::newRow("a byte short") << "010900030140004A" << reply << false;
    QTest::newRow("a byte more") << "010900030140004AB5XX" << reply << false;
    QTest::newRow("nothing came") << "XX" << QByteArray() << false;
    QTest::newRow("a pattern no script reads") << "01X9" << QByteArray::fromHex("0109") << false;
    QTest::newRow("a final * over the rest") << "0109 *" << reply << true;
    QTest::newRow("a final *, the start other") << "0209*" << reply << false;
    QTest::newRow("a status is no pattern") << "status 00" << reply << false;
}

void TestSavedRequests::matches()
{
    QFETCH(QString, expected);
    QFETCH(QByteArray, received);
    QFETCH(bool, matches);

    QCOMPARE(RequestScript::matches(expected, received), matches);
}

QTEST_APPLESS_MAIN(TestSavedRequests)
#include "tst_savedrequests.moc"
