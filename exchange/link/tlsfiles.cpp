#include "tlsfiles.h"

#include "networkmodule.h"

std::optional<QString> useTlsFiles(const TlsFiles &files)
{
    // Only TLS ports use them, and those need the network link anyway.
    QString why;
    if (const NetworkModuleFunctions *module = NetworkModule::functions(why))
        return module->useTlsFiles(files);
    return why;
}
