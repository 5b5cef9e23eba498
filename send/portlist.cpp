#include "portlist.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

QString deviceOf(const QSerialPortInfo &port)
{
#ifdef Q_OS_WIN
    return port.portName();
#else
    return port.systemLocation();
#endif
}

QString usbIdOf(const QSerialPortInfo &port)
{
    if (!port.hasVendorIdentifier() || !port.hasProductIdentifier())
        return {};
    return QStringLiteral("%1:%2")
        .arg(port.vendorIdentifier(), 4, 16, QLatin1Char('0'))
        .arg(port.productIdentifier(), 4, 16, QLatin1Char('0'));
}

}

QByteArray portListing(const QList<QSerialPortInfo> &ports, bool json)
{
    QByteArray listing;
    for (const QSerialPortInfo &port : ports) {
        const QStringList fields{deviceOf(port), port.description(), port.manufacturer(), usbIdOf(port),
                                 port.serialNumber()};
        if (json) {
            const QJsonObject object{{QStringLiteral("device"), fields[0]},
                                     {QStringLiteral("description"), fields[1]},
                                     {QStringLiteral("manufacturer"), fields[2]},
                                     {QStringLiteral("usb"), fields[3]},
                                     {QStringLiteral("serial"), fields[4]}};
            listing += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        } else {
            QStringList cleaned;
            for (const QString &field : fields)
                cleaned.append(QString(field).replace(u'\t', u' ').replace(u'\n', u' '));
            listing += cleaned.join(u'\t').toLocal8Bit() + '\n';
        }
    }
    return listing;
}
