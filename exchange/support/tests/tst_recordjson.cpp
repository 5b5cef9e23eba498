// The one JSON shape of an exchange's record, as --json, the log file and
// the session log write it: every field for each kind of ending.

#include "recordjson.h"

#include <QTest>

using Kind = ExchangeOutcome::Kind;

namespace {

constexpr qint64 newYear2027 = 1'798'761'600'000;  // 2027-01-01T00:00:00Z

// An exchange as it stands after its frame went out, shared by the rows below; a row that needs
// another ending changes the returned copy.
ExchangeRecord sent(const QByteArray &received, ExchangeOutcome outcome)
{
    ExchangeRecord record;
    // The 5 ms must come out padded, as .005Z.
    record.startedMs = newYear2027 + 5;
    record.port = QStringLiteral("/dev/ttyUSB0");
    record.line = 3;
    record.request = QStringLiteral("0800030140");
    record.frame = QByteArray::fromHex("010800030140B44B");
    record.received = received;
    record.outcome = std::move(outcome);
    // One decimal more than the line keeps: 21.7654 is expected as 21.765.
    record.milliseconds = 21.7654;
    return record;
}

}

class RecordJsonTest : public QObject
{
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<ExchangeRecord>("record");
        QTest::addColumn<QString>("line");
        // The seventh byte, 00, is the reader's status, expected as "status":"00".
        const QByteArray reply = QByteArray::fromHex("010900030140004AB5");

        // QJsonObject keeps its keys sorted, so the expected text has them in alphabetical order,
        // not in the order a record is filled in.
        QTest::newRow("a reply: its status 00, ms to the microsecond, no link field")
            << sent(reply, {Kind::Reply, "010900030140004AB5"})
            << R"({"dropped":0,"frame":"010800030140B44B","kind":"reply","line":3,"ms":21.765,"noisy":false,)"
               R"("outcome":"010900030140004AB5","port":"/dev/ttyUSB0","received":"010900030140004AB5",)"
               R"("request":"0800030140","status":"00","time":"2027-01-01T00:00:00.005Z"})"
               "\n";
        QTest::newRow("a timeout: nothing received, no status")
            << [] {
                   // Nothing received is expected as an empty string, while a frame that was never
                   // sent, in the next row, is null.
                   ExchangeRecord r = sent({}, {Kind::Timeout, "Timeout - No response"});
                   r.dropped = 2;
                   r.noisy = true;
                   return r;
               }()
            << R"({"dropped":2,"frame":"010800030140B44B","kind":"timeout","line":3,"ms":21.765,"noisy":true,)"
               R"("outcome":"Timeout - No response","port":"/dev/ttyUSB0","received":"",)"
               R"("request":"0800030140","status":null,"time":"2027-01-01T00:00:00.005Z"})"
               "\n";
        QTest::newRow("refused, typed in: no frame, no line, the link's notes")
            << [] {
                   // With frame and line reset both fields stay in the object as null, whereas
                   // link appears only here, where the list has an entry; it sorts between line
                   // and ms.
                   ExchangeRecord r = sent({}, {Kind::Refused, "Invalid request"});
                   r.frame.reset();
                   r.line.reset();
                   r.link = QStringList{"the server kept 1200 baud, not 9600"};
                   return r;
               }()
            << R"({"dropped":0,"frame":null,"kind":"refused","line":null,"link":["the server kept 1200 baud, not 9600"],)"
               R"("ms":21.765,"noisy":false,"outcome":"Invalid request","port":"/dev/ttyUSB0","received":"",)"
               R"("request":"0800030140","status":null,"time":"2027-01-01T00:00:00.005Z"})"
               "\n";
    }

    void line()
    {
        QFETCH(ExchangeRecord, record);
        QFETCH(QString, line);
        // Compared as one whole text, so an extra field, a changed number format or a lost newline
        // fails as well.
        QCOMPARE(QString::fromUtf8(Record::toJsonLine(record)), line);
    }
};

QTEST_GUILESS_MAIN(RecordJsonTest)
#include "tst_recordjson.moc"
