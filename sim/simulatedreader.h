#pragma once

// A stand-in reader on a pseudo-terminal, for work and tests without
// hardware. It answers request frames (01, length low, length high, device,
// two command bytes, data, LRC) with a reply of the same form, and can be
// told to misbehave in each way the utility has to cope with.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct SimBehaviour {
    // Time one 8N1 character takes at 9600 baud.
    static constexpr std::chrono::nanoseconds wireByteTime{1'041'667};

    std::optional<quint8> status;      // forced status; else 00, 15 (bad LRC) or 0E (bad device)
    quint8 device = 0x03;              // device code the reply carries
    bool corruptLrc = false;           // flip the reply's last LRC byte
    bool silent = false;               // read requests, answer none
    int truncateTo = -1;               // send only the first N reply bytes
    int splitAt = -1;                  // pause after the first N reply bytes ...
    std::chrono::milliseconds splitPause{0}; // ... for this long
    std::chrono::microseconds byteGap{0};    // one byte at a time, this far apart
    bool paced = false;                // real 9600-baud timing for request and reply
    QByteArray stray;                  // bytes sent straight after the reply ...
    std::chrono::microseconds strayGap{0};   // ... one at a time, this far apart (0: all at once)
    QByteArray fixedReply;             // sent as the reply, whatever the request
    int hangupOn = 0;                  // hang up after answering the Nth request
    std::chrono::milliseconds noiseWhenIdle{0}; // noise once this long quiet after an answer
    bool mix = false;                  // vary the behaviour request by request
};

class SimulatedReader : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedReader(SimBehaviour behaviour = {}, QObject *parent = nullptr);
    ~SimulatedReader() override;

    // Opens the pseudo-terminal (and points `linkPath`, if given, at it).
    bool listen(const QString &linkPath = {});
    QString errorString() const { return m_error; }

    // The path a program opens: the link if there is one, else the terminal.
    QString portName() const;
    QString terminalPath() const { return m_terminalPath; }
    // The terminal the link points at, if this reader made one.
    QString linkedTerminal() const { return m_linkedTerminal; }

    void setBehaviour(const SimBehaviour &behaviour) { m_behaviour = behaviour; }

    // Sends bytes at once, outside any exchange (noise on the line).
    void sendRaw(const QByteArray &bytes);

    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesSent() const { return m_bytesSent; }
    int requestsAnswered() const { return m_requests; }
    // Stray bytes held back because this process woke too late to send
    // them on time.
    int strayDropped() const { return m_strayDropped; }

    // The reply the reader gives to a well-formed request frame.
    static QByteArray replyTo(const QByteArray &request, const SimBehaviour &behaviour);

signals:
    void requestReceived(const QByteArray &frame);
    void hungUp();
    // After a hang-up the reader serves again on a fresh terminal.
    void terminalChanged(const QString &path);

private:
    struct Chunk {
        std::chrono::nanoseconds due;
        QByteArray bytes;
        bool stray = false;
    };

    bool openTerminal();
    void closeTerminal();
    void onReadable();
    void answer(const QByteArray &request);
    void schedule(std::vector<Chunk> chunks);
    void sendDue();
    void dropOverdueStray(std::chrono::nanoseconds dueBefore);
    void writeOut();
    void hangUp();

    SimBehaviour m_behaviour;
    QString m_linkPath;
    QString m_terminalPath;
    QString m_linkedTerminal;  // the terminal m_linkPath was last pointed at
    QString m_error;
    int m_master = -1;
    int m_heldSlave = -1;
    int m_timerFd = -1;
    std::unique_ptr<QSocketNotifier> m_timerNotifier;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_in;
    QByteArray m_out;
    QTimer m_staleTimer;
    QTimer m_hangupTimer;
    QTimer m_noiseTimer;
    QElapsedTimer m_clock;
    std::vector<Chunk> m_pending;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
    int m_requests = 0;
    int m_strayDropped = 0;
};
