#include "sitemodule.h"

#include "ownmodule.h"

namespace SiteModule {

namespace {

struct Loaded {
    const SiteModuleFunctions *functions = nullptr;
    QString why;
};

Loaded load()
{
    Loaded loaded;
    const auto entry = reinterpret_cast<SiteModuleEntry>(OwnModule::entry(
        QStringLiteral(Q7265_SITE_MODULE_FILE), siteModuleEntryName, QStringLiteral("site module"), loaded.why));
    if (entry)
        loaded.functions = entry();
    return loaded;
}

}

const SiteModuleFunctions *functions(QString &why)
{
    static const Loaded loaded = load();
    why = loaded.why;
    return loaded.functions;
}

}
