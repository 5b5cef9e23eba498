/*
 * Finds a module's file in the chosen folder, loads it and resolves its entry symbol; whichever
 * step fails sets `why` and yields null.
 */
#include "ownmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace OwnModule {

QString folder()
{
    // A variable that is set but empty counts as unset.
    if (const QString chosen = qEnvironmentVariable("Q7265_MODULE_DIR"); !chosen.isEmpty())
        return chosen;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(Q7265_MODULE_SUBDIR));
}

QFunctionPointer entry(const QString &fileName, const char *entryName, const QString &what, QString &why)
{
    const QString path = QDir(folder()).filePath(fileName);
    // Said plainly: the loader's own words would name each variant of the
    // file name it tried.
    if (!QFileInfo::exists(path)) {
        why = QStringLiteral("the %1 is not installed (%2 is missing)").arg(what, path);
        return nullptr;
    }
    // QLibrary's destructor does not unload, so the pointer returned below stays valid after this
    // local object is gone.
    QLibrary library(path);
    if (!library.load()) {
        why = QStringLiteral("the %1 cannot be loaded: %2").arg(what, library.errorString());
        return nullptr;
    }
    const QFunctionPointer found = library.resolve(entryName);
    if (!found)
        why = QStringLiteral("%1 is not the %2 of this program").arg(path, what);
    return found;
}

}
