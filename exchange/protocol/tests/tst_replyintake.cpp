/*
 * Checks how reply bytes that arrive in pieces are put together into one frame. Each row plays its
 * steps against a fresh intake: bytes arrive and are taken from at once, or the running wait ends.
 * The six-byte header is taken first, and its length field tells how much body is to follow; a
 * wait that ends makes do with what is there. The pieces taken, the stage reached, the reply and
 * the bytes left over are compared at the end.
 */
#include "outcomeprint.h"
#include "replyintake.h"

#include <QTest>

namespace {

using Kind = ExchangeOutcome::Kind;

// Gives words, so that a failed comparison can be read. A stage added without a case here would
// come out empty and match no row.
QString progressName(ReplyIntake::Progress progress)
{
    switch (progress) {
    case ReplyIntake::Progress::Header:
        return QStringLiteral("header");
    case ReplyIntake::Progress::Body:
        return QStringLiteral("body");
    case ReplyIntake::Progress::Done:
        return QStringLiteral("done");
    }
    return {};
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

}

class ReplyIntakeTest : public QObject
{
    Q_OBJECT

private slots:
    // Each step is either bytes arriving (hex), taken from at once, or
    // "wait ends": the wait that runs has run out.
    void arrival_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("taken");  // the pieces of every take, in order
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("unread");
        QTest::addColumn<bool>("insideFrame");
        QTest::addColumn<ExchangeOutcome>("outcome");  // once done

        // Fills the column in rows that do not reach done, where it is not compared.
        const ExchangeOutcome none;
        const ExchangeOutcome good{Kind::Reply, QStringLiteral("010900030140004AB5")};
        const ExchangeOutcome badChecksum{Kind::BadChecksum, QStringLiteral(" Bad Checksum")};
        const ExchangeOutcome timeout{Kind::Timeout, QStringLiteral("Timeout - No response")};
        // Must stay equal to the text arrival() looks for. Any other step goes to fromHex, which
        // skips what is not a hex digit and would turn a misspelt wait into bytes.
        const QString wait = QStringLiteral("wait ends");

        // The length 09 counts the whole frame, so six bytes of header leave three for the body.
        QTest::newRow("a whole frame at once: header, then body")
            << QStringList{"010900030140004AB5"} << QStringList{"010900030140", "004AB5"} << "done"
            << "010900030140004AB5" << "" << false << good;
        QTest::newRow("the frame in pieces that straddle the header")
            << QStringList{"0109000301", "40004A", "B5"} << QStringList{"010900030140", "004AB5"} << "done"
            << "010900030140004AB5" << "" << false << good;
        QTest::newRow("bytes past the frame are never part of the reply")
            << QStringList{"010900030140004AB5AA", "BB"} << QStringList{"010900030140", "004AB5"} << "done"
            << "010900030140004AB5" << "AABB" << false << good;
        QTest::newRow("a header too short to read waits, unread")
            << QStringList{"01090003"} << QStringList{} << "header" << "" << "01090003" << true << none;
        // Four bytes are enough to go on with, as they hold the length field. The 01 that follows
        // is not yet the whole body, so it stays unread.
        QTest::newRow("four bytes stand as the header when its wait ends; the body gets a wait of its own")
            << QStringList{"01090003", wait, "01"} << QStringList{"01090003"} << "body" << "01090003" << "01" << true
            << none;
        // The reply has seven of its nine bytes. Its last two, 40 00, are held against 0A F5 and
        // fail.
        QTest::newRow("what came when the body's wait ends stands as the body")
            << QStringList{"010900030140", "00", wait} << QStringList{"010900030140", "00"} << "done" << "01090003014000"
            << "" << true << badChecksum;
        // The three bytes are still taken and kept in the reply, though the outcome is a timeout.
        QTest::newRow("fewer than four bytes when the header's wait ends: a timeout")
            << QStringList{"010900", wait} << QStringList{"010900"} << "done" << "010900" << "" << true << timeout;
        // Taking nothing still yields one piece, an empty one, so the list is not empty.
        QTest::newRow("nothing at all: a timeout, and no frame begun")
            << QStringList{wait} << QStringList{""} << "done" << "" << "" << false << timeout;
        // A length of 5 is shorter than the header itself, so an empty body ends the frame at
        // once. The check bytes 01 40 then fail against 07 F8.
        QTest::newRow("a length field below 7 leaves no body to wait for")
            << QStringList{"010500030140"} << QStringList{"010500030140", ""} << "done" << "010500030140" << "" << false
            << badChecksum;
        QTest::newRow("a wait that ends once done takes nothing more")
            << QStringList{"010900030140004AB5", "01", wait} << QStringList{"010900030140", "004AB5"} << "done"
            << "010900030140004AB5" << "01" << false << good;
    }

    void arrival()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, taken);
        QFETCH(QString, progress);
        QFETCH(QString, reply);
        QFETCH(QString, unread);
        QFETCH(bool, insideFrame);
        QFETCH(ExchangeOutcome, outcome);

        ReplyIntake intake;
        QStringList pieces;
        for (const QString &step : steps) {
            const bool waitEnds = step == u"wait ends";
            if (!waitEnds)
                intake.arrive(QByteArray::fromHex(step.toLatin1()));
            // Runs on every step, after any bytes of that step have been put in. Empty pieces are
            // kept, since rows list them.
            for (const QByteArray &piece : intake.take(waitEnds))
                pieces.append(hex(piece));
        }
        QCOMPARE(pieces, taken);
        QCOMPARE(progressName(intake.progress()), progress);
        QCOMPARE(hex(intake.reply()), reply);
        QCOMPARE(hex(intake.unread()), unread);
        QCOMPARE(intake.endedInsideFrame(), insideFrame);
        // The outcome is asked for only once done; before that the reply may still grow.
        if (intake.progress() == ReplyIntake::Progress::Done)
            QCOMPARE(intake.outcome(), outcome);
    }
};

QTEST_APPLESS_MAIN(ReplyIntakeTest)
#include "tst_replyintake.moc"
