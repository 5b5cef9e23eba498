#pragma once

#include "tlsfiles.h"

#include <QString>

#include <memory>
#include <optional>

class ReaderLink;
struct PortName;

// What the network link module gives the programs: links to serial servers
// and the TLS set-up those links start from. It is loaded the first time
// either is wanted, so that a run on a serial line never loads Qt Network
// and what that brings (Kerberos, a proxy resolver, compression).
struct NetworkModuleFunctions {
    std::unique_ptr<ReaderLink> (*makeLink)(const PortName &name);
    std::optional<QString> (*useTlsFiles)(const TlsFiles &files);
};

// The one symbol the module exports.
inline constexpr char networkModuleEntryName[] = "q7265NetworkModule";

namespace NetworkModule {

// The module's functions, loaded on the first call and kept for the
// program's life; nullptr, and `why` in the system's words, when the
// module cannot be loaded.
const NetworkModuleFunctions *functions(QString &why);

}
