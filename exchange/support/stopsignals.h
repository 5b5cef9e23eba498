#pragma once

#include <QList>
#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

// Signals that ask the program to end (Ctrl-C, SIGTERM; for the window a
// closed terminal too), turned into a Qt signal so that it ends as it
// would otherwise: a run still writes its summary, and either program
// lets go of its port, whose lock file would be left behind by a death
// from the signal. One at a time in a process. The signal is then back at
// its default, so a second one ends the program at once. On Windows
// (stopsignalswindows.cpp) the numbers are not asked for: Ctrl-C and
// Ctrl-Break come as SIGINT, a closed console or an ended session as
// SIGTERM.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(const QList<int> &numbers = defaultNumbers(), QObject *parent = nullptr);
    ~StopSignals() override;

    // Ctrl-C (SIGINT) and SIGTERM.
    static QList<int> defaultNumbers() { return {SIGINT, SIGTERM}; }

signals:
    void received(int signal);

private:
    QList<int> m_numbers;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
