#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP as a request to end the run: the running
// exchanges are called off, and the summary and the report are still
// written. The signal is then back at its default, so a second one ends
// the program at once.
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
