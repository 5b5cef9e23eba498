#include "networklink.h"
#include "networkmodule.h"
#include "tlssetup.h"

namespace {

std::unique_ptr<ReaderLink> makeNetworkLink(const PortName &name, const TlsConfiguration &tls)
{
    return std::make_unique<NetworkLink>(name, tls);
}

const NetworkModuleFunctions functions{makeNetworkLink, readTlsFiles};

}

extern "C" Q_DECL_EXPORT const NetworkModuleFunctions *q7265NetworkModule()
{
    return &functions;
}
