/*
 * Turns the signals of one port's run into output. An exchange is written in two stages:
 * onExchanged() prints the outcome line as soon as the reply is in, and onDecided() follows with
 * the judgement, as error lines, JSON record, tally and report case, in that order. Notes and
 * failed opens have their own paths. The output, the report set and the timeout hint belong to the
 * caller and are shared, so they must outlive this object.
 */
#include "portreport.h"

#include "hextext.h"
#include "reportset.h"
#include "runoutput.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

using Kind = ExchangeOutcome::Kind;

// For messages about the program or the port; lines about a single request go through prefixed()
// instead.
QString programLine(const QString &line)
{
    return QStringLiteral("q7265-send: ") + line;
}

}

// With this object as the context of each connection, the slots run in its own thread, also when
// the run emits from another. The run is held by reference and must outlive this object.
PortReport::PortReport(PortRun &run, const Settings &settings, const QString &dut, int index, RunOutput &output,
                       ReportSet *reports, QString &timeoutHint, QObject *parent)
    : QObject(parent), m_run(run), m_settings(settings), m_dut(dut), m_index(index), m_output(output),
      m_reports(reports), m_timeoutHint(timeoutHint)
{
    // The wire signals are connected only when they are wanted, so a quiet run spends nothing on
    // formatting bytes.
    if (m_settings.verbose)
        traceWire();
    connect(&run, &PortRun::exchanged, this, &PortReport::onExchanged);
    connect(&run, &PortRun::decided, this, &PortReport::onDecided);
    connect(&run, &PortRun::noted, this, &PortReport::onNoted);
    connect(&run, &PortRun::openFailed, this, &PortReport::onOpenFailed);
    connect(&run, &PortRun::scriptFailed, this, [this](const QString &error) { m_output.diagnostic(programLine(error)); });
}

void PortReport::traceWire()
{
    const ReaderExchange &exchange = m_run.exchange();
    // What was dropped before the frame is said before it, in the order it
    // happened.
    connect(&m_run, &PortRun::sent, this, [this](const QByteArray &frame, qint64 dropped, bool noisy) {
        traceDropped(dropped, noisy);
        trace("sent", HexText::fromBytes(frame, u' '));
    });
    connect(&exchange, &ReaderExchange::replyRead, this,
            [this](const QByteArray &bytes) { trace("read", HexText::fromBytes(bytes, u' ')); });
    connect(&exchange, &ReaderExchange::linkNoted, this, [this](const QString &note) { trace("link", note); });
}

// With JSON output no text line is printed here; the record follows from onDecided(). If printing
// fails, the timeout hint is not given either.
void PortReport::onExchanged(const ExchangeRecord &record)
{
    // A frame that never went out was not traced; what was dropped for it is.
    if (m_settings.verbose && !record.frame)
        traceDropped(record.dropped, record.noisy);
    // The outcome line does not wait for the expect lines: a program that
    // feeds one line at a time and reads each answer gets it at once.
    if (!m_output.json() && !m_output.print(prefixed(record.outcome.text).toLocal8Bit() + '\n'))
        return;
    // The exchange empties the string that the ports share, so a later timeout on whichever port
    // finds it empty and says nothing.
    if (record.outcome.kind == Kind::Timeout && !m_timeoutHint.isEmpty())
        m_output.diagnostic(std::exchange(m_timeoutHint, {}));
}

// Measurements and captures are left out when there are none, so a reader must test for the keys.
// The identity is stamped on last, over the finished object.
QJsonObject PortReport::recordOf(const PortRun::Decision &decision) const
{
    const RequestJudgement &judgement = decision.judgement;
    QJsonObject object = Record::toJson(decision.record);
    object.insert(QStringLiteral("round"), decision.round);
    object.insert(QStringLiteral("expect"), judgement.expected);
    // A request with nothing asked of it gets null, which keeps it apart from one whose checks
    // passed.
    object.insert(QStringLiteral("verdict"), decision.askedAnything ? QJsonValue(verdictName(judgement.verdict))
                                                                    : QJsonValue(QJsonValue::Null));
    if (!judgement.measurements.empty())
        object.insert(QStringLiteral("measurements"), measurementsJson(judgement.measurements));
    if (!judgement.captured.isEmpty()) {
        QJsonObject captured;
        for (auto value = judgement.captured.cbegin(); value != judgement.captured.cend(); ++value)
            captured.insert(value.key(), value.value());
        object.insert(QStringLiteral("captured"), captured);
    }
    m_settings.identity.stamp(object, m_dut);
    return object;
}

// The failure text is set only when the decision did not pass, and its presence is what marks a
// case as failed to the reports. Several failures become one text, as in "first; second".
ReportCase PortReport::caseOf(const PortRun::Decision &decision)
{
    const ExchangeRecord &record = decision.record;
    ReportCase testCase;
    testCase.time = QDateTime::fromMSecsSinceEpoch(record.startedMs, Qt::UTC).toString(Qt::ISODateWithMs);
    // 0 stands for a request that has no script line.
    testCase.line = record.line.value_or(0);
    testCase.round = decision.round;
    testCase.request = record.request;
    testCase.ms = record.milliseconds;
    testCase.kind = Record::kindName(record.outcome.kind);
    testCase.outcome = record.outcome.text;
    testCase.verdict = verdictName(decision.judgement.verdict);
    testCase.measurements = decision.judgement.measurements;
    if (!decision.passed())
        testCase.failure = decision.judgement.failures.join(QStringLiteral("; "));
    return testCase;
}

// The steps depend on each other: a record that cannot be written returns before the tally, the
// progress count and the reports, so the case appears in none of them. A failed report comes last,
// with the case already counted.
void PortReport::onDecided(const PortRun::Decision &decision)
{
    for (const QString &line : decision.judgement.errorLines)
        m_output.diagnostic(prefixed(line));
    if (m_output.wantsRecords() && !m_output.record(recordOf(decision)))
        return;
    m_tally.add(decision.record, decision.judgement.verdict);
    m_output.counted(decision.passed());
    if (m_reports && !m_reports->addCase(m_index, caseOf(decision))) {
        m_output.diagnostic(programLine(m_reports->failure()));
        // At once when the run shares this thread, which it checks on
        // return; else posted to its own.
        QMetaObject::invokeMethod(&m_run, &PortRun::fail);
    }
}

// The trace goes out with or without records. A note has no outcome and no verdict, so it enters
// neither the tally nor the reports.
void PortReport::onNoted(const ScriptItem &item, int round)
{
    if (m_settings.verbose)
        trace("note", item.content.text);
    if (!m_output.wantsRecords())
        return;
    // The time is taken when the note is handled here, unlike a request's, which comes from its
    // record.
    QJsonObject object{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), m_run.portName()},
        {QStringLiteral("line"), item.line},
        {QStringLiteral("round"), round},
        {QStringLiteral("kind"), QStringLiteral("note")},
        {QStringLiteral("note"), item.content.text},
    };
    m_settings.identity.stamp(object, m_dut);
    m_output.record(object);
}

// The error reaches standard error first, so it is seen even if the report cannot take it.
void PortReport::onOpenFailed(const QString &message)
{
    m_output.diagnostic(programLine(message));
    if (m_reports && !m_reports->addError(m_index, QStringLiteral("open %1").arg(m_run.portName()), message))
        m_output.diagnostic(programLine(m_reports->failure()));
}

QString PortReport::prefixed(const QString &line) const
{
    return m_settings.prefixed ? m_run.portName() + u'\t' + line : line;
}

// Nothing is said when nothing was dropped. With 12 bytes and a noisy line the text reads "12
// bytes before the frame, and the line never fell quiet".
void PortReport::traceDropped(qint64 dropped, bool noisy) const
{
    if (dropped > 0)
        trace("dropped", QStringLiteral("%1 bytes before the frame%2")
                             .arg(QString::number(dropped), noisy ? QStringLiteral(", and the line never fell quiet") : QString()));
}

// Local time, for someone watching; records and reports use UTC. All three values go into a single
// arg() call, so a "%1" within the text is not taken for a placeholder.
void PortReport::trace(const char *what, const QString &text) const
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    m_output.diagnostic(prefixed(QStringLiteral("%1 %2 %3").arg(time, QLatin1String(what), text)));
}
