/*
 * Checks the short note that goes with the outcome of an exchange: how many bytes came, from which
 * device, with which status, or why there is no reply to describe. Each row gives the received
 * bytes, the kind of outcome and the note due. The bytes are read by Reply, the outcome comes from
 * the row or from Reply's own checks, and outcomeNote() gets both. No reader, port or application
 * object is needed.
 */
#include "outcomenote.h"
#include "reply.h"

#include <QTest>

// Lets the kind travel through the test table as a QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(ExchangeOutcome::Kind)

class TestOutcomeNote : public QObject
{
    Q_OBJECT

private slots:
    void note_data();
    void note();
};

void TestOutcomeNote::note_data()
{
    using Kind = ExchangeOutcome::Kind;
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Kind>("kind");
    // Empty for the kinds the reply checks give: then the checks themselves
    // make the outcome from the bytes, so the note is read against what the
    // operator really sees.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("note");

    // The second byte gives the length, 09 for nine bytes, and the seventh the status. The last
    // two are the LRC: the XOR of the bytes before them, here 4A, and then its complement B5.
    QTest::newRow("reply without data") << QByteArray::fromHex("010900030140004AB5") << Kind::Reply << QString()
                                        << "9 bytes: device 03, status 00, no data bytes";
    QTest::newRow("reply with one data byte") << QByteArray::fromHex("010A00030140001A53AC") << Kind::Reply << QString()
                                              << "10 bytes: device 03, status 00, 1 data byte";
    QTest::newRow("reply with three data bytes") << QByteArray::fromHex("010C0003014000AABBCC926D") << Kind::Reply
                                                 << QString() << "12 bytes: device 03, status 00, 3 data bytes";
    QTest::newRow("status line gives its code") << QByteArray::fromHex("010900030140014BB4") << Kind::Status << QString()
                                                << "9 bytes: device 03, status 01";
    QTest::newRow("status line of a reply too short for a status byte")
        << QByteArray::fromHex("0106000304FB") << Kind::Status << QString() << "6 bytes: device 03, no status byte";
    // The length byte says 0C, twelve, but six bytes came. 01, 0C, 00 and 03 give 0E by XOR, with
    // F1 as complement, so the LRC fits by chance and only the length tells that the reply is
    // short.
    QTest::newRow("short reply whose LRC happens to match says how short")
        << QByteArray::fromHex("010C00030EF1") << Kind::Status << QString() << "6 of 12 bytes: device 03, no status byte";
    QTest::newRow("bad checksum: reply came up short")
        << QByteArray::fromHex("010900030140") << Kind::BadChecksum << QString() << "6 of 9 bytes arrived";
    QTest::newRow("bad checksum: one byte missing")
        << QByteArray::fromHex("010900030140004A") << Kind::BadChecksum << QString() << "8 of 9 bytes arrived";
    QTest::newRow("bad checksum: whole reply, wrong LRC") << QByteArray::fromHex("010900030140004AB4") << Kind::BadChecksum
                                                         << QString() << "9 bytes: LRC 4AB5 expected, 4AB4 received";
    // The status byte is 01 where the LRC was made for 00. The XOR goes from 4A to 4B, so 4BB4 is
    // expected although 4AB5 came unharmed.
    QTest::newRow("bad checksum: whole reply, bytes changed before the LRC")
        << QByteArray::fromHex("010900030140014AB5") << Kind::BadChecksum << QString()
        << "9 bytes: LRC 4BB4 expected, 4AB5 received";
    QTest::newRow("bad device") << QByteArray::fromHex("010900040140004DB2") << Kind::BadDevice << QString()
                                << "9 bytes: device 04, 03 expected";
    // From here on the row gives the text itself: these outcomes come from the exchange, and the
    // bytes alone could not tell a timeout from a port that failed.
    QTest::newRow("timeout, nothing came") << QByteArray() << Kind::Timeout << "Timeout - No response"
                                           << "nothing came back within the wait";
    QTest::newRow("timeout, one byte came") << QByteArray::fromHex("01") << Kind::Timeout << "Timeout - No response"
                                            << "only 1 byte came back, too few for a reply";
    QTest::newRow("timeout, three bytes came") << QByteArray::fromHex("010900") << Kind::Timeout << "Timeout - No response"
                                               << "only 3 bytes came back, too few for a reply";
    QTest::newRow("refused") << QByteArray() << Kind::Refused << "Invalid request - odd number of digits"
                             << "nothing was sent to the reader";
    QTest::newRow("port failed before the reply") << QByteArray() << Kind::PortError
                                                  << "Port error - Input/output error"
                                                  << "the port failed before any reply came";
    QTest::newRow("port failed during the reply") << QByteArray::fromHex("010900") << Kind::PortError
                                                  << "Port error - Input/output error"
                                                  << "the port failed after 3 bytes of the reply";
}

void TestOutcomeNote::note()
{
    QFETCH(QByteArray, received);
    QFETCH(ExchangeOutcome::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QString, note);

    ExchangeOutcome outcome{kind, text};
    // Asks for null, not for empty: the rows that leave the outcome to the checks pass QString().
    // The kind is compared first, so a wrong outcome shows as such and not as a puzzling note.
    if (text.isNull()) {
        outcome = Reply::outcome(received);
        QCOMPARE(outcome.kind, kind);
    }
    QCOMPARE(outcomeNote(Reply::read(received), outcome), note);
}

QTEST_APPLESS_MAIN(TestOutcomeNote)
#include "tst_outcomenote.moc"
