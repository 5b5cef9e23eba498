/*
 * Exports the table of both look-ups under an unmangled C name.
 */
#include "avahilookup.h"

namespace {

const MdnsModuleFunctions functions{lookUpAdvertisedPorts, watchAdvertisedPorts};

}

extern "C" Q_DECL_EXPORT const MdnsModuleFunctions *q7265MdnsModule()
{
    return &functions;
}
