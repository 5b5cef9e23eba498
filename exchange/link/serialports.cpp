#include "serialports.h"

#include <QSerialPortInfo>

QList<PortEntry> serialPortsHere()
{
    QList<PortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortEntry entry;
#ifdef Q_OS_WIN
        entry.device = info.portName();
#else
        entry.device = info.systemLocation();
#endif
        entry.description = info.description();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            entry.usbId = QStringLiteral("%1:%2")
                              .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                              .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        entry.serialNumber = info.serialNumber();
        entry.manufacturer = info.manufacturer();
        ports.append(entry);
    }
    return ports;
}
