/*
 * Drives one ReaderExchange through a row of requests, one at a time, and turns the outcomes into
 * output lines and an exit code. Control goes in a loop: next() starts an exchange, its finished
 * signal reaches onFinished(), and that calls next() again before it logs and prints. With
 * standard input the loop can run dry, and InputLines' signals wake it. A failure of input or
 * output sets m_stopped, which ends the loop.
 */
#include "sendbatch.h"

#include "inputlines.h"
#include "readerexchange.h"
#include "recordlog.h"
#include "request.h"

#include <QDateTime>

#include <cerrno>

namespace {

// A line this long cannot be any request, however it is spaced: the
// longest one, written out as "0xHH, " pairs, is under a third of it.
constexpr qsizetype longestLine = 256 * 1024;

}

SendBatch::SendBatch(ReaderExchange *exchange, Settings settings, QObject *parent)
    : QObject(parent), m_exchange(exchange), m_settings(settings)
{
    connect(m_exchange, &ReaderExchange::finished, this, &SendBatch::onFinished);
    if (m_settings.verbose) {
        connect(m_exchange, &ReaderExchange::requestSent, this,
                [this](const QByteArray &frame) { trace("sent", frame); });
        connect(m_exchange, &ReaderExchange::replyRead, this,
                [this](const QByteArray &bytes) { trace("read", bytes); });
    }
}

SendBatch::~SendBatch() = default;

void SendBatch::run(const QStringList &requests)
{
    m_arguments = requests;
    next();
}

void SendBatch::runStandardInput()
{
    m_input = std::make_unique<InputLines>(0, longestLine);
    connect(m_input.get(), &InputLines::available, this, &SendBatch::next);
    connect(m_input.get(), &InputLines::ended, this, &SendBatch::next);
    m_input->start();
    next();
}

void SendBatch::next()
{
    // Input signals can come in the middle of an exchange. They are dropped here, as onFinished()
    // calls next() anyway and the line stays in m_input until taken.
    if (m_stopped || m_exchange->isRunning())
        return;
    if (!m_input) {
        if (m_nextArgument < m_arguments.size()) {
            // Moved on before start(), so that a finished signal raised inside that call would
            // find the next argument. The number handed over counts from 1.
            ++m_nextArgument;
            m_exchange->start(m_arguments[m_nextArgument - 1], RequestForm::Outside, int(m_nextArgument));
        } else {
            emit done(m_allReplies ? 0 : 1);
        }
        return;
    }
    if (const auto line = m_input->take()) {
        const QString text = QString::fromLocal8Bit(line->text);
        if (line->tooLong)
            m_exchange->refuse(text + QStringLiteral("..."), QStringLiteral("Invalid request - too long"), line->number);
        else
            m_exchange->start(text, RequestForm::Outside, line->number);
        return;
    }
    // Nothing to take yet: the available or ended signal calls again.
    if (!m_input->atEnd())
        return;
    if (!m_input->error().isEmpty())
        stop("read standard input", m_input->error());
    else
        emit done(m_allReplies ? 0 : 1);
}

void SendBatch::onFinished(const ExchangeRecord &record)
{
    if (m_stopped)
        return;
    const ExchangeOutcome &outcome = record.outcome;
    if (outcome.kind != ExchangeOutcome::Kind::Reply)
        m_allReplies = false;
    const QByteArray text = m_settings.json ? Record::toJsonLine(record) : outcome.text.toLocal8Bit() + '\n';
    // The next frame goes out first: the reader works on it while this
    // line is written.
    next();
    if (m_settings.log && !m_settings.log->append(record)) {
        stop("write the log", m_settings.log->errorString());
        return;
    }
    print(text);
}

bool SendBatch::print(const QByteArray &text)
{
    if (m_settings.outputClosed) {
        stop("write standard output", qt_error_string(EBADF));
        return false;
    }
    // Cleared first, so that the reason given on failure is not left over from an earlier call.
    // The flush after each line lets a pipe's reader see it at once and brings a write error out
    // now.
    errno = 0;
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
        || std::fflush(stdout) != 0) {
        stop("write standard output", qt_error_string(errno));
        return false;
    }
    return true;
}

void SendBatch::stop(const char *what, const QString &reason)
{
    // Set before done() goes out, so that whatever signal follows finds the batch stopped and
    // starts nothing.
    m_stopped = true;
    std::fprintf(stderr, "q7265-send: cannot %s: %s\n", what, qPrintable(reason));
    emit done(2);
}

void SendBatch::trace(const char *what, const QByteArray &bytes) const
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    std::fprintf(stderr, "%s %s %s\n", qPrintable(time), what, bytes.toHex(' ').toUpper().constData());
}
