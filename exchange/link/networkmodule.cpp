/*
 * Asks OwnModule for the network module's function table, giving the file, the entry symbol and
 * the wording for errors.
 */
#include "networkmodule.h"

#include "ownmodule.h"

namespace NetworkModule {

const NetworkModuleFunctions *functions(QString &why)
{
    return OwnModule::functions<NetworkModuleFunctions>(Q7265_NETWORK_MODULE_FILE, networkModuleEntryName,
                                                        "network link", why);
}

}
