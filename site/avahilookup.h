#pragma once

#include "mdnsmodule.h"

// The mDNS module's side: Avahi's client asked once, or watched.

// Runs Avahi's own poll loop, before the program's event loop.
AdvertisedPorts lookUpAdvertisedPorts(std::chrono::milliseconds within);

// Avahi's client talks to its daemon in blocking calls, which a window's
// thread must not wait on: the watch runs Avahi's poll loop in a thread
// of its own.
std::unique_ptr<AdvertisedPortsBrowser> watchAdvertisedPorts(std::function<void(const QList<AdvertisedPort> &)> changed);
