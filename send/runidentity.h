#pragma once

#include "serialports.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Who and where a run is: the station and operator, the lot and slot,
// the program and the script it ran, when it started and the id that
// ties its records together. Every record, summary and report carries it,
// with the unit under test of the port it is about.
struct RunIdentity {
    QString runId;
    QString started;  // UTC, ISO 8601 with ms
    QString version;
    QString station;
    QString operatorName;
    QString lot;
    std::optional<int> slot;
    QString scriptPath;    // empty: the script came from the arguments or standard input
    QString scriptSha256;  // hex; empty when the script was not held whole

    bool operator==(const RunIdentity &) const = default;

    // Adds "run" (the run's fields) and "dut" to a record.
    void stamp(QJsonObject &record, const QString &dut) const;
    // The same as name and value pairs, for reports; empty values left out.
    std::vector<std::pair<QString, QString>> properties(const QString &dut) const;
    // "run 5f0c...: started ..., station bench-3, ..." for the summary.
    QString summaryLine() const;
};

// The unit serial a port's run is about: the one given for it in the ports
// file, else --dut; "auto" takes the serial number the system knows for a
// USB port, or none.
// `here` is the machine's ports as listed, looked in only for "auto".
QString unitFor(const QString &port, const QString &fromPortsFile, const QString &dutOption, const QList<PortEntry> &here);
