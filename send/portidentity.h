#pragma once

#include "portname.h"

#include <QString>

// What two port names must share to be the same port: a serial device by
// the file it resolves to (through links, "./" and "//"; a relative name
// that is nowhere here, such as pts/3, as under /dev), a network port by
// its kind, host and number, the host's case aside.
QString portIdentity(const PortName &name);
