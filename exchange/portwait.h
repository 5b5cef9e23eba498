#pragma once

// q7265-send's --wait-port: a port that does not open yet (a fixture still
// booting, an adapter not yet enumerated, a server not yet listening) is
// tried again until it opens or the time given is up.

#include "readerexchange.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class PortWait : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{250};

    // `reopen` makes each further try; without it the exchange opens its
    // link at once. A caller that rations connections passes its own.
    PortWait(ReaderExchange &exchange, std::chrono::milliseconds limit, std::function<void()> reopen = {},
             QObject *parent = nullptr);

    // After a failed open: true when another try is coming (the result is a
    // new linkStateChanged), false when the time is up.
    bool tryAgain();

private:
    ReaderExchange &m_exchange;
    std::function<void()> m_reopen;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};
