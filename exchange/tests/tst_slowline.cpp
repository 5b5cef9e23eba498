#include "frames.h"
#include "outcomeprint.h"
#include "readerexchange.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Kind = ExchangeOutcome::Kind;

namespace {

constexpr ExchangeWaits quickWaits{300ms, 300ms};
const QByteArray goodReply = QByteArray::fromHex("010900030140004AB5");

// The reader's end of a pseudo-terminal, played by the test byte by byte:
// it takes the frame as slowly as it is told to, or not at all.
struct FarEnd {
    FarEnd()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
        // Held open so that the master sees no hang-up between exchanges.
        held = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(held, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(held, TCSANOW, &raw);
    }
    ~FarEnd()
    {
        ::close(held);
        ::close(master);
    }

    // Takes at most `most` bytes of what the utility has sent.
    QByteArray take(qsizetype most = 1 << 20)
    {
        QByteArray bytes(most, Qt::Uninitialized);
        const auto n = ::read(master, bytes.data(), size_t(most));
        bytes.resize(n > 0 ? n : 0);
        received += bytes;
        return bytes;
    }

    void answer(const QByteArray &bytes) { QCOMPARE(::write(master, bytes.constData(), size_t(bytes.size())), bytes.size()); }

    int master = -1;
    int held = -1;
    QString path;
    QByteArray received;
};

// A request of `bytes` bytes after the start byte (length field and all).
QString requestOf(int bytes)
{
    return QStringLiteral("0800030140") + QString((bytes - 5) * 2, u'0');
}

ExchangeOutcome outcomeOf(const QSignalSpy &finished)
{
    return finished.first().first().value<ExchangeRecord>().outcome;
}

}

class SlowLineTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_far = std::make_unique<FarEnd>();
        QVERIFY(!m_far->path.isEmpty());
        m_exchange = std::make_unique<ReaderExchange>(m_far->path, quickWaits);
    }

    // A frame far longer than the terminal holds goes out in pieces as the
    // line takes them: a full output buffer is no port failure.
    void frameLongerThanTheLineHoldsGoesOutWhole()
    {
        const QString request = requestOf(16380);
        QTimer drain;
        connect(&drain, &QTimer::timeout, this, [this, &request] {
            m_far->take(2048);
            if (m_far->received.size() == TestFrames::ofRequest(request).size())
                m_far->answer(goodReply);
        });
        drain.start(5ms);
        QSignalSpy finished(m_exchange.get(), &ReaderExchange::finished);
        m_exchange->start(request);
        QVERIFY(finished.wait(20000));
        QCOMPARE(outcomeOf(finished), (ExchangeOutcome{Kind::Reply, QString::fromLatin1(goodReply.toHex().toUpper())}));
        QCOMPARE(m_far->received, TestFrames::ofRequest(request));
    }

    // The reader cannot answer before the frame has reached it; at 9600
    // baud 1000 bytes take 1.04 s, and the header wait counts from then.
    void headerWaitCountsFromTheFramesTimeOnTheWire()
    {
        const QString request = requestOf(999);
        QSignalSpy finished(m_exchange.get(), &ReaderExchange::finished);
        QSignalSpy waits(m_exchange.get(), &ReaderExchange::waitStarted);
        m_exchange->start(request);
        // The terminal takes the whole frame at once: only the wire is slower.
        QTRY_COMPARE((m_far->take(), m_far->received), TestFrames::ofRequest(request));
        QTimer::singleShot(1100ms, this, [this] { m_far->answer(goodReply); });
        QVERIFY(finished.wait(5000));
        QCOMPARE(outcomeOf(finished).kind, Kind::Reply);
        QVERIFY(!waits.isEmpty());
        QCOMPARE(waits.first().at(0).value<ReaderExchange::Wait>(), ReaderExchange::Wait::Header);
        QVERIFY(waits.first().at(1).value<std::chrono::milliseconds>() >= 1000ms + quickWaits.header);
    }

    // A line that takes nothing is broken, not a reader that does not
    // answer, and what was not sent is dropped: the next exchange's frame
    // goes out with no stale tail ahead.
    void lineThatTakesNothingFailsAndDropsTheRest()
    {
        const QString request = requestOf(16380);
        QSignalSpy finished(m_exchange.get(), &ReaderExchange::finished);
        m_exchange->start(request);
        QVERIFY(finished.wait(5000));
        QCOMPARE(outcomeOf(finished),
                 (ExchangeOutcome{Kind::PortError, QStringLiteral("Port error - %1: the port took nothing for 2 s").arg(m_far->path)}));
        while (!m_far->take().isEmpty()) {
        }
        QVERIFY(m_far->received.size() < TestFrames::ofRequest(request).size());

        m_far->received.clear();
        finished.clear();
        m_exchange->start(QStringLiteral("0800030140"));
        QTRY_COMPARE((m_far->take(), m_far->received), TestFrames::ofRequest(QStringLiteral("0800030140")));
        m_far->answer(goodReply);
        QVERIFY(finished.wait(3000));
        QCOMPARE(outcomeOf(finished).kind, Kind::Reply);
    }

private:
    std::unique_ptr<FarEnd> m_far;
    std::unique_ptr<ReaderExchange> m_exchange;
};

QTEST_GUILESS_MAIN(SlowLineTest)
#include "tst_slowline.moc"
