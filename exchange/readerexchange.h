#pragma once

// One exchange with the reader, driven by the port's signals:
//
//   request text --checkRequest--> frame (01 + bytes + LRC) --> port
//   port readyRead / wait timer --> ReplyIntake (header 6, body L - 6)
//        --> Reply::outcome (LRC, device, status) --> finished(outcome)
//
// A refused request, a port that cannot be reopened and a port that fails
// mid-exchange all end in finished() too, so every start() gets one answer.

#include "outcome.h"
#include "replyintake.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <chrono>

// The longest the exchange waits for the six header bytes, and then for the
// rest of the frame; each wait ends the moment its bytes are in.
struct ExchangeWaits {
    std::chrono::milliseconds header{5000};
    std::chrono::milliseconds body{2000};
};

class ReaderExchange : public QObject
{
    Q_OBJECT

public:
    using Waits = ExchangeWaits;

    // `port` is not owned; it is expected open, and is reopened with the same
    // settings by the next start() after a port failure closed it.
    explicit ReaderExchange(QSerialPort *port, Waits waits = {}, QObject *parent = nullptr);

    Waits waits() const { return m_waits; }
    bool isRunning() const { return m_running; }

    // Starts one exchange; ignored while one is running.
    void start(const QString &request);

    // Ends the running exchange without an outcome.
    void cancel();

signals:
    // The request was accepted: its LRC text and the frame about to be sent.
    void requestSent(const QString &lrc, const QByteArray &frame);
    // Reply bytes as the exchange read them from the port.
    void replyRead(const QByteArray &bytes);
    // Emitted once per start(), always from the event loop, never from
    // inside start() itself, so a handler may start the next exchange.
    void finished(const ExchangeOutcome &outcome);

private:
    void takeWaiting(bool waitExpired);
    void onPortError(QSerialPort::SerialPortError error);
    void failPort();
    void finish(const ExchangeOutcome &outcome);

    QSerialPort *m_port;
    Waits m_waits;
    QTimer m_waitTimer;
    ReplyIntake m_intake;
    bool m_running = false;  // from start() until finished() is emitted
    bool m_decided = false;  // the outcome is known; nothing more is read
    quint64 m_serial = 0;    // tells a queued finished() of a cancelled exchange apart
};
