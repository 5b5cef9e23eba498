/*
 * Writes to standard output, the log, the listeners and standard error, and keeps the state that
 * ends it all at the first failed write. print() and record() both report through fail(), and
 * return false from then on. counted() feeds the totals that the timer's progress line shows, and
 * m_progressShown tells diagnostic() whether such a line must be wiped first.
 */
#include "runoutput.h"

#include "recordlog.h"
#include "runtally.h"
#include "systemerror.h"

#include <QJsonDocument>

#include <cerrno>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Progress only once a run has gone on this long: a short one ends before
// anyone would look.
constexpr auto progressAfter = 1s;
constexpr auto progressEvery = 500ms;

}

RunOutput::RunOutput(Settings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings))
{
    m_clock.start();
    if (m_settings.progress) {
        m_progressTimer.setInterval(progressEvery);
        connect(&m_progressTimer, &QTimer::timeout, this, &RunOutput::showProgress);
        // Nothing stops this single shot when the run ends early, so it looks at the clock, which
        // finish() makes invalid.
        QTimer::singleShot(progressAfter, this, [this] {
            if (!m_failed && m_clock.isValid()) {
                showProgress();
                m_progressTimer.start();
            }
        });
    }
}

RunOutput::~RunOutput() = default;

bool RunOutput::print(const QByteArray &line)
{
    if (m_failed)
        return false;
    if (m_settings.outputClosed) {
        fail(QStringLiteral("standard output"), errnoText(EBADF));
        return false;
    }
    // A value left by an earlier call would otherwise still stand after a failure that sets none.
    // The flush below makes a failed write show at its own line, not at a later one.
    errno = 0;
    if (std::fwrite(line.constData(), 1, size_t(line.size()), stdout) != size_t(line.size()) || std::fflush(stdout) != 0) {
        fail(QStringLiteral("standard output"), errnoText(writeFailureErrno()));
        return false;
    }
    return true;
}

bool RunOutput::record(const QJsonObject &object)
{
    if (m_settings.json && !print(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'))
        return false;
    // Without --json print() is not called, so an earlier failure has to be caught here. Listeners
    // come last: they see a record only once standard output and the log have taken it.
    if (m_failed)
        return false;
    if (m_settings.log && !m_settings.log->append(object)) {
        fail(QStringLiteral("the log file %1").arg(m_settings.logPath), m_settings.log->errorString());
        return false;
    }
    for (RecordListener *listener : m_listeners)
        listener->take(object);
    return true;
}

void RunOutput::diagnostic(const QString &line)
{
    clearProgress();
    const QByteArray text = line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

void RunOutput::counted(bool passed)
{
    ++m_requests;
    if (!passed)
        ++m_failures;
}

void RunOutput::finish()
{
    m_progressTimer.stop();
    m_clock.invalidate();
    clearProgress();
}

void RunOutput::fail(const QString &what, const QString &reason)
{
    // The order matters: finish() stops the timer before the message, so no progress is drawn
    // after it, and the signal goes last, when its receivers find hasFailed() true.
    m_failed = true;
    finish();
    diagnostic(QStringLiteral("q7265-send: cannot write %1: %2").arg(what, reason));
    emit failed();
}

void RunOutput::showProgress()
{
    const double seconds = double(m_clock.elapsed()) / 1000;
    // The carriage return goes back to the line's start and the escape clears what a longer text
    // left behind. 30 requests in 4 seconds show as 7.5 a second.
    const QByteArray line = QStringLiteral("\r%1, %2 failed, %3 a second\x1b[K")
                                .arg(countOf(m_requests, "request"), QString::number(m_failures),
                                     QString::number(seconds > 0 ? double(m_requests) / seconds : 0, 'f', 1))
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    m_progressShown = true;
}

void RunOutput::clearProgress()
{
    if (!m_progressShown)
        return;
    std::fputs("\r\x1b[K", stderr);
    m_progressShown = false;
}
