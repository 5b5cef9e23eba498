#pragma once

#include "scriptline.h"

#include <QString>

#include <optional>
#include <vector>

class QIODevice;

// A script line that is not skipped, with its place in the input.
struct ScriptItem {
    int line = 0;          // counted from 1, skipped lines included
    ScriptLine content;
    bool tooLong = false;  // a request past any request's length, kept only in part

    bool operator==(const ScriptItem &) const = default;
};

// Follows a script's lines in order and finds what cannot stand where it
// does: an expect belongs to the request just before it (other expect
// lines of the same request may come between, skipped lines too).
class ScriptOrder
{
public:
    // The usage error of this line, named by its number, if it has one.
    std::optional<QString> check(const ScriptItem &item);

private:
    bool m_afterRequest = false;
};

// A line this long cannot be any request, however it is spaced: the
// longest one, written out as "0xHH, " pairs, is under a third of it.
inline constexpr qsizetype longestScriptLine = 256 * 1024;
// What is kept of a longer line, to name it by.
inline constexpr qsizetype keptOfLongLine = 64;

struct Script {
    std::vector<ScriptItem> items;
    // Either stops the reading, and then there are no items.
    std::optional<QString> usageError;  // the first, naming its line
    std::optional<QString> readError;   // why the device could not be read

    bool operator==(const Script &) const = default;
};

// Reads a whole script before anything is sent, so that a mistake on its
// last line stops the run before the first request. A line past `longest`
// bytes is kept only in part, unread into memory.
Script readScript(QIODevice &device, qsizetype longest = longestScriptLine);

// An item for the line, or a usage error; std::nullopt and no error for a
// skipped line.
struct ScriptLineReading {
    std::optional<ScriptItem> item;
    std::optional<QString> error;
};
ScriptLineReading readItem(int number, const QByteArray &bytes, bool tooLong, ScriptOrder &order);
