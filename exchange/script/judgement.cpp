/*
 * Turns the record of one exchange and the checks asked of it into a verdict, with the messages
 * and values that explain it. judge goes through the expectations, then the measures, then the
 * captures, and gathers failures instead of stopping at the first, so one reply can give several
 * messages. The verdict is settled last, from what was gathered: a failure outweighs a marginal
 * value. Measures and captures of bytes count only when the reply came whole, while a time limit
 * is held against any outcome.
 */
#include "judgement.h"

#include <QJsonObject>

namespace {

using Kind = ExchangeOutcome::Kind;

QString failureMessage(const QString &expected, const ExchangeRecord &record)
{
    return QStringLiteral("expected %1, got %2").arg(expected, record.outcome.text);
}

QString number(double value)
{
    // Twelve significant digits and no trailing zeros: 50 reads "50", and the largest 4-byte
    // number, 4294967295, still reads in full rather than with an exponent.
    return QString::number(value, 'g', 12);
}

// Needs a value to be there: judge calls it only once it has checked value.value. A time limit's
// value reads "ms 61.250", a number from the reply "rssi = -90 dBm".
QString valueText(const MeasuredValue &value)
{
    const QString unit = value.unit.isEmpty() || value.unit == u"ms" ? QString() : u' ' + value.unit;
    if (value.name == u"ms" && value.unit == u"ms")
        return QStringLiteral("ms %1").arg(QString::number(*value.value, 'f', 3));
    return QStringLiteral("%1 = %2%3").arg(value.name, number(*value.value), unit);
}

// Bytes are read from a reply that came whole (its LRC good): a reply or a
// status message. Anything else holds no value to trust.
bool wholeReply(const ExchangeRecord &record)
{
    return record.outcome.kind == Kind::Reply || record.outcome.kind == Kind::Status;
}

}

QString verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("pass");
    case Verdict::Marginal:
        return QStringLiteral("marginal");
    case Verdict::Fail:
        break;
    }
    return QStringLiteral("fail");
}

RequestChecks expecting(const QStringList &expected)
{
    RequestChecks checks;
    for (const QString &text : expected) {
        // No offset is passed, so a position in the error counts from the start of this text, not
        // of a script line.
        ExpectationOrError reading = readExpectation(text);
        if (reading.expectation)
            checks.expectations.push_back(std::move(*reading.expectation));
        else
            checks.unreadable.emplace_back(text, reading.error);
    }
    return checks;
}

RequestJudgement judge(const ExchangeRecord &record, const RequestChecks &checks, bool marginalFails)
{
    RequestJudgement judgement;
    const qint64 line = record.line.value_or(0);
    const auto fail = [&](const QString &failure) {
        judgement.failures.append(failure);
        judgement.errorLines.append(QStringLiteral("line %1: %2").arg(line).arg(failure));
    };
    for (const Expectation &expectation : checks.expectations) {
        judgement.expected.append(expectation.text);
        if (holds(expectation, record))
            continue;
        judgement.failures.append(failureMessage(expectation.text, record));
        judgement.errorLines.append(failureLine(line, expectation, record));
    }
    for (const auto &[text, why] : checks.unreadable) {
        judgement.expected.append(text);
        fail(QStringLiteral("expected %1: %2").arg(text, why));
    }
    bool marginal = false;
    for (const Measure &measure : checks.measures) {
        MeasuredValue value = measured(measure, record.received, record.milliseconds);
        // Bytes may have arrived although the reply is not whole, and a number read from them must
        // not count. Clearing the value leads to the first failure branch below and makes it null
        // in the JSON.
        if (measure.source == Measure::Source::Bytes && !wholeReply(record)) {
            value.value.reset();
            value.verdict = QStringLiteral("fail");
            value.problem = QStringLiteral("no whole reply: %1").arg(record.outcome.text);
        }
        // verdictOf gives "marginal" only when a band is set, so value.marginal can be read in
        // those branches. With marginalFails the request fails, yet the measurement itself keeps
        // the verdict "marginal".
        if (!value.value)
            fail(QStringLiteral("measure %1: %2").arg(value.name, value.problem));
        else if (value.verdict == u"fail")
            fail(QStringLiteral("%1, outside %2..%3").arg(valueText(value), number(value.low), number(value.high)));
        else if (value.verdict == u"marginal" && marginalFails)
            fail(QStringLiteral("%1, marginal: outside %2..%3 within %4..%5")
                     .arg(valueText(value), number(value.marginal->first), number(value.marginal->second),
                          number(value.low), number(value.high)));
        else if (value.verdict == u"marginal")
            marginal = true;
        // Moved only now, since the messages above still read from it.
        judgement.measurements.push_back(std::move(value));
    }
    for (const Capture &capture : checks.captures) {
        // When two captures share a name, the later one's bytes replace the earlier one's.
        const std::optional<QString> bytes = wholeReply(record) ? captured(capture, record.received) : std::nullopt;
        if (bytes)
            judgement.captured.insert(capture.name, *bytes);
        else
            fail(QStringLiteral("capture %1: no bytes %2..%3 in %4").arg(capture.name).arg(capture.first).arg(capture.last)
                     .arg(record.outcome.text));
    }
    // Without expectations a request passes as it always has: by a status-00 reply.
    if (checks.expectations.empty() && checks.unreadable.empty() && record.outcome.kind != Kind::Reply)
        judgement.failures.prepend(failureMessage(QStringLiteral("a status-00 reply"), record));
    if (!judgement.failures.isEmpty())
        judgement.verdict = Verdict::Fail;
    else if (marginal)
        judgement.verdict = Verdict::Marginal;
    return judgement;
}

QJsonArray measurementsJson(const std::vector<MeasuredValue> &values)
{
    QJsonArray array;
    for (const MeasuredValue &value : values) {
        // A missing value stays in the object as null, so its key is there either way; marginal
        // and problem are added only when they hold something.
        QJsonObject object{
            {QStringLiteral("name"), value.name},
            {QStringLiteral("value"), value.value ? QJsonValue(*value.value) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("unit"), value.unit},
            {QStringLiteral("low"), value.low},
            {QStringLiteral("high"), value.high},
            {QStringLiteral("verdict"), value.verdict},
        };
        if (value.marginal)
            object.insert(QStringLiteral("marginal"), QJsonArray{value.marginal->first, value.marginal->second});
        if (!value.problem.isEmpty())
            object.insert(QStringLiteral("problem"), value.problem);
        array.append(object);
    }
    return array;
}
