#pragma once

#include "exchangerecord.h"
#include "expectation.h"
#include "measurement.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <vector>

// A request's verdict: marginal is a pass whose measured values came near
// their limits.
enum class Verdict { Pass, Marginal, Fail };
QString verdictName(Verdict verdict);

// What the lines after a request ask of it.
struct RequestChecks {
    std::vector<Expectation> expectations;
    // Expect lines that could not be read when they were reached (a
    // ${NAME} whose capture failed): each fails, named by its text and why.
    std::vector<std::pair<QString, QString>> unreadable;
    std::vector<Measure> measures;
    std::vector<Capture> captures;

    // Nothing but the old rule: a status-00 reply.
    bool asksNothing() const
    {
        return expectations.empty() && unreadable.empty() && measures.empty() && captures.empty();
    }
};

// A request judged: its verdict, and what the records, the reports and
// standard error say of it.
struct RequestJudgement {
    Verdict verdict = Verdict::Pass;
    QStringList failures;    // "expected status 00, got ...", for the reports
    QStringList errorLines;  // "line 3: ...", for standard error
    QJsonArray expected;     // the expect lines as written
    std::vector<MeasuredValue> measurements;
    QHash<QString, QString> captured;  // name -> hex
};

// The one pass rule of both programs. `marginalFails`: a marginal value
// fails the request (--marginal-fails).
RequestJudgement judge(const ExchangeRecord &record, const RequestChecks &checks, bool marginalFails = false);

// Expect lines as written after the word `expect` (a saved request's); one
// that does not read fails its request rather than being passed over.
RequestChecks expecting(const QStringList &expected);

// The measured values as the records carry them.
QJsonArray measurementsJson(const std::vector<MeasuredValue> &values);
