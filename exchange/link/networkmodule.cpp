#include "networkmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace NetworkModule {

namespace {

struct Loaded {
    const NetworkModuleFunctions *functions = nullptr;
    QString why;
};

Loaded load()
{
    const QString path = QDir(folder()).filePath(QStringLiteral(Q7265_NETWORK_MODULE_FILE));
    // Never unloaded: links made by it may live until the program ends.
    QLibrary library(path);
    if (!library.load())
        return {nullptr, QStringLiteral("the network link cannot be loaded: %1").arg(library.errorString())};
    const auto entry = reinterpret_cast<NetworkModuleEntry>(library.resolve(networkModuleEntryName));
    if (!entry)
        return {nullptr, QStringLiteral("%1 is not the network link module of this program").arg(path)};
    return {entry(), {}};
}

}

QString folder()
{
    if (const QString chosen = qEnvironmentVariable("Q7265_MODULE_DIR"); !chosen.isEmpty())
        return chosen;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(Q7265_MODULE_SUBDIR));
}

const NetworkModuleFunctions *functions(QString &why)
{
    // A static's first use is safe from any thread; the module is looked
    // for once, so a missing one costs no second search.
    static const Loaded loaded = load();
    why = loaded.why;
    return loaded.functions;
}

}
