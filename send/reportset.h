#pragma once

#include "runreport.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Every report the run writes (--report FORMAT:FILE, --junit FILE), each
// result to each of them.
class ReportSet
{
public:
    struct Wanted {
        QString format;  // junit, tap, csv, ocp
        QString path;

        bool operator==(const Wanted &) const = default;
    };

    // "FORMAT:FILE"; the reason when it is not one.
    static std::optional<Wanted> read(const QString &text, QString &error);
    static QStringList formats();

    // Opens each; the message naming the first that cannot be written.
    std::optional<QString> open(const std::vector<Wanted> &wanted, const ReportContext &context);
    bool isEmpty() const { return m_reports.empty(); }

    // False with failure() set when a report cannot take it.
    bool addCase(int suite, const ReportCase &testCase);
    bool addError(int suite, const QString &name, const QString &message);
    bool finish(int exitStatus);
    QString failure() const { return m_failure; }

private:
    struct Open {
        Wanted wanted;
        std::unique_ptr<RunReport> report;
    };

    bool failed(const Open &report, const QString &reason);

    std::vector<Open> m_reports;
    QString m_failure;
};
