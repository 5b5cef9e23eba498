#pragma once

#include "advertisedports.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// A watch on the advertised ports that goes on in a thread of its own
// until it is destroyed.
class AdvertisedPortsBrowser
{
public:
    virtual ~AdvertisedPortsBrowser() = default;
};

// What the mDNS module gives the programs. It alone links Avahi's client
// (and through it D-Bus and systemd's library), so that only a run that
// asks for advertised ports loads them.
struct MdnsModuleFunctions {
    // As browseAdvertisedPorts().
    AdvertisedPorts (*browse)(std::chrono::milliseconds within);
    // `changed` is called from the watch's thread, after each change,
    // with every port known then; none at all without an Avahi daemon.
    std::unique_ptr<AdvertisedPortsBrowser> (*watch)(std::function<void(const QList<AdvertisedPort> &)> changed);
};

inline constexpr char mdnsModuleEntryName[] = "q7265MdnsModule";

namespace MdnsModule {

// Loaded on the first call; nullptr and `why` when it cannot be.
const MdnsModuleFunctions *functions(QString &why);

}
