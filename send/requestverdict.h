#pragma once

#include "exchangerecord.h"
#include "expectation.h"
#include "measurement.h"
#include "runtally.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <vector>

// What the lines after a request ask of it.
struct RequestChecks {
    std::vector<Expectation> expectations;
    // Expect lines whose ${NAME} had no value when they were reached (its
    // capture failed): each fails, named by its text and the name.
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

// `marginalFails`: a marginal value fails the request (--marginal-fails).
RequestJudgement judge(const RequestChecks &checks, const ExchangeRecord &record, bool marginalFails);

// The measured values as the records carry them.
QJsonArray measurementsJson(const std::vector<MeasuredValue> &values);
