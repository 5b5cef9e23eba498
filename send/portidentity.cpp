#include "portidentity.h"

#include <QFileInfo>

QString portIdentity(const PortName &name)
{
    if (name.isNetwork()) {
        return QStringLiteral("%1%2://%3:%4")
            .arg(name.kind == PortName::Kind::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("socket"),
                 name.tls ? QStringLiteral("+tls") : QString(), name.host.toLower(), QString::number(name.port));
    }
    const QFileInfo device(name.device);
    if (device.exists())
        return device.canonicalFilePath();
    // "pts/3" where no such file is here: the device it would be under /dev.
    if (const QFileInfo underDev(QStringLiteral("/dev/") + name.device); device.isRelative() && underDev.exists())
        return underDev.canonicalFilePath();
    return device.absoluteFilePath();
}
