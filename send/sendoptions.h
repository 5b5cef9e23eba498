#pragma once

#include "readerexchange.h"
#include "reportset.h"
#include "tlsfiles.h"
#ifdef Q7265_SITE
#include "siteoptions.h"
#endif

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// q7265-send's command line, read and checked as a whole before anything
// is opened or sent.
struct SendOptions {
    enum class Action { Run, Help, Version, ListPorts };

    Action action = Action::Run;
    bool json = false;
    QStringList requests;              // given as arguments, each a script line
    std::optional<QString> scriptPath;  // --script
    // --port's names, then each ports file's, in order; the default port
    // when none is named.
    QStringList ports;
    QStringList units;  // beside each port: its unit from the ports file, else empty
    bool portChosen = false;
    std::optional<QString> logPath;
    bool verbose = false;
    std::chrono::microseconds gap = ExchangeWaits{}.gap;  // the quiet before each frame
    int rounds = 1;                 // 0: as many as the duration allows
    std::optional<std::chrono::milliseconds> duration;
    std::chrono::milliseconds interval{0};
    bool stopOnFail = false;
    bool summary = false;
    int connectsPerHost = 4;
    std::chrono::milliseconds waitPort{0};
    TlsFiles tlsFiles;
    TlsConfiguration tls;  // loaded from tlsFiles when given
    std::vector<ReportSet::Wanted> reports;  // --junit first, then each --report
    // Who and where.
    QString dut;  // "auto": each port's USB serial number
    std::optional<QString> station;
    QString operatorName;
    QString lot;
    std::optional<int> slot;
    bool marginalFails = false;
    // Requests that look like one request given without its quotes.
    std::optional<QString> quotingHint;
#ifdef Q7265_SITE
    SiteRequest site;
#endif

    bool operator==(const SendOptions &) const = default;
};

struct SendOptionsError {
    QString message;
    bool usage = true;  // false: a name that could not be resolved, said without the pointer to --help

    bool operator==(const SendOptionsError &) const = default;
};

struct SendOptionsRead {
    std::optional<SendOptions> options;
    std::optional<SendOptionsError> error;

    bool operator==(const SendOptionsRead &) const = default;
};

// Turns each mdns://NAME among the ports into the URL it is advertised
// with; the reason when one cannot be.
using AdvertisedPortResolver = std::function<std::optional<QString>(QStringList &ports)>;

// `arguments` as the program was given them, its own name first. Ports
// files and TLS files are read here, so that their mistakes are usage
// errors said before the run.
SendOptionsRead parseSendOptions(const QStringList &arguments, const AdvertisedPortResolver &resolve = {});

// What --help prints, the examples at the end.
QString sendHelpText();
