#pragma once

// One exchange with the reader, driven by its link's signals, phase by
// phase (Phase, changed only in enter()):
//
//   Opening     request text --checkRequest--> frame (01 + bytes + LRC);
//               link (serial device, socket://, rfc2217://) opened on demand
//   Quieting    bytes still coming dropped until the line has been quiet
//               for the gap (the settle time after a frame cut short)
//   Writing     link bytesWritten: all handed over
//   HeaderWait  from the end of the frame's wire time: link readyRead /
//   BodyWait    wait timer --> ReplyIntake (header 6, body L - 6)
//   Deciding    Reply::outcome (LRC, device, status) --> finished(record)
//   Idle        a port chosen meanwhile takes over here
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
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class ReaderLink;

// The longest the exchange waits for the six header bytes, and then for the
// rest of the frame; each wait ends the moment its bytes are in. A line
// that takes none of the frame for `header` ends the exchange too.
struct ExchangeWaits {
    std::chrono::milliseconds header{5000};
    std::chrono::milliseconds body{2000};
    // The quiet the line must have kept before each frame, so that bytes
    // trailing the last reply are not read as the start of the next:
    // 3.5 characters at 9600 baud. Zero sends at once.
    std::chrono::microseconds gap{3646};
    // The quiet wanted after an exchange that ended inside a frame or was
    // cancelled, since the rest of that frame may still be on its way.
    std::chrono::milliseconds settle{500};
};

class ReaderExchange : public QObject
{
    Q_OBJECT

public:
    using Waits = ExchangeWaits;
    enum class LinkState { Closed, Opening, Open, Failed };
    Q_ENUM(LinkState)
    enum class Wait { Header, Body };
    Q_ENUM(Wait)
    // Where an exchange is; Idle between exchanges.
    enum class Phase { Idle, Opening, Quieting, Writing, HeaderWait, BodyWait, Deciding };
    Q_ENUM(Phase)

    // Time one 8N1 character takes at 9600 baud: 10 bits.
    static constexpr std::chrono::nanoseconds wireByteTime{1'041'667};

    explicit ReaderExchange(const QString &portName, Waits waits = {}, QObject *parent = nullptr);
    ~ReaderExchange() override;

    Waits waits() const { return m_waits; }
    Phase phase() const { return m_phase; }
    bool isRunning() const { return m_phase != Phase::Idle; }
    QString portName() const { return m_portName; }
    LinkState linkState() const { return m_linkState; }
    QString linkError() const { return m_linkError; }
    // What the link noted since it last began to open.
    QStringList linkNotes() const { return m_linkNotes; }

    // Takes effect at once when no exchange runs: the old link closes and
    // the new one is opened. A running exchange is not cut short; the
    // change follows as soon as it has finished.
    void setPortName(const QString &portName);

    // Opens the link now rather than at the first exchange; the result
    // comes as linkStateChanged().
    void openLink();
    void closeLink();

    // Starts one exchange; ignored while one is running. `line` goes into
    // the record, `tag` comes back with finished().
    void start(const QString &request, RequestForm form = RequestForm::Typed, std::optional<int> line = {},
               quint64 tag = 0);
    // An exchange that ends at once as refused, `refusal` its line: for
    // requests refused before they could be read (too long to keep whole).
    void refuse(const QString &request, const QString &refusal, std::optional<int> line = {}, quint64 tag = 0);

    // Ends the running exchange now: finished() reports it cancelled before
    // this returns.
    void cancel();

signals:
    void linkStateChanged(ReaderExchange::LinkState state, const QString &reason);
    // The frame about to be sent; its last two bytes are the LRC.
    void requestSent(const QByteArray &frame);
    // A wait for reply bytes began, this long.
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
    void enter(Phase phase);
    void begin(const QString &request, std::optional<int> line, quint64 tag);
    void ensureLink();
    void retireLink();
    void applyPortName(const QString &portName);
    void setLinkState(LinkState state, const QString &reason = {});
    void onOpened();
    void onLost(const QString &reason);
    void quietThenSend();
    void checkQuiet();
    void dropWaiting();
    void sendFrame();
    void onBytesWritten();
    void startHeaderWait();
    void onWaitTimeout();
    void takeWaiting(bool waitExpired);
    void startWait(Wait wait, std::chrono::milliseconds length);
    void decide(const ExchangeOutcome &outcome);
    void closeRecord(const ExchangeOutcome &outcome);
    void report();

    // Marks the time spent inside start(), from where an outcome is posted.
    struct InStart {
        explicit InStart(bool &flag) : m_flag(flag) { m_flag = true; }
        ~InStart() { m_flag = false; }
        bool &m_flag;
    };
    ExchangeOutcome portError(const QString &reason) const;

    Phase m_phase = Phase::Idle;
    QString m_portName;
    std::optional<QString> m_pendingPortName;  // chosen while an exchange ran
    std::unique_ptr<ReaderLink> m_link;
    LinkState m_linkState = LinkState::Closed;
    QString m_linkError;
    QStringList m_linkNotes;
    QStringList m_notesToRecord;
    Waits m_waits;
    QTimer m_waitTimer;
    QElapsedTimer m_clock;         // since the exchange started
    std::chrono::nanoseconds m_writeStarted{0};
    QByteArray m_frame;
    ReplyIntake m_intake;
    ExchangeRecord m_record;
    quint64 m_tag = 0;
    // The quiet the next frame waits for, counted from the end of the last
    // exchange or the last byte, whichever came later.
    std::chrono::microseconds m_quietWanted{0};
    std::chrono::steady_clock::time_point m_quietSince;
    std::chrono::steady_clock::time_point m_quietingStarted;
    int m_pastFrame = 0;  // bytes that came after the last reply's frame, not yet counted as dropped
    bool m_inStart = false;
    quint64 m_serial = 0;    // tells a posted report of an ended exchange apart
};
