#include "mdnsmodule.h"

#include "ownmodule.h"

namespace MdnsModule {

namespace {

struct Loaded {
    const MdnsModuleFunctions *functions = nullptr;
    QString why;
};

Loaded load()
{
    Loaded loaded;
    const auto entry = reinterpret_cast<MdnsModuleEntry>(OwnModule::entry(
        QStringLiteral(Q7265_MDNS_MODULE_FILE), mdnsModuleEntryName, QStringLiteral("mDNS look-up"), loaded.why));
    if (entry)
        loaded.functions = entry();
    return loaded;
}

}

const MdnsModuleFunctions *functions(QString &why)
{
    static const Loaded loaded = load();
    why = loaded.why;
    return loaded.functions;
}

}
