#pragma once

#include <QString>

#include <chrono>
#include <optional>

// A time in seconds as an option gives it (a whole or decimal number, at
// most a day); nothing when the text is not one.
std::optional<std::chrono::milliseconds> readSeconds(const QString &text);
