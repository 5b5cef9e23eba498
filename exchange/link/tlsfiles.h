#pragma once

#include <QString>

#include <optional>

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

// Makes the files the set-up every TLS port of this program starts from;
// the reason when one cannot be read or used, and then nothing changes.
// Loads the network link module, which does the work.
std::optional<QString> useTlsFiles(const TlsFiles &files);
