#pragma once

#include "tlsfiles.h"

#include <QString>

#include <optional>

// The network link module's side of useTlsFiles(): the files read and
// checked, and made the set-up every TLS port of this program starts from;
// the reason when one cannot be read or used, and then nothing changes.
std::optional<QString> setUpTlsFiles(const TlsFiles &files);

// Whether the set-up in force has a client certificate, for saying why a
// server turned the connection down.
bool hasClientCertificate();
// The common name of its issuer, for saying whose certificate was refused.
QString clientCertificateIssuer();
