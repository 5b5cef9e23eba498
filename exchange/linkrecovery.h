#pragma once

// Opens a lost port again by itself: a USB adapter plugged back in (found
// again by the same name, which for /dev/serial/by-id/ names follows the
// device wherever it lands), or a serial server that answers again. The
// tries come ever further apart, so that a port gone for good costs next to
// nothing, and the time of the next one is told so it can be shown.

#include "readerexchange.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// The first delay after a loss; each failed try doubles it, up to the longest.
struct RecoveryDelays {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{30000};
};

class LinkRecovery : public QObject
{
    Q_OBJECT

public:
    using Delays = RecoveryDelays;

    explicit LinkRecovery(ReaderExchange &exchange, Delays delays = {}, QObject *parent = nullptr);

    // When the next try is due; nothing while the port is open, opening or
    // closed on purpose.
    std::optional<QDateTime> nextTry() const;

    // Tries at once, as an operator's Send does; the tries after it keep
    // growing apart if it fails too.
    void tryNow();

signals:
    // A try is due at `when`, `delay` from now.
    void retryScheduled(const QDateTime &when, std::chrono::milliseconds delay);

private:
    void onLinkState(ReaderExchange::LinkState state);
    void schedule();

    ReaderExchange &m_exchange;
    Delays m_delays;
    std::chrono::milliseconds m_delay;
    QTimer m_timer;
    QDateTime m_due;
};
