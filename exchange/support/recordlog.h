#pragma once

#include "exchangerecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// --log FILE: each exchange appended as one JSON line the moment it ends, so
// a log read while the program runs (or after it is killed) is complete.
// A line goes in whole or not at all: a write cut short (a disk that fills)
// is cut back off the file, so that no torn line is left for the next one to
// be glued to.
class RecordLog
{
public:
    RecordLog() = default;
    ~RecordLog();
    RecordLog(const RecordLog &) = delete;
    RecordLog &operator=(const RecordLog &) = delete;

    // Opens `path` for appending, never waiting for a FIFO's reader; false
    // with errorString() when it cannot be used.
    bool open(const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // False with errorString() when the line could not be written whole.
    bool append(const ExchangeRecord &record);
    bool append(const QJsonObject &object);

private:
    bool appendLine(const QByteArray &line);

    int m_fd = -1;
    bool m_canCutBack = false;  // a regular file, which can be truncated
    QString m_error;
};
