#pragma once

#include <QtGlobal>

// The link's base, port names and the reading of input files live in a
// shared library of their own: the programs and the network link module,
// loaded only when a network port is named, must share one ReaderLink
// (one meta-object, one set of signals) rather than each have a copy.
#ifdef Q7265_LINKBASE_BUILD
#define Q7265_LINKBASE_EXPORT Q_DECL_EXPORT
#else
#define Q7265_LINKBASE_EXPORT Q_DECL_IMPORT
#endif
