/*
 * Passes a report's bytes through a QSaveFile, and leaves the reason in m_error when a step fails.
 */
#include "reportfile.h"

#include <QFileInfo>

bool ReportFile::open(const QString &path)
{
    const QFileInfo info(path);
    // exists() is tested first because isFile() is also false for a path not there yet, which may
    // be created.
    if (info.exists() && !info.isFile()) {
        m_error = info.isDir() ? QStringLiteral("it is a directory")
                               : QStringLiteral("it is not a plain file (a FIFO or a device)");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool ReportFile::write(const QByteArray &bytes)
{
    if (m_file.write(bytes) == bytes.size())
        return true;
    m_error = m_file.errorString();
    return false;
}

bool ReportFile::commit()
{
    if (m_file.commit())
        return true;
    m_error = m_file.errorString();
    return false;
}
