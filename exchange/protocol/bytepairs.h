#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

// Byte-pair text as people write it: each byte as two hex digits, high
// digit first, in either case. Requests, text pasted or dropped into the
// window, script lines and expected replies are all read by this one
// scanner, so that the same text reads the same wherever it is written and
// is refused with the same words.

// What the text may hold besides the pairs themselves.
struct PairRules {
    // White space, ':' '-' ',' and a "0x" where a pair starts, as text
    // from outside is often written; never inside a pair.
    bool separators = false;
    // XX (or xx) for any byte, and a final * for any bytes after: the
    // patterns of expected replies.
    bool wildcards = false;
};

// The first thing that keeps a text from being read as byte pairs.
struct PairFault {
    enum class Kind {
        BadCharacter,         // no digit, nor a separator or wildcard where those are allowed
        SeparatorInsidePair,  // "0 8": a separator between a pair's two digits
        BadWildcard,          // an X that is not one of XX
        StarBeforeEnd,        // a * with more after it
        LineEnd,              // a line end: one text is one line
    };

    Kind kind = Kind::BadCharacter;
    qsizetype position = 0;  // of the character at fault, from 1

    // "bad character at position 5"; `offset` is where the text starts in
    // the line it came from, so that the position counts in that line.
    QString message(qsizetype offset = 0) const;

    bool operator==(const PairFault &) const = default;
};

// What one reading of a text found.
struct PairScan {
    std::optional<PairFault> fault;  // reading stopped there
    int unpairedDigit = -1;          // a last digit whose second never came
    bool anyRest = false;            // a final * (wildcards only)

    // Why the text is no whole number of pairs: the fault's message, or
    // "odd number of digits"; empty when it is one.
    QString error(qsizetype offset = 0) const;

    bool operator==(const PairScan &) const = default;
};

// Appends each pair's byte to `bytes`, in order; with wildcards, appends
// to `anyByte` one byte per pair besides, nonzero for XX (whose byte in
// `bytes` is 0). On a fault, what was appended up to it stays.
PairScan scanPairs(QStringView text, PairRules rules, QByteArray &bytes, QByteArray *anyByte = nullptr);

// The characters that end a line: LF, CR, VT, FF, NEL and the Unicode line
// and paragraph separators.
bool isLineEnd(QChar c);

// The one line a text holds, without the blank lines and line ends around
// it: a line copied with its line end, or between empty lines, is still one
// line. None when something stands on two lines of it.
std::optional<QStringView> singleLine(QStringView text);
