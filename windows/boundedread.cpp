#include "boundedread.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

BoundedRead readBounded(const QString &path, qint64 limit, BeyondLimit beyond)
{
    BoundedRead read;
    const QFileInfo info(path);
    if (!info.exists())
        return read;
    read.result = BoundedRead::Result::Refused;
    // Only a regular file is opened: opening a FIFO waits for a writer, and
    // a device may never end.
    if (!info.isFile()) {
        read.error = QStringLiteral("not a regular file");
        return read;
    }
    if (info.size() > limit && beyond == BeyondLimit::Refuse) {
        read.error = QStringLiteral("larger than %1 bytes").arg(QLocale::c().toString(limit));
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    // One byte past the limit tells a file that grew since from one that
    // ends there.
    read.bytes = file.read(limit + 1);
    if (read.bytes.size() > limit) {
        if (beyond == BeyondLimit::Refuse) {
            read.bytes.clear();
            read.error = QStringLiteral("larger than %1 bytes").arg(QLocale::c().toString(limit));
            return read;
        }
        read.bytes.truncate(limit);
        read.cut = true;
    }
    if (file.error() != QFileDevice::NoError) {
        read.bytes.clear();
        read.error = file.errorString();
        return read;
    }
    read.result = BoundedRead::Result::Read;
    return read;
}
