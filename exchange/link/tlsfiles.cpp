#include "tlsfiles.h"

#include "networkmodule.h"

TlsLoad loadTlsFiles(const TlsFiles &files)
{
    // Only TLS ports use them, and those need the network link anyway.
    QString why;
    if (const NetworkModuleFunctions *module = NetworkModule::functions(why))
        return module->loadTlsFiles(files);
    return {{}, why};
}
