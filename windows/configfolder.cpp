#include "configfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString configFile(const QString &name)
{
    // A folder named as the settings file is, beside it: one program's
    // files apart from another's that keeps its settings in the same place.
    const QFileInfo settings(QSettings().fileName());
    const QDir folder(settings.dir().filePath(settings.completeBaseName()));
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(name);
}
