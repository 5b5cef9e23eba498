/*
 * Turns text into whole milliseconds, cutting off the rest: 0.0019 gives 1.
 */
#include "seconds.h"

std::optional<std::chrono::milliseconds> readSeconds(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 86400)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(seconds * 1000));
}
