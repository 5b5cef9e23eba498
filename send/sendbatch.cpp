#include "sendbatch.h"

#include "readerexchange.h"

#include <QDateTime>

#include <array>
#include <cstdio>
#include <unistd.h>

SendBatch::SendBatch(ReaderExchange *exchange, bool verbose, QObject *parent)
    : QObject(parent), m_exchange(exchange), m_verbose(verbose)
{
    connect(m_exchange, &ReaderExchange::finished, this, &SendBatch::onFinished);
    if (m_verbose) {
        connect(m_exchange, &ReaderExchange::requestSent, this,
                [this](const QString &, const QByteArray &frame) { trace("sent", frame); });
        connect(m_exchange, &ReaderExchange::replyRead, this,
                [this](const QByteArray &bytes) { trace("read", bytes); });
    }
}

void SendBatch::run(const QStringList &requests)
{
    m_queue = requests;
    next();
}

void SendBatch::runStandardInput()
{
    m_inputOpen = true;
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, &SendBatch::readInput);
}

void SendBatch::readInput()
{
    std::array<char, 4096> buffer;
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n > 0) {
        m_partialLine.append(buffer.data(), n);
        takeLines(false);
        return;
    }
    m_input.reset();
    m_inputOpen = false;
    takeLines(true);
}

void SendBatch::takeLines(bool atEnd)
{
    qsizetype end;
    while ((end = m_partialLine.indexOf('\n')) >= 0 || (atEnd && !m_partialLine.isEmpty())) {
        if (end < 0)
            end = m_partialLine.size();
        const QString line = QString::fromLocal8Bit(m_partialLine.first(end)).trimmed();
        m_partialLine.remove(0, end + 1);
        if (!line.isEmpty() && !line.startsWith(u'#'))
            m_queue.append(line);
    }
    next();
}

void SendBatch::next()
{
    if (m_exchange->isRunning())
        return;
    if (!m_queue.isEmpty())
        m_exchange->start(m_queue.takeFirst());
    else if (!m_inputOpen)
        emit done(m_allReplies ? 0 : 1);
}

void SendBatch::onFinished(const ExchangeOutcome &outcome)
{
    if (outcome.kind != ExchangeOutcome::Kind::Reply)
        m_allReplies = false;
    std::fputs(qPrintable(outcome.text), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    next();
}

void SendBatch::trace(const char *what, const QByteArray &bytes) const
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    std::fprintf(stderr, "%s %s %s\n", qPrintable(time), what, bytes.toHex(' ').toUpper().constData());
}
