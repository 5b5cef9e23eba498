#pragma once

#include "bytepairs.h"
#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// A request as the operator gave it, turned into the frame the reader is
// sent: start byte 01, the given bytes, two LRC bytes.
struct RequestFrame {
    QByteArray bytes;  // the whole frame, start byte and LRC included

    bool operator==(const RequestFrame &) const = default;
};

// Either the frame, or the refusal line that says why nothing can be sent.
// Lower-case a-f count as upper case.
struct RequestCheck {
    std::optional<RequestFrame> frame;
    QString refusal;

    bool operator==(const RequestCheck &) const = default;
};

// The most hex digits a request can have: with the start byte and the LRC
// the frame text stays within what the LRC counts over.
inline constexpr qsizetype longestRequest = 32761;

// How the request text came in. Typed text is taken as it stands. Text from
// outside (a paste, a drop, a line of a script) is often written with
// separators: white space, ':' '-' ',' between byte pairs and "0x" before a
// pair are dropped; any other character, and a separator inside a pair,
// refuses the text, so that it never silently becomes a different request.
enum class RequestForm { Typed, Outside };

// The digits of outside text, upper-cased (a last unpaired digit too), or
// what first keeps the text from being read. Text of separators alone has
// no digits and no fault: a script skips it like a blank line.
struct OutsideText {
    QString digits;
    std::optional<PairFault> fault;

    bool operator==(const OutsideText &) const = default;
};

OutsideText readOutsideText(QStringView text);

RequestCheck checkRequest(const QString &request, RequestForm form = RequestForm::Typed);
