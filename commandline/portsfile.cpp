/*
 * Reads a ports file whole, up to a size limit, then takes it line by line. Lines left after
 * trimming and skipping are split at white space, and the port name goes through parsePortName.
 * The first wrong line ends the reading with an error and no entries, not even those already read.
 */
#include "portsfile.h"

#include "inputfile.h"
#include "portname.h"

#include <QRegularExpression>

PortsFile readPortsFile(const QString &path)
{
    // Hundreds of ports are a few KiB.
    constexpr qint64 longestPortsFile = 16 * 1024 * 1024;
    QString why;
    const std::optional<QByteArray> text = readInputFile(path, longestPortsFile, why);
    if (!text)
        return {{}, QStringLiteral("cannot read the ports file %1: %2").arg(path, why)};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    PortsFile read;
    qint64 number = 0;
    for (const QByteArray &bytes : text->split('\n')) {
        // Counted before blanks and comments are skipped, so an error names the line's true place
        // in the file.
        ++number;
        const QString line = QString::fromLocal8Bit(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList columns = line.split(space);
        const auto wrong = [&](const QString &what) {
            return PortsFile{{}, QStringLiteral("%1: line %2: %3").arg(path, QString::number(number), what)};
        };
        if (columns.size() > 2)
            return wrong(QStringLiteral("more than a port and its unit's serial"));
        if (const PortNameCheck check = parsePortName(columns[0]); !check.name)
            return wrong(check.error);
        // value(1) is an empty string when there is no second column, where [1] would be out of
        // range.
        read.entries.append({columns[0], columns.value(1)});
    }
    return read;
}
