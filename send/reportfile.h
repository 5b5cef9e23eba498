#pragma once

#include <QSaveFile>
#include <QString>

// The file a report goes to. Written beside it under another name and put
// in its place only when the report is whole, so that the report of the
// last run stands until this one has one to replace it with, whatever ends
// this run. A name that is no plain file (a FIFO, /dev/zero, a directory)
// is refused at once: a report is something to keep, not a stream.
class ReportFile
{
public:
    bool open(const QString &path);
    bool write(const QByteArray &bytes);
    // Puts the report in place; false with errorString() when it cannot.
    bool commit();
    QString errorString() const { return m_error; }

private:
    QSaveFile m_file;
    QString m_error;
};
