/*
 * Offers the link maker and the TLS set-up as one static table, behind an unmangled symbol that
 * can be looked up by name.
 */
#include "networklink.h"
#include "networkmodule.h"
#include "tlssetup.h"

namespace {

std::unique_ptr<ReaderLink> makeNetworkLink(const PortName &name)
{
    return std::make_unique<NetworkLink>(name);
}

const NetworkModuleFunctions functions{makeNetworkLink, setUpTlsFiles};

}

extern "C" Q_DECL_EXPORT const NetworkModuleFunctions *q7265NetworkModule()
{
    return &functions;
}
