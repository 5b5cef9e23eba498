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
    return device.exists() ? device.canonicalFilePath() : QFileInfo(name.device).absoluteFilePath();
}
