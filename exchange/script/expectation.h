#pragma once

#include "exchangerecord.h"
#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// What a script's `expect` line asks of the request before it: the reply's
// bytes (with wildcards), its status code, or the outcome's kind.
struct Expectation {
    enum class Form {
        Bytes,   // the reply arrived whole and reads as `bytes`
        Status,  // a whole reply with a good LRC and device 03, status `status`
        Kind,    // the outcome's kind is `kind`
    };

    Form form = Form::Kind;
    QString text;          // as written after the word, for messages: "status 01"
    QByteArray bytes;      // Bytes: the pattern, 00 where any byte may stand
    QByteArray anyByte;    // Bytes: one per pattern byte, nonzero for XX
    bool anyRest = false;  // Bytes: a final * lets any bytes follow
    quint8 status = 0;
    ExchangeOutcome::Kind kind = ExchangeOutcome::Kind::Reply;

    bool operator==(const Expectation &) const = default;
};

struct ExpectationOrError {
    std::optional<Expectation> expectation;
    QString error;  // why the text is no expectation: "bad wildcard at position 5"

    bool operator==(const ExpectationOrError &) const = default;
};

// Reads what follows the word `expect`; positions in an error count from 1
// at `offset`, where `text` starts in its line.
ExpectationOrError readExpectation(QStringView text, qsizetype offset = 0);

bool holds(const Expectation &expectation, const ExchangeRecord &record);

// The line written when an expectation fails: "line 3: expected status 01,
// got  No Token Found (01)" (the outcome as the window shows it).
QString failureLine(qint64 line, const Expectation &expectation, const ExchangeRecord &record);
