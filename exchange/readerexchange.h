#pragma once

// One exchange with the reader, driven by its link's signals:
//
//   request text --checkRequest--> frame (01 + bytes + LRC)
//        --> link (serial device, socket://, rfc2217://), opened on demand
//   link bytesWritten: all handed over and the frame's wire time passed
//        --> header wait starts
//   link readyRead / wait timer --> ReplyIntake (header 6, body L - 6)
//        --> Reply::outcome (LRC, device, status) --> finished(outcome)
//
// The exchange owns the link: it opens it for a port name, closes it when
// it fails, and opens it again for the next exchange. A refused request, a
// link that cannot be opened and one that fails mid-exchange all end in
// finished() too, so every start() gets one answer.

#include "exchangerecord.h"
#include "outcome.h"
#include "portname.h"
#include "replyintake.h"
#include "request.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class ReaderLink;

// The longest the exchange waits for the six header bytes, and then for the
// rest of the frame; each wait ends the moment its bytes are in. A line
// that takes none of the frame for `header` ends the exchange too.
struct ExchangeWaits {
    std::chrono::milliseconds header{5000};
    std::chrono::milliseconds body{2000};
};

class ReaderExchange : public QObject
{
    Q_OBJECT

public:
    using Waits = ExchangeWaits;
    enum class LinkState { Closed, Opening, Open, Failed };
    Q_ENUM(LinkState)

    // Time one 8N1 character takes at 9600 baud: 10 bits.
    static constexpr std::chrono::nanoseconds wireByteTime{1'041'667};

    explicit ReaderExchange(const QString &portName, Waits waits = {}, QObject *parent = nullptr);
    ~ReaderExchange() override;

    Waits waits() const { return m_waits; }
    QString portName() const { return m_portName; }
    bool isRunning() const { return m_running; }
    LinkState linkState() const { return m_linkState; }
    QString linkError() const { return m_linkError; }

    // Takes effect at once when no exchange runs: the old link closes and
    // the new one is opened. A running exchange is not cut short; the
    // change follows as soon as it has finished.
    void setPortName(const QString &portName);

    // Opens the link now rather than at the first exchange; the result
    // comes as linkStateChanged().
    void openLink();
    void closeLink();

    // Starts one exchange; ignored while one is running.
    void start(const QString &request, RequestForm form = RequestForm::Typed);
    // An exchange that ends at once in "Invalid request - too long", for a
    // request so long that it was not even kept whole; `shown` is what the
    // record says of it.
    void refuseTooLong(const QString &shown);

    // Ends the running exchange without an outcome.
    void cancel();

    // The exchange that finished() reported last.
    const ExchangeRecord &lastRecord() const { return m_record; }

signals:
    void linkStateChanged(ReaderExchange::LinkState state, const QString &reason);
    // The request was accepted: its LRC text and the frame about to be sent.
    void requestSent(const QString &lrc, const QByteArray &frame);
    // A wait for reply bytes began, this long.
    void waitStarted(std::chrono::milliseconds length);
    // Reply bytes as the exchange read them.
    void replyRead(const QByteArray &bytes);
    // Once per start(), never from inside start() itself, so a handler may
    // start the next exchange.
    void finished(const ExchangeOutcome &outcome);

private:
    enum class Step { Idle, Checking, Opening, Writing, Waiting, Decided };

    void begin(const QString &request);
    void ensureLink();
    void setLinkState(LinkState state, const QString &reason = {});
    void onOpened();
    void onLost(const QString &reason);
    void sendFrame();
    void onBytesWritten();
    void startHeaderWait();
    void onWaitTimeout();
    void takeWaiting(bool waitExpired);
    void startWait(std::chrono::milliseconds length);
    void finish(const ExchangeOutcome &outcome);
    ExchangeOutcome portError(const QString &reason) const;

    QString m_portName;
    std::optional<QString> m_nextPortName;
    std::unique_ptr<ReaderLink> m_link;
    LinkState m_linkState = LinkState::Closed;
    QString m_linkError;
    Waits m_waits;
    QTimer m_waitTimer;
    QElapsedTimer m_clock;         // since the exchange started
    std::chrono::nanoseconds m_writeStarted{0};
    QByteArray m_frame;
    ReplyIntake m_intake;
    ExchangeRecord m_record;
    Step m_step = Step::Idle;
    bool m_running = false;  // from start() until finished() is emitted
    quint64 m_serial = 0;    // tells a queued finished() of a cancelled exchange apart
};
