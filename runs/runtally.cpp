/*
 * Gathers judged exchanges into counts and times and turns these into a line of text or a JSON
 * record. A tally is filled by add(), one exchange at a time, or by merge() from other tallies.
 * Both outputs read the times through spread(), which gives nothing for an empty tally, so each
 * handles that case before it shows a time.
 */
#include "runtally.h"

#include "exchangerecord.h"

#include <QJsonValue>
#include <QStringList>

namespace {

double rounded(double ms)
{
    // To the thousandth: 17.8634 becomes 17863 and then 17.863.
    return qRound64(ms * 1000) / 1000.0;
}

QString msText(double ms)
{
    return QString::number(rounded(ms), 'f', 3);
}

}

void RunTally::add(const ExchangeRecord &record, Verdict verdict)
{
    ++requests;
    // The conditional picks the counter itself, so one of the three goes up with each request and
    // their sum stays equal to requests. A verdict that is neither Pass nor Marginal counts as
    // failed.
    ++(verdict == Verdict::Pass ? passed : verdict == Verdict::Marginal ? marginal : failed);
    ++kinds[record.outcome.kind];
    times.add(record.milliseconds);
}

void RunTally::merge(const RunTally &other)
{
    requests += other.requests;
    passed += other.passed;
    marginal += other.marginal;
    failed += other.failed;
    // A kind this tally has not met yet starts at zero through operator[].
    for (const auto &[kind, count] : other.kinds)
        kinds[kind] += count;
    times.merge(other.times);
}

qint64 RunTally::count(ExchangeOutcome::Kind kind) const
{
    // Looked up with find(), since operator[] would add an entry and cannot be used in a const
    // method.
    const auto found = kinds.find(kind);
    return found == kinds.end() ? 0 : found->second;
}

std::optional<TimeSpread> RunTally::spread() const
{
    if (times.count() == 0)
        return std::nullopt;
    return TimeSpread{times.min(), times.quantile(0.5), times.quantile(0.95), times.max()};
}

QString countOf(qint64 count, const char *noun)
{
    return QStringLiteral("%1 %2%3").arg(QString::number(count), QLatin1String(noun), count == 1 ? "" : "s");
}

QString summaryLine(const QString &name, const RunTally &tally)
{
    // In one pass: a port's name may hold a "%2" of its own.
    const QString marginal = tally.marginal ? QStringLiteral(", %1 marginal").arg(tally.marginal) : QString();
    // With no marginal ones %4 is empty, and the comma before it goes too, as it is part of the
    // inserted text.
    QString line = QStringLiteral("%1: %2, %3 passed%4, %5 failed")
                       .arg(name, countOf(tally.requests, "request"), QString::number(tally.passed), marginal,
                            QString::number(tally.failed));
    if (tally.requests == 0)
        return line;
    QStringList kinds;
    for (const auto &[kind, count] : tally.kinds)
        kinds.append(QStringLiteral("%1 %2").arg(Record::kindName(kind)).arg(count));
    // There is a spread to dereference here: add() raises requests and the count of times
    // together, and zero requests has returned above.
    const TimeSpread times = *tally.spread();
    return line + QStringLiteral("; %1; ms min %2 median %3 p95 %4 max %5")
                      .arg(kinds.join(QStringLiteral(", ")), msText(times.min), msText(times.median),
                           msText(times.p95), msText(times.max));
}

QJsonObject summaryRecord(const std::optional<QString> &port, const RunTally &tally, std::optional<int> ports)
{
    QJsonObject kinds;
    for (const auto &[kind, count] : tally.kinds)
        kinds.insert(Record::kindName(kind), count);
    // The zeros used for an empty tally do not reach the record: ms() writes null when there are
    // no requests.
    const TimeSpread times = tally.spread().value_or(TimeSpread{});
    const auto ms = [&](double value) { return tally.requests ? QJsonValue(rounded(value)) : QJsonValue(QJsonValue::Null); };
    QJsonObject record{
        {QStringLiteral("kind"), QStringLiteral("summary")},
        {QStringLiteral("port"), port ? QJsonValue(*port) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("requests"), tally.requests},
        {QStringLiteral("passed"), tally.passed},
        {QStringLiteral("marginal"), tally.marginal},
        {QStringLiteral("failed"), tally.failed},
        {QStringLiteral("kinds"), kinds},
        {QStringLiteral("ms"), QJsonObject{{QStringLiteral("min"), ms(times.min)},
                                            {QStringLiteral("median"), ms(times.median)},
                                            {QStringLiteral("p95"), ms(times.p95)},
                                            {QStringLiteral("max"), ms(times.max)}}},
    };
    if (ports)
        record.insert(QStringLiteral("ports"), *ports);
    return record;
}
