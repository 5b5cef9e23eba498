#pragma once

#include "exchangerecord.h"

#include <QObject>
#include <QStringList>

#include <cstdio>
#include <memory>

class InputLines;
class ReaderExchange;
class RecordLog;

// Runs requests one after another on one exchange and prints each outcome
// as it comes: the line the window shows, or with --json the exchange's
// record. Requests come from the command line or, line by line, from
// standard input as it is read, so a pipe is answered as it flows.
class SendBatch : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        bool verbose = false;
        bool json = false;
        RecordLog *log = nullptr;
        bool outputClosed = false;  // standard output was closed at start
    };

    SendBatch(ReaderExchange *exchange, Settings settings, QObject *parent = nullptr);
    ~SendBatch() override;

    void run(const QStringList &requests);
    void runStandardInput();

signals:
    // 0 when every outcome was a status-00 reply, 1 when any was not, 2 when
    // input or output failed.
    void done(int exitCode);

private:
    void next();
    void onFinished(const ExchangeRecord &record);
    bool print(const QByteArray &text);
    void stop(const char *what, const QString &reason);
    void trace(const char *what, const QByteArray &bytes) const;

    ReaderExchange *m_exchange;
    Settings m_settings;
    QStringList m_arguments;
    qsizetype m_nextArgument = 0;
    std::unique_ptr<InputLines> m_input;
    bool m_allReplies = true;
    bool m_stopped = false;
};
