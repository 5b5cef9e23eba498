#pragma once

#include <QList>
#include <QString>

// A serial port of this machine as both programs list it; a field the
// system does not know is empty.
struct PortEntry {
    QString device;       // as a port name takes it: /dev/ttyUSB0, COM3
    QString description;
    QString usbId;        // vendor:product, four hex digits each
    QString serialNumber;
    QString manufacturer;

    bool operator==(const PortEntry &) const = default;
};

// The serial ports that exist now.
QList<PortEntry> serialPortsHere();
