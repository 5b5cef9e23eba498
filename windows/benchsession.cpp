/*
 * Carries each request from the operator to the log: `send` notes it in the history and starts the
 * exchange, and `take` judges, logs and announces the outcome before the history is written.
 * Exchanges of a repeat run come through the same `take` and are told apart by their tag. Changes
 * of the link's state drive the rest: a port that opens is remembered in the settings, and a local
 * one that fails is watched for until it returns. What lasts beyond the run is in QSettings and
 * the history file.
 */
#include "benchsession.h"

#include "configfolder.h"
#include "portname.h"
#include "readerport.h"
#include "repeatrun.h"
#include "savedrequests.h"

#include <QFile>
#include <QSettings>

namespace {

// What earlier runs stored is found by these keys, so a renamed key leaves the operator's ports
// and file path behind unread.
const QString lastPortKey = QStringLiteral("port/last");
const QString recentPortsKey = QStringLiteral("port/recent");
const QString savedRequestsKey = QStringLiteral("requests/file");
// Earlier versions kept the history among the settings.
const QString oldHistoryKey = QStringLiteral("requests/history");
constexpr qsizetype recentPortsKept = 10;

QString historyPath()
{
    return configFile(QStringLiteral("history.txt"));
}

}

BenchSession::BenchSession(const QString &portName, ExchangeWaits waits, QObject *parent)
    : QObject(parent), m_exchange(portName, waits)
{
    // Found by name among the window's children, as its controls are; as a
    // member it leaves the children before its parent deletes them.
    m_exchange.setObjectName(QStringLiteral("exchange"));
    m_exchange.setParent(this);

    // The old settings entry counts only while there is no history file. `keepHistory` writes the
    // file whenever it is missing, so the first exchange logged moves the old entries over, and
    // from then on the file is what is read.
    m_history = QFile::exists(historyPath()) ? RequestHistory::read(historyPath())
                                             : RequestHistory(QSettings().value(oldHistoryKey).toStringList());

    connect(&m_exchange, &ReaderExchange::linkStateChanged, this, &BenchSession::onLinkState);
    connect(&m_exchange, &ReaderExchange::finished, this, &BenchSession::take);
    // A lost local device is tried the moment it is back.
    connect(&m_deviceWatch, &DeviceWatch::appeared, this, [this] {
        // The device may appear while the link is in another state, for instance already open
        // again; only a failed link is tried.
        if (m_exchange.linkState() == ReaderExchange::LinkState::Failed)
            m_recovery.tryNow();
    });
}

QString BenchSession::rememberedPort()
{
    const QString remembered = QSettings().value(lastPortKey).toString();
    return remembered.isEmpty() ? ReaderPort::defaultName() : remembered;
}

QStringList BenchSession::recentPorts()
{
    return QSettings().value(recentPortsKey).toStringList();
}

QString BenchSession::savedRequestsFile()
{
    const QString path = QSettings().value(savedRequestsKey).toString();
    return path.isEmpty() ? configFile(QStringLiteral("saved-requests.txt")) : path;
}

void BenchSession::keepSavedRequestsFile(const QString &path)
{
    QSettings().setValue(savedRequestsKey, path);
}

void BenchSession::recall(const QString &request, const QStringList &expected, const QString &name)
{
    // Replaces whatever was recalled before: one request at a time has an expectation.
    m_recalled = {request, {name, expected}};
}

BenchSession::Expectation BenchSession::expectationFor(const QString &request) const
{
    // The text must match exactly. Once the operator edits a single character the request goes out
    // with no expectation, and putting the character back restores it.
    return request == m_recalled.request ? m_recalled.expectation : Expectation();
}

void BenchSession::send(const QString &request)
{
    m_history.add(request);
    // Fixed before the exchange starts, so that `take` finds it whenever the outcome arrives, and
    // a request recalled while this one runs does not change its verdict.
    m_expected = expectationFor(request);
    m_exchange.start(request);
}

void BenchSession::followRepeat(const RepeatRun *run)
{
    // The run is not owned, and the pointer clears itself if the run is deleted. Call this once
    // for a run: a second call would connect it again and mark each change twice.
    m_repeatRun = run;
    connect(run, &RepeatRun::stateChanged, this, &BenchSession::markRepeat);
}

void BenchSession::useTls(TlsConfiguration tls)
{
    m_exchange.setTls(std::move(tls));
}

void BenchSession::close()
{
    // Set before cancelling, since the cancelled exchange may report back at once and `take` must
    // already know to drop it.
    m_closed = true;
    m_exchange.cancel();
    m_exchange.closeLink();
}

void BenchSession::take(const ExchangeRecord &record, quint64 tag)
{
    // Closing cancels, and then there is nobody to tell.
    if (m_closed)
        return;
    const SessionLog::Verdict verdict = verdictOf(record, tag);
    // Logged before the signal, so that a listener can read this exchange back as the log's latest
    // entry.
    m_log.append(record, verdict);
    emit exchangeLogged(record, tag, verdict);
    keepHistory();

    // A port still closed after an exchange (one refused before it reached
    // the port) is opened now, so that its state says whether it can be used.
    if (m_exchange.linkState() == ReaderExchange::LinkState::Closed)
        m_exchange.openLink();
}

SessionLog::Verdict BenchSession::verdictOf(const ExchangeRecord &record, quint64 tag) const
{
    // A cancelled exchange was ended before the reader could be judged.
    const bool judged = record.outcome.kind != ExchangeOutcome::Kind::Cancelled;
    // The tag alone is not enough: the plan is read through the run, which may be gone by the time
    // its last exchange reports.
    const bool repeated = tag == RepeatRun::tag && m_repeatRun;
    SessionLog::Verdict verdict{repeated ? m_repeatRun->plan().name : m_expected.name,
                                repeated ? m_repeatRun->plan().expected : m_expected.expected, std::nullopt};
    // Without an expectation, or after a cancel, `passed` stays empty, which is neither a pass nor
    // a failure.
    if (!verdict.expected.isEmpty() && judged)
        verdict.passed = RequestScript::holdsAll(verdict.expected, record);
    return verdict;
}

void BenchSession::markRepeat(RepeatRun::State state)
{
    const RepeatRun &run = *m_repeatRun;
    const qsizetype done = run.tally().requests;
    switch (state) {
    case RepeatRun::State::Running:
        if (done == 0) {
            const RepeatRun::Plan &plan = run.plan();
            // A count of zero or less stands for a run without end. The request is filled in last,
            // so that a percent sign followed by a digit in it is not taken for a place to fill.
            m_log.mark(plan.count > 0 ? tr("repeat run started: %1 times %2").arg(plan.count).arg(plan.request)
                                      : tr("repeat run started: %1 until stopped").arg(plan.request));
        } else {
            m_log.mark(tr("repeat run goes on after exchange %1").arg(done));
        }
        break;
    case RepeatRun::State::Paused:
        m_log.mark(tr("repeat run paused after exchange %1: reader lost").arg(done));
        break;
    case RepeatRun::State::Idle: {
        QString why;
        switch (run.ending()) {
        case RepeatRun::Ending::Done:
        case RepeatRun::Ending::None:
            why = tr("done");
            break;
        case RepeatRun::Ending::Stopped:
            why = tr("stopped");
            break;
        case RepeatRun::Ending::Failed:
            why = tr("stopped at the first failure");
            break;
        }
        m_log.mark(tr("repeat run ended after %1, %2 failed: %3")
                       .arg(done == 1 ? tr("1 exchange") : tr("%1 exchanges").arg(done))
                       .arg(run.failures())
                       .arg(why));
        break;
    }
    }
}

void BenchSession::keepHistory()
{
    // After the exchange, not before its frame: the reader is never kept
    // waiting on the disk; and only when the history has changed.
    if (!m_history.hasUnwritten() && QFile::exists(historyPath()))
        return;
    // The entries are announced even when the write fails, as the list in memory has changed all
    // the same. The failure itself is told once per session, or it would come back after each
    // exchange.
    QString error;
    const bool kept = m_history.write(historyPath(), &error);
    emit historyChanged(m_history.entries());
    if (kept || m_historyFailureTold)
        return;
    m_historyFailureTold = true;
    emit notice(tr("Request history not kept: %1: %2").arg(historyPath(), error));
}

void BenchSession::onLinkState(ReaderExchange::LinkState state)
{
    using State = ReaderExchange::LinkState;
    // Only a port that opened is remembered, so a mistyped name never becomes the one used at the
    // next start. States other than these two leave the watch as it is, so it lasts through
    // attempts to reconnect.
    if (state == State::Open) {
        m_deviceWatch.watch({});
        rememberPort(m_exchange.portName());
    } else if (state == State::Failed) {
        // A network port has no device path to watch, and a name that does not parse gives none.
        if (const PortNameCheck name = parsePortName(m_exchange.portName()); name.name && !name.name->isNetwork())
            m_deviceWatch.watch(name.name->device);
    }
}

void BenchSession::rememberPort(const QString &name)
{
    // Written only when it changes: not a file rewritten at every start.
    QSettings settings;
    if (settings.value(lastPortKey).toString() != name)
        settings.setValue(lastPortKey, name);
    QStringList recent = settings.value(recentPortsKey).toStringList();
    if (!recent.isEmpty() && recent.constFirst() == name)
        return;
    // Removed before it is put in front, so that a port is listed once: with A, B, C kept, opening
    // C gives C, A, B. A new name on a full list of ten makes eleven, and the oldest is dropped.
    recent.removeAll(name);
    recent.prepend(name);
    if (recent.size() > recentPortsKept)
        recent.resize(recentPortsKept);
    settings.setValue(recentPortsKey, recent);
    emit recentPortsChanged(recent);
}
