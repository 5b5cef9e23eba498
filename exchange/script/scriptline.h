#pragma once

#include "expectation.h"
#include "measurement.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

// One line of a script, told by what it starts with: a request as before,
// or one of the words expect, measure, capture, pause and note. Blank
// lines, comments (#) and lines of nothing but separators are skipped.
struct ScriptLine {
    enum class Kind { Skip, Request, Expect, Pause, Note, Error, Measure, Capture };

    Kind kind = Kind::Skip;
    // Request: as given; Note: the note; Error: what is wrong; Expect with
    // ${NAME} in it: what follows the word, read once the names have values.
    QString text;
    std::optional<Expectation> expectation;  // Expect, without ${NAME}
    std::chrono::milliseconds pause{0};       // Pause
    std::optional<Measure> measure;           // Measure, and expect ms <= N
    std::optional<Capture> capture;           // Capture

    bool operator==(const ScriptLine &) const = default;
};

// `text` is one line as read; line ends around it are dropped, and one with
// something on either side of it makes the line an error. A byte-order
// mark in front is dropped: an editor's mark must not turn a comment into a
// request.
ScriptLine readScriptLine(QStringView text);
// The same; a request that is the whole string shares it, which saves a
// copy of a line that runs to 32,760 digits.
ScriptLine readScriptLine(const QString &text);
