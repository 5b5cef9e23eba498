#pragma once

#include "readerlink.h"

#include <memory>

struct PortName;

// The link for a port name: a serial device here, or a serial server
// through the network link module, which is loaded the first time one is
// named. Where that module cannot be loaded, the link fails as it opens
// and says why.
std::unique_ptr<ReaderLink> makeLink(const PortName &name);
