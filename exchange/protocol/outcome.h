#pragma once

#include <QMetaType>
#include <QString>

// What one exchange ended with: the single line the operator is shown, and
// what kind of ending it was (scripts and exit codes go by the kind).
struct ExchangeOutcome {
    enum class Kind {
        Reply,        // status 00: the text is the whole reply
        Status,       // the reader reported a status other than 00
        BadChecksum,
        BadDevice,
        Timeout,
        Refused,      // the request was not sent
        PortError,
        Cancelled,    // ended by the program before its outcome was known
    };

    Kind kind = Kind::Timeout;
    QString text;

    bool operator==(const ExchangeOutcome &) const = default;
};

Q_DECLARE_METATYPE(ExchangeOutcome)
