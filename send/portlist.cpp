/*
 * Renders a list of ports as text, one line per port, either as tab-separated fields or as compact
 * JSON objects.
 */
#include "portlist.h"

#include "serialports.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

QByteArray portListing(const QList<PortEntry> &ports, bool json)
{
    QByteArray listing;
    for (const PortEntry &port : ports) {
        // The order is fixed: it is the column order of the text form, and the JSON form picks its
        // values by these positions.
        const QStringList fields{port.device, port.description, port.manufacturer, port.usbId, port.serialNumber};
        if (json) {
            const QJsonObject object{{QStringLiteral("device"), fields[0]},
                                     {QStringLiteral("description"), fields[1]},
                                     {QStringLiteral("manufacturer"), fields[2]},
                                     {QStringLiteral("usb"), fields[3]},
                                     {QStringLiteral("serial"), fields[4]}};
            listing += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        } else {
            QStringList cleaned;
            // A tab or newline inside a field would shift the columns or split the line, so each
            // becomes a space.
            for (const QString &field : fields)
                cleaned.append(QString(field).replace(u'\t', u' ').replace(u'\n', u' '));
            listing += cleaned.join(u'\t').toLocal8Bit() + '\n';
        }
    }
    return listing;
}
