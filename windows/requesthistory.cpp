#include "requesthistory.h"

#include <QSettings>

namespace {

const QString settingsKey = QStringLiteral("requests/history");

}

RequestHistory::RequestHistory(QStringList newestFirst) : m_entries(std::move(newestFirst))
{
    m_entries.removeAll(QString());
    m_entries.removeDuplicates();
    if (m_entries.size() > kept)
        m_entries.resize(kept);
}

RequestHistory RequestHistory::load(QSettings &settings)
{
    return RequestHistory(settings.value(settingsKey).toStringList());
}

void RequestHistory::save(QSettings &settings) const
{
    settings.setValue(settingsKey, m_entries);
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
