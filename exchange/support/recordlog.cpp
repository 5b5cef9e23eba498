#include "recordlog.h"

bool RecordLog::open(const QString &path)
{
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool RecordLog::append(const ExchangeRecord &record)
{
    const QByteArray line = Record::toJsonLine(record);
    return m_file.write(line) == line.size();
}
