#include "configfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString configFile(const QString &name)
{
    const QDir folder = QFileInfo(QSettings().fileName()).dir();
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(name);
}
