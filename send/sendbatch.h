#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <memory>

class ReaderExchange;

// Runs requests one after another on one exchange object and prints each
// outcome line as it comes. Requests come from the command line or, line by
// line, from standard input as it is read, so a pipe is answered as it flows.
class SendBatch : public QObject
{
    Q_OBJECT

public:
    SendBatch(ReaderExchange *exchange, bool verbose, QObject *parent = nullptr);

    void run(const QStringList &requests);
    void runStandardInput();

signals:
    // 0 when every outcome was a status-00 reply, else 1.
    void done(int exitCode);

private:
    void readInput();
    void takeLines(bool atEnd);
    void next();
    void onFinished(const ExchangeOutcome &outcome);
    void trace(const char *what, const QByteArray &bytes) const;

    ReaderExchange *m_exchange;
    bool m_verbose;
    QStringList m_queue;
    QByteArray m_partialLine;
    std::unique_ptr<QSocketNotifier> m_input;
    bool m_inputOpen = false;
    bool m_allReplies = true;
};
