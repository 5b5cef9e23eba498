/*
 * Writes a run as one JSON object per line, each passing through artifact(), which numbers and
 * timestamps it. open() writes the schema version and the run's start, addCase() and addError()
 * each hand step() a group of lines to enclose between a start and an end line, and finish()
 * writes the run's end and commits the file. open() has to come first, since it fills the context
 * from which addCase() looks up port and unit. Write results are passed up, and the first failed
 * write keeps the rest of its group from being tried.
 */
#include "ocpreport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// UTC, so that lines written on stations in different time zones compare directly.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Both limits are inclusive: with low 1 and high 5, the values 1 and 5 themselves satisfy the
// validators. Nothing is compared here; the limits are only recorded beside the value. Callers add
// to or take from the returned object before it is wrapped as an artifact.
QJsonObject measurement(const QString &name, const QJsonValue &value, const QString &unit, double low, double high)
{
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("value"), value},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("validators"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("GREATER_THAN_OR_EQUAL")}, {QStringLiteral("value"), low}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("LESS_THAN_OR_EQUAL")}, {QStringLiteral("value"), high}}}},
    };
}

}

// The kind becomes a top-level key beside the sequence number and the timestamp. Compact JSON has
// no line breaks of its own, so the added newline is what separates one artifact from the next.
bool OcpReport::artifact(const QString &kind, const QJsonObject &content, const QString &time)
{
    // Post-increment: the first line is number 0, the next 1. The number is used up even if the
    // write then fails.
    QJsonObject line{{kind, content},
                     {QStringLiteral("sequenceNumber"), m_sequence++},
                     {QStringLiteral("timestamp"), time.isEmpty() ? now() : time}};
    return m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

bool OcpReport::open(const QString &path, const ReportContext &context)
{
    // A copy is kept because addCase() needs the ports, the units and roundsNamed long after this
    // call.
    m_context = context;
    if (!m_file.open(path))
        return false;
    const RunIdentity &who = context.identity;
    // The unit: the one unit of the run, or the station's rack of them,
    // each port's named in the metadata.
    QJsonObject units;
    QStringList known;
    // Ports and units are paired by index. A port without a unit still gets its key, with an empty
    // string, but does not count as known.
    for (qsizetype i = 0; i < context.ports.size(); ++i) {
        units.insert(context.ports[i], context.units.value(i));
        if (!context.units.value(i).isEmpty())
            known.append(context.units.value(i));
    }
    // The unit's own name serves only when there is one port and its unit is known. Two ports with
    // one known unit get "station/runId", as no single unit stands for the whole run.
    const QString dutId = known.size() == 1 && context.ports.size() == 1 ? known.first() : who.station + u'/' + who.runId;
    QJsonObject parameters{{QStringLiteral("run_id"), who.runId},
                           {QStringLiteral("station"), who.station},
                           {QStringLiteral("operator"), who.operatorName},
                           {QStringLiteral("lot"), who.lot},
                           {QStringLiteral("script"), who.scriptPath},
                           {QStringLiteral("script_sha256"), who.scriptSha256}};
    // Without a slot the key is left out, not written as null.
    if (who.slot)
        parameters.insert(QStringLiteral("slot"), *who.slot);
    const QJsonObject start{
        {QStringLiteral("name"), QStringLiteral("q7265-send")},
        {QStringLiteral("version"), who.version},
        {QStringLiteral("commandLine"), context.commandLine},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("dutInfo"), QJsonObject{{QStringLiteral("dutInfoId"), dutId},
                                                 {QStringLiteral("name"), dutId},
                                                 {QStringLiteral("metadata"), units}}},
    };
    // Both lines carry the run's start time rather than the time of writing. The second is tried
    // only if the first was written.
    return artifact(QStringLiteral("schemaVersion"), {{QStringLiteral("major"), 2}, {QStringLiteral("minor"), 0}}, who.started)
        && artifact(QStringLiteral("testRunArtifact"), {{QStringLiteral("testRunStart"), start}}, who.started);
}

// Only the start line takes the given time; the lines after it are stamped as they are written. A
// failed write returns at once and leaves the step without its end line.
bool OcpReport::step(const QString &name, const QString &time, const std::vector<QJsonObject> &artifacts, const QString &status)
{
    // Pre-increment: the first step is "1". Each line of the step repeats this id, which is what
    // ties them together.
    const QString id = QString::number(++m_steps);
    const auto stepArtifact = [&](const QString &kind, const QJsonObject &content, const QString &at = {}) {
        return artifact(QStringLiteral("testStepArtifact"), {{QStringLiteral("testStepId"), id}, {kind, content}}, at);
    };
    if (!stepArtifact(QStringLiteral("testStepStart"), {{QStringLiteral("name"), name}}, time))
        return false;
    for (const QJsonObject &one : artifacts) {
        // Each artifact must hold exactly one key, its kind: only the first is read, and an empty
        // object would have none to read.
        if (!stepArtifact(one.begin().key(), one.begin().value().toObject()))
            return false;
    }
    return stepArtifact(QStringLiteral("testStepEnd"), {{QStringLiteral("status"), status}});
}

// The suite is the port's index in the context given to open(). The lines are gathered first and
// then written by step() in this order: exchange time, measurements, diagnosis.
bool OcpReport::addCase(int suite, const ReportCase &testCase)
{
    const QString port = m_context.ports.value(suite);
    std::vector<QJsonObject> artifacts;
    // The exchange time has no limits to meet, so the bounds passed here are placeholders and go
    // again with the validators.
    QJsonObject time = measurement(QStringLiteral("exchange-time"), testCase.ms, QStringLiteral("ms"), 0, 1e12);
    time.remove(QStringLiteral("validators"));
    time.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("port"), port},
                                                        {QStringLiteral("unit"), m_context.units.value(suite)},
                                                        {QStringLiteral("kind"), testCase.kind},
                                                        {QStringLiteral("outcome"), testCase.outcome}});
    artifacts.push_back({{QStringLiteral("measurement"), time}});
    for (const MeasuredValue &value : testCase.measurements) {
        // A value the reply did not reach is still reported, as text.
        QJsonObject measured = measurement(value.name, value.value ? QJsonValue(*value.value) : QJsonValue(value.problem),
                                           value.unit, value.low, value.high);
        QJsonObject metadata{{QStringLiteral("verdict"), value.verdict}};
        // The marginal limits are optional, and both are written or neither.
        if (value.marginal) {
            metadata.insert(QStringLiteral("marginal_low"), value.marginal->first);
            metadata.insert(QStringLiteral("marginal_high"), value.marginal->second);
        }
        measured.insert(QStringLiteral("metadata"), metadata);
        artifacts.push_back({{QStringLiteral("measurement"), measured}});
    }
    // The type follows from whether a failure text is set, not from the verdict's name, so a
    // verdict other than a plain pass is still typed PASS when it brings no failure.
    QJsonObject diagnosis{{QStringLiteral("verdict"), QStringLiteral("request-") + testCase.verdict},
                          {QStringLiteral("type"), testCase.failure ? QStringLiteral("FAIL") : QStringLiteral("PASS")}};
    if (testCase.failure)
        diagnosis.insert(QStringLiteral("message"), *testCase.failure);
    artifacts.push_back({{QStringLiteral("diagnosis"), diagnosis}});
    // COMPLETE even for a failed case: the step itself ran to its end, and the failure is told by
    // the diagnosis.
    return step(port + u' ' + testCase.name(m_context.roundsNamed), testCase.time, artifacts, QStringLiteral("COMPLETE"));
}

// An error is a step of its own with a single error artifact and no diagnosis. The port is known
// only from the name the caller passes.
bool OcpReport::addError(int suite, const QString &name, const QString &message)
{
    Q_UNUSED(suite);
    return step(name, now(), {{{QStringLiteral("error"), QJsonObject{{QStringLiteral("symptom"), QStringLiteral("port-error")},
                                                                     {QStringLiteral("message"), message}}}}},
                QStringLiteral("ERROR"));
}

// Status 0 gives COMPLETE and PASS, 1 gives COMPLETE and FAIL, 2 gives ERROR and FAIL.
bool OcpReport::finish(int exitStatus)
{
    // 1 is a run that went through and found failures; anything else but
    // a pass is a run that did not go as it should (a port that would not
    // open, output that failed, a signal).
    const QJsonObject end{{QStringLiteral("status"), exitStatus <= 1 ? QStringLiteral("COMPLETE") : QStringLiteral("ERROR")},
                          {QStringLiteral("result"), exitStatus == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL")}};
    // The file is committed only once the end line has been written.
    return artifact(QStringLiteral("testRunArtifact"), {{QStringLiteral("testRunEnd"), end}}) && m_file.commit();
}
