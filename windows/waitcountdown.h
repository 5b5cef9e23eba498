#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

// The whole seconds left of the exchange's current wait, for the operator
// to see. It wakes only when that number changes, and not at all once
// stopped, so a window with no exchange waiting has no timer running.
class WaitCountdown : public QObject
{
    Q_OBJECT

public:
    explicit WaitCountdown(QObject *parent = nullptr);

    void start(std::chrono::milliseconds length);
    void stop();
    bool isActive() const { return m_tick.isActive(); }

    // Rounded up, so that it reads 5 at the start of a 5 s wait and 1 in its
    // last second.
    int secondsLeft() const;

signals:
    void secondsLeftChanged(int seconds);

private:
    void tick();

    QTimer m_tick;
    QDeadlineTimer m_deadline;
};
