#pragma once

#include "measurement.h"
#include "runidentity.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One request's result, as every report takes it.
struct ReportCase {
    QString time;  // when the exchange started, UTC, ISO 8601 with ms
    qint64 line = 0;
    int round = 1;
    QString request;
    double ms = 0;
    QString kind;     // the outcome's kind
    QString outcome;  // the outcome line
    QString verdict;  // "pass", "marginal" or "fail"
    std::optional<QString> failure;  // the failed expectations and the outcome
    std::vector<MeasuredValue> measurements;

    // "line 3: 0800030140", with ", round 2" when there are rounds.
    QString name(bool roundsNamed) const;
};

// What a report knows of its run before the first case: who and where,
// and the ports with their units.
struct ReportContext {
    RunIdentity identity;
    QStringList ports;
    QStringList units;
    QString commandLine;
    bool roundsNamed = false;
};

// A report of the run in one format, written as the run goes (so that
// memory stays flat) to a file that takes the place of the one before only
// when the report is whole.
class RunReport
{
public:
    virtual ~RunReport() = default;

    virtual bool open(const QString &path, const ReportContext &context) = 0;
    // The port's part of the report; `suite` counts the ports from 0, in
    // the order of the context's.
    virtual bool addCase(int suite, const ReportCase &testCase) = 0;
    // A port that never opened.
    virtual bool addError(int suite, const QString &name, const QString &message) = 0;
    // `exitStatus`: the program's, for the reports that give a result.
    virtual bool finish(int exitStatus) = 0;
    virtual QString errorString() const = 0;
};
