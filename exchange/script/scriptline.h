#pragma once

#include "expectation.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

// One line of a script, told by what it starts with: a request as before,
// or one of the words expect, pause and note. Blank lines, comments (#)
// and lines of nothing but separators are skipped.
struct ScriptLine {
    enum class Kind { Skip, Request, Expect, Pause, Note, Error };

    Kind kind = Kind::Skip;
    QString text;  // Request: as given; Note: the note; Error: what is wrong
    std::optional<Expectation> expectation;  // Expect
    std::chrono::milliseconds pause{0};       // Pause

    bool operator==(const ScriptLine &) const = default;
};

// `text` is one line as read; line ends around it are dropped, and one with
// something on either side of it makes the line an error. A byte-order
// mark in front is dropped: an editor's mark must not turn a comment into a
// request.
ScriptLine readScriptLine(QStringView text);
