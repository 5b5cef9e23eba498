#pragma once

#include "scriptitem.h"
#include "scriptline.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;

// Follows a script's lines in order and finds what cannot stand where it
// does: an expect, measure or capture belongs to the request just before
// it (other such lines of the same request may come between, skipped lines
// too).
// A ${NAME} must follow the capture line that names it, and an expect
// line that holds one must read as an expectation with bytes of the
// capture's length in its place.
class ScriptOrder
{
public:
    // The usage error of this line, named by its number, if it has one.
    std::optional<QString> check(const ScriptItem &item);

private:
    bool m_afterRequest = false;
    QHash<QString, qsizetype> m_captured;  // name -> bytes
};

// A line this long cannot be any request, however it is spaced: the
// longest one, written out as "0xHH, " pairs, is under a third of it.
inline constexpr qsizetype longestScriptLine = 256 * 1024;
// What is kept of a longer line, to name it by.
inline constexpr qsizetype keptOfLongLine = 64;

// A script read whole before the run, held as little more than its text:
// each line that is not skipped as it was read, a skipped one as an empty
// line, so that a line's place is its number. A line is read again as the
// run reaches it, which costs less than the exchange it makes; held as
// items instead, a script took some 28 times its size.
struct Script {
    QByteArray text;                   // every line ends with a newline
    std::vector<qint64> tooLongLines;  // kept only in part, in order
    qint64 lines = 0;
    QString sha256;  // of the bytes read, hex: which script a record came from
    // Either stops the reading, and then there is no text.
    std::optional<QString> usageError;  // the first, naming its line
    std::optional<QString> readError;   // why the device could not be read

    bool operator==(const Script &) const = default;
};

// Reads a whole script before anything is sent, so that a mistake on its
// last line stops the run before the first request. A line past `longest`
// bytes is kept only in part, unread into memory. A script longer than
// `limit` (a generator that never stops, /dev/zero) is a read error.
inline constexpr qint64 longestScript = qint64(1) << 30;
Script readScript(QIODevice &device, qsizetype longest = longestScriptLine, qint64 limit = longestScript);

// Walks a held script's items, one round from the top.
class ScriptCursor
{
public:
    explicit ScriptCursor(const Script &script) : m_script(&script) {}
    // The next item; false at the end.
    bool next(ScriptItem &item);
    void rewind();

private:
    const Script *m_script;
    qsizetype m_at = 0;
    qint64 m_line = 0;
    std::size_t m_nextTooLong = 0;
};

// An item for the line, or a usage error; std::nullopt and no error for a
// skipped line.
struct ScriptLineReading {
    std::optional<ScriptItem> item;
    std::optional<QString> error;
};
ScriptLineReading readItem(qint64 number, QByteArrayView bytes, bool tooLong, ScriptOrder &order);
