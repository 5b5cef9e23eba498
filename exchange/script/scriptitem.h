#pragma once

#include "scriptline.h"

// A script line that is not skipped, with its place in the input.
struct ScriptItem {
    qint64 line = 0;       // counted from 1, skipped lines included
    ScriptLine content;
    bool tooLong = false;  // a request past any request's length, kept only in part

    bool operator==(const ScriptItem &) const = default;
};
