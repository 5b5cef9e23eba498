#pragma once

#include "linkbaseexport.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Files the programs read whole at the start (a script, a ports file, TLS
// certificates and keys), read so that no name can hold the program or
// fill its memory: a device (/dev/zero) or directory is refused, a FIFO
// no program writes is found at once, and nothing past `limit` bytes is
// read.
struct InputFile {
    std::optional<QByteArray> piped;  // a FIFO or pipe, read here whole
    QString error;                    // why the file cannot be read; empty when it can
};

// For a plain file nothing is read: it is safe to open and read as usual.
Q7265_LINKBASE_EXPORT InputFile checkInputFile(const QString &path, qint64 limit);

// The whole file, or nothing with `error` set.
Q7265_LINKBASE_EXPORT std::optional<QByteArray> readInputFile(const QString &path, qint64 limit, QString &error);
