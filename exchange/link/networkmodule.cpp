#include "networkmodule.h"

#include "ownmodule.h"

namespace NetworkModule {

namespace {

struct Loaded {
    const NetworkModuleFunctions *functions = nullptr;
    QString why;
};

Loaded load()
{
    Loaded loaded;
    const auto entry = reinterpret_cast<NetworkModuleEntry>(OwnModule::entry(
        QStringLiteral(Q7265_NETWORK_MODULE_FILE), networkModuleEntryName, QStringLiteral("network link"), loaded.why));
    if (entry)
        loaded.functions = entry();
    return loaded;
}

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
