#pragma once

#include "exchangerecord.h"

#include <QFile>
#include <QString>

// --log FILE: each exchange appended as one JSON line the moment it ends, so
// a log read while the program runs (or after it is killed) is complete.
class RecordLog
{
public:
    // Opens `path` for appending; false with errorString() when it cannot.
    bool open(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }

    // False when the line could not be written whole.
    bool append(const ExchangeRecord &record);

private:
    QFile m_file;
};
