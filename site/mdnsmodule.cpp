/*
 * Fetches the module's function table through OwnModule, which gets the file and entry name.
 */
#include "mdnsmodule.h"

#include "ownmodule.h"

namespace MdnsModule {

const MdnsModuleFunctions *functions(QString &why)
{
    return OwnModule::functions<MdnsModuleFunctions>(Q7265_MDNS_MODULE_FILE, mdnsModuleEntryName, "mDNS look-up", why);
}

}
