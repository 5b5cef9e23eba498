#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSslConfiguration;

// The files a TLS port is set up from: the CAs to trust (the system's when
// none is named) and a client certificate with its key, for servers that
// ask for one. Both programs take them from the command line.
struct TlsFiles {
    QString ca;
    QString cert;
    QString key;

    bool isEmpty() const { return ca.isEmpty() && cert.isEmpty() && key.isEmpty(); }
    bool operator==(const TlsFiles &) const = default;
};

// The set-up loaded from such files, handed to each TLS link that is to
// connect with it and shared by them; null for Qt's own (the system's CAs,
// no client certificate). Held by pointer so that whoever only passes it
// on needs nothing of the network library.
using TlsConfiguration = std::shared_ptr<const QSslConfiguration>;

struct TlsLoad {
    TlsConfiguration configuration;
    std::optional<QString> error;  // a file cannot be read or used; then there is no configuration

    bool operator==(const TlsLoad &) const = default;
};

// Reads and checks the files once, so that a mistake is said before any
// port connects. Loads the network link module, which does the work.
TlsLoad loadTlsFiles(const TlsFiles &files);
