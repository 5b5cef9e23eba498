#pragma once

#include <QByteArray>
#include <QList>

struct PortEntry;

// --list-ports: each serial port of this machine as one line of
// tab-separated fields (device, description, manufacturer, USB
// vendor:product, serial number; an unknown field is left empty), or as
// one JSON object a line.
QByteArray portListing(const QList<PortEntry> &ports, bool json);
