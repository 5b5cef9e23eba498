#pragma once

#include <QList>
#include <QString>

#include <optional>

// --ports FILE: one port name a line, and after it, optionally, the serial
// of the unit on that port; # comments and blank lines skipped.
struct PortsFileEntry {
    QString port;
    QString unit;  // empty when the line names none

    bool operator==(const PortsFileEntry &) const = default;
};

struct PortsFile {
    QList<PortsFileEntry> entries;  // none when there is an error
    std::optional<QString> error;   // the file cannot be read, or a line is wrong

    bool operator==(const PortsFile &) const = default;
};

PortsFile readPortsFile(const QString &path);
