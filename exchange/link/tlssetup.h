#pragma once

#include "tlsfiles.h"

#include <QString>

// The network link module's side of loadTlsFiles(): the files read and
// checked, and the set-up made from Qt's own with them.
TlsLoad readTlsFiles(const TlsFiles &files);

// Whether the set-up has a client certificate, for saying why a server
// turned the connection down.
bool hasClientCertificate(const TlsConfiguration &tls);
// The common name of its issuer, for saying whose certificate was refused.
QString clientCertificateIssuer(const TlsConfiguration &tls);
