#pragma once

#include "advertisedports.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiSimplePoll;

// One look-up of the ports advertised as _iostream._tcp, on an Avahi
// simple poll that its owner runs: each port found is resolved, one that
// goes away is dropped, and `changed` is called after each change.
class AvahiBrowse
{
public:
    explicit AvahiBrowse(AvahiSimplePoll *poll, std::function<void()> changed = {});
    ~AvahiBrowse();
    AvahiBrowse(const AvahiBrowse &) = delete;
    AvahiBrowse &operator=(const AvahiBrowse &) = delete;

    // Why it cannot ask (no daemon), or nothing once it is asking.
    std::optional<QString> start();
    // The daemon has said all it knew and each port found is resolved.
    bool settled() const { return m_allForNow && m_resolving == 0; }
    bool failed() const { return m_failed; }
    QList<AdvertisedPort> ports() const { return m_found.values(); }

private:
    friend struct AvahiBrowseCallbacks;

    AvahiSimplePoll *m_poll;
    std::function<void()> m_changed;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    bool m_allForNow = false;
    bool m_failed = false;
    int m_resolving = 0;
    QMap<QString, AdvertisedPort> m_found;  // by name
};
