#pragma once

#include <QString>

#include <optional>

// The --link of a simulated reader: a symlink to its terminal, made and
// moved only over a link of its own or one a reader left that has ended,
// never over a file, a folder, another link or a live reader's link.

// Why `linkPath` may not be pointed at a terminal; nothing when it may: it
// does not exist, or it is a link to a terminal that is gone (a reader
// that was killed), or to `ownTerminal`, the one this reader linked last.
std::optional<QString> linkRefusal(const QString &linkPath, const QString &ownTerminal = {});

// Points `linkPath` at `terminal` in one step (a temporary link renamed
// over it), leaving no temporary behind; why not, when it fails.
std::optional<QString> pointLink(const QString &linkPath, const QString &terminal);

// Takes `linkPath` away if it is still this reader's link to `terminal`.
void removeOwnLink(const QString &linkPath, const QString &terminal);
