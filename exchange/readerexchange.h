#pragma once

// One exchange with the reader, driven by its link's signals, stage by
// stage (Stage, changed only in enter()):
//
//   Starting      made by start(); nothing done yet
//   Opening       request text --checkRequest--> frame (01 + bytes + LRC);
//                 link (serial device, socket://, rfc2217://) opened on demand
//   Reconnecting  the last frame got no byte back over a connection: a new
//                 one leaves its late answer behind with the old
//   Quieting      bytes still coming dropped until the line has been quiet
//                 for the gap (after an exchange cut short: until it could
//                 no longer be answered, then the clearing quiet)
//   Writing       link bytesWritten: all handed over (none taken for
//                 writeStall: a broken line, a port error)
//   HeaderWait    from the end of the frame's wire time: link readyRead /
//   BodyWait      wait timer --> ReplyIntake (header 6, body L - 6)
//   Deciding      Reply::outcome (LRC, device, status) --> finished(record)
//
// The running exchange is one value; none means idle. start() and refuse()
// only make that value: every step, and so every signal, comes from the
// event loop, never from inside them. finished() is emitted once the
// exchange is gone, so a handler may start the next one; a port chosen
// meanwhile takes over only after finished() has been delivered.
//
// The exchange owns the link: it opens it for a port name, closes it when
// it fails, and opens it again for the next exchange. A refused request, a
// link that cannot be opened and one that fails mid-exchange all end in
// finished() too, so every start() gets one answer.

#include "exchangerecord.h"
#include "outcome.h"
#include "precisealarm.h"
#include "portname.h"
#include "replyintake.h"
#include "request.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class ReaderLink;

// The longest the exchange waits for the six header bytes, and then for the
// rest of the frame; each wait ends the moment its bytes are in.
struct ExchangeWaits {
    std::chrono::milliseconds header{5000};
    std::chrono::milliseconds body{2000};
    // The quiet the line must have kept before each frame, so that bytes
    // trailing the last reply are not read as the start of the next:
    // 3.5 characters at 9600 baud. Zero sends at once.
    std::chrono::microseconds gap{3646};
    // The quiet wanted after an exchange that ended inside a frame or was
    // cancelled, since the rest of that frame may still be on its way.
    std::chrono::milliseconds clearingQuiet{500};
};

class ReaderExchange : public QObject
{
    Q_OBJECT

public:
    using Waits = ExchangeWaits;
    enum class LinkState { Closed, Opening, Open, Failed };
    Q_ENUM(LinkState)
    // Clearing: before the frame, the line waits out an answer to an
    // exchange that was cut short.
    enum class Wait { Header, Body, Clearing };
    Q_ENUM(Wait)
    // Where an exchange is; Idle between exchanges.
    enum class Stage { Idle, Starting, Opening, Reconnecting, Quieting, Writing, HeaderWait, BodyWait, Deciding };
    Q_ENUM(Stage)

    // Time one 8N1 character takes at 9600 baud: 10 bits.
    static constexpr std::chrono::nanoseconds wireByteTime{1'041'667};
    // A line that takes no byte of the frame for this long is broken.
    static constexpr std::chrono::seconds writeStall{2};

    explicit ReaderExchange(const QString &portName, Waits waits = {}, QObject *parent = nullptr);
    ~ReaderExchange() override;

    Waits waits() const { return m_waits; }
    Stage stage() const { return m_running ? m_running->stage : Stage::Idle; }
    bool isRunning() const { return m_running.has_value(); }
    QString portName() const { return m_portName; }
    LinkState linkState() const { return m_linkState; }
    QString linkError() const { return m_linkError; }
    // What the link noted since it last began to open.
    QStringList linkNotes() const { return m_linkNotes; }

    // How long, from now, before the next frame could go at the soonest
    // when the line stays quiet; zero once it is clear. After an exchange
    // cut short this is the rest of the time its answer could still come,
    // and the clearing quiet after it.
    std::chrono::milliseconds clearingLeft() const;

    // The running exchange's record as it stands; by requestSent() it holds
    // what making the line quiet came to (dropped, noisy). None when idle.
    const ExchangeRecord *recordSoFar() const { return m_running ? &m_running->record : nullptr; }

    // Takes effect at once when no exchange runs: the old link closes and
    // the new one is opened. A running exchange is not cut short; the
    // change follows as soon as its finished() has been delivered. A new
    // port is a new line: nothing of the old one's clearing carries over.
    void setPortName(const QString &portName);

    // Opens the link now rather than at the first exchange; the result
    // comes as linkStateChanged().
    void openLink();
    void closeLink();

    // Starts one exchange; ignored while one is running. `line` goes into
    // the record, `tag` comes back with finished().
    void start(const QString &request, RequestForm form = RequestForm::Typed, std::optional<qint64> line = {},
               quint64 tag = 0);
    // An exchange that ends as refused, `refusal` its line: for requests
    // refused before they could be read (too long to keep whole).
    void refuse(const QString &request, const QString &refusal, std::optional<qint64> line = {}, quint64 tag = 0);

    // Ends the running exchange now: finished() reports it cancelled before
    // this returns. Whatever the reader may still send in answer is waited
    // out before the next frame (clearingLeft()).
    void cancel();

signals:
    void linkStateChanged(ReaderExchange::LinkState state, const QString &reason);
    // The request as framed, before the port is touched; its last two
    // bytes are the LRC.
    void requestFramed(const QByteArray &frame);
    // The frame, as it goes out; a frame that never reaches the port is
    // not sent, and its record has no frame.
    void requestSent(const QByteArray &frame);
    // A wait began, this long.
    void waitStarted(ReaderExchange::Wait wait, std::chrono::milliseconds length);
    // Reply bytes as the exchange read them.
    void replyRead(const QByteArray &bytes);
    // The link has something to say that does not stop it; it goes into
    // the next record too.
    void linkNoted(const QString &note);
    // Once per start(), as soon as the outcome is known, but never from
    // inside start() itself, so a handler may start the next exchange.
    void finished(const ExchangeRecord &record, quint64 tag);

private:
    // The exchange that runs.
    struct Running {
        quint64 id = 0;  // tells a step posted for an ended exchange apart
        quint64 tag = 0;
        Stage stage = Stage::Starting;
        ExchangeRecord record;
        ReplyIntake intake;
        QByteArray frame;  // empty until the request is framed
        QElapsedTimer clock;  // since the exchange started
        std::chrono::nanoseconds writeStarted{0};
        std::chrono::steady_clock::time_point quietingStarted;
        // The latest the reader may still answer: the end of the wait that
        // runs, once the frame has gone out.
        std::optional<std::chrono::steady_clock::time_point> answerBy;
    };

    // What the last exchange left on the line, for the next frame to allow
    // for: quiet for `quiet`, counted from `since` or the last byte,
    // whichever is later.
    struct LineState {
        std::chrono::microseconds quiet{0};
        std::chrono::steady_clock::time_point since;
        // The last exchange was cut short: the rest of its answer may
        // still come, and what comes is counted for the next record.
        bool clearing = false;
        // A frame got no byte back: over a connection, its answer may still
        // come, late, and would be read as the next frame's.
        bool unanswered = false;
        int dropped = 0;  // for the next record: past the last frame, or while clearing
    };

    void enter(Stage stage);
    bool stillRuns(quint64 id) const { return m_running && m_running->id == id; }
    void begin(const QString &request, std::optional<qint64> line, quint64 tag);
    void proceed(RequestForm form);
    void ensureLink();
    void retireLink();
    void applyPortName(const QString &portName);
    void setLinkState(LinkState state, const QString &reason = {});
    void onOpened();
    void onLost(const QString &reason);
    void onReadyRead();
    void linkReady();
    void quietThenSend();
    void checkQuiet();
    void dropWaiting();
    void dropBetweenExchanges();
    void sendFrame();
    void onBytesWritten();
    void startHeaderWait();
    void onWaitTimeout();
    void takeWaiting(bool waitExpired);
    void startWait(Wait wait, std::chrono::milliseconds length);
    void decide(const ExchangeOutcome &outcome);
    void closeRecord(const ExchangeOutcome &outcome);
    void report();
    ExchangeOutcome portError(const QString &reason) const;

    QString m_portName;
    std::optional<QString> m_pendingPortName;  // chosen while an exchange ran
    std::unique_ptr<ReaderLink> m_link;
    LinkState m_linkState = LinkState::Closed;
    QString m_linkError;
    QStringList m_linkNotes;
    QStringList m_notesToRecord;
    Waits m_waits;
    QTimer m_waitTimer;
    PreciseAlarm m_quietAlarm;  // the gap wants finer than milliseconds
    std::optional<Running> m_running;
    quint64 m_lastId = 0;
    LineState m_line;
};
