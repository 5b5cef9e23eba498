#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT) and SIGTERM as a request to end the run: the running
// exchanges are called off, and the summary and the report are still
// written. The signal is then back at its default, so a second one ends
// the program at once. On Windows (stopsignalswindows.cpp) Ctrl-C and
// Ctrl-Break come as SIGINT, a closed console or an ended session as
// SIGTERM.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void received(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
