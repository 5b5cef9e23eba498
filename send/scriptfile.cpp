/*
 * Finds the bytes of a script wherever they are and has readScript turn them into a Script.
 * Descriptor 0, bytes already taken from a pipe and a file opened by path all end in the
 * fromDevice lambda, which folds a read failure and a script mistake into one message that starts
 * from the source's name.
 */
#include "scriptfile.h"

#include "inputfile.h"

#include <QBuffer>
#include <QFile>

std::optional<Script> readWholeScript(const std::optional<QString> &path, QString &error)
{
    const QString name = path ? *path : QStringLiteral("standard input");
    const auto fromDevice = [&](QIODevice &device) -> std::optional<Script> {
        Script script = readScript(device);
        if (script.readError)
            error = QStringLiteral("cannot read %1: %2").arg(name, *script.readError);
        else if (script.usageError)
            error = QStringLiteral("%1: %2").arg(name, *script.usageError);
        else
            return script;
        return std::nullopt;
    };
    if (!path) {
        QFile input;
        if (!input.open(0, QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1: %2").arg(name, input.errorString());
            return std::nullopt;
        }
        return fromDevice(input);
    }
    InputFile checked = checkInputFile(*path, longestScript);
    if (!checked.error.isEmpty()) {
        error = QStringLiteral("cannot read %1: %2").arg(name, checked.error);
        return std::nullopt;
    }
    if (checked.piped) {
        // Piped bytes cannot be had again by opening the path, so they are replayed from memory.
        // The buffer only points at them: checked must outlive it.
        QBuffer buffer(&*checked.piped);
        buffer.open(QIODevice::ReadOnly);
        return fromDevice(buffer);
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(name, file.errorString());
        return std::nullopt;
    }
    return fromDevice(file);
}
