/*
 * Looks up the site module's function table by file and entry name.
 */
#include "sitemodule.h"

#include "ownmodule.h"

namespace SiteModule {

const SiteModuleFunctions *functions(QString &why)
{
    return OwnModule::functions<SiteModuleFunctions>(Q7265_SITE_MODULE_FILE, siteModuleEntryName, "site module", why);
}

}
