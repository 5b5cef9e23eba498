#pragma once

#include "script.h"

#include <QString>

#include <optional>

// A script held for the run, read whole from the file named, or from
// standard input when none is; nothing with `error` set, in the words the
// program says it in, when it cannot be read or holds a mistake.
std::optional<Script> readWholeScript(const std::optional<QString> &path, QString &error);
