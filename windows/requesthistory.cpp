#include "requesthistory.h"

#include <QFile>
#include <QSaveFile>

RequestHistory::RequestHistory(QStringList newestFirst) : m_entries(std::move(newestFirst))
{
    m_entries.removeAll(QString());
    m_entries.removeDuplicates();
    if (m_entries.size() > kept)
        m_entries.resize(kept);
}

RequestHistory RequestHistory::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return RequestHistory();
    // No request is longer than this; a damaged file is not read whole.
    constexpr qint64 longestLine = 64 * 1024;
    QStringList entries;
    while (entries.size() < kept && !file.atEnd()) {
        const QByteArray bytes = file.readLine(longestLine);
        const bool cut = !bytes.endsWith('\n') && !file.atEnd();
        for (bool whole = !cut; !whole;) {
            const QByteArray rest = file.readLine(longestLine);
            whole = rest.isEmpty() || rest.endsWith('\n');
        }
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (!cut && !line.isEmpty() && !entries.contains(line))
            entries.append(line);
    }
    return RequestHistory(entries);
}

bool RequestHistory::write(const QString &path, QString *error) const
{
    QSaveFile file(path);
    const QByteArray text = m_entries.isEmpty() ? QByteArray() : m_entries.join(u'\n').toUtf8() + '\n';
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void RequestHistory::add(const QString &request)
{
    m_at = -1;
    m_draft.clear();
    // An empty request is nothing to come back to.
    if (request.isEmpty())
        return;
    m_entries.removeAll(request);
    m_entries.prepend(request);
    if (m_entries.size() > kept)
        m_entries.resize(kept);
}

std::optional<QString> RequestHistory::older(const QString &current)
{
    if (m_at + 1 >= m_entries.size())
        return std::nullopt;
    if (m_at < 0)
        m_draft = current;
    return m_entries.at(++m_at);
}

std::optional<QString> RequestHistory::newer()
{
    if (m_at < 0)
        return std::nullopt;
    --m_at;
    return m_at < 0 ? m_draft : m_entries.at(m_at);
}
