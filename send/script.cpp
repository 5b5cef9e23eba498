#include "script.h"

#include <QFileDevice>
#include <QIODevice>

std::optional<QString> ScriptOrder::check(const ScriptItem &item)
{
    const auto kind = item.content.kind;
    const auto named = [&](const QString &what) { return QStringLiteral("line %1: %2").arg(item.line).arg(what); };
    if (kind == ScriptLine::Kind::Error)
        return named(item.content.text);
    if (kind == ScriptLine::Kind::Expect) {
        if (!m_afterRequest)
            return named(QStringLiteral("expect with no request just before it"));
        return std::nullopt;
    }
    m_afterRequest = kind == ScriptLine::Kind::Request;
    return std::nullopt;
}

ScriptLineReading readItem(int number, const QByteArray &bytes, bool tooLong, ScriptOrder &order)
{
    ScriptItem item;
    item.line = number;
    const QByteArray &text = bytes;
    if (tooLong) {
        // Whatever it starts with, no request, expectation or note runs
        // this long: it is answered as a request too long to send.
        item.content = {ScriptLine::Kind::Request, QString::fromLocal8Bit(text.left(keptOfLongLine)) + QStringLiteral("..."),
                        std::nullopt, {}};
        item.tooLong = true;
    } else {
        item.content = readScriptLine(QString::fromLocal8Bit(text));
        if (item.content.kind == ScriptLine::Kind::Skip)
            return {};
    }
    if (auto error = order.check(item))
        return {std::nullopt, std::move(error)};
    return {std::move(item), std::nullopt};
}

Script readScript(QIODevice &device, qsizetype longest)
{
    Script script;
    ScriptOrder order;
    const auto failed = [&](std::optional<QString> Script::*field, const QString &error) {
        script.items.clear();
        script.*field = error;
        return script;
    };
    // One buffer for every line: a line may run to `longest`, but most are short.
    QByteArray buffer(longest + 2, Qt::Uninitialized);
    int number = 0;
    for (;;) {
        const qint64 size = device.readLine(buffer.data(), buffer.size());
        if (size <= 0) {
            const auto *file = qobject_cast<QFileDevice *>(&device);
            if (size < 0 && file && file->error() != QFileDevice::NoError)
                return failed(&Script::readError, file->errorString());
            break;
        }
        QByteArray line(buffer.constData(), qsizetype(size));
        if (!line.endsWith('\n') && line.size() > longest) {
            // The rest of the line is read in pieces and dropped.
            for (qint64 rest = size; rest > 0 && buffer[qsizetype(rest) - 1] != '\n';)
                rest = device.readLine(buffer.data(), buffer.size());
            line.truncate(keptOfLongLine);
            ScriptLineReading reading = readItem(++number, line, true, order);
            if (reading.error)
                return failed(&Script::usageError, *reading.error);
            script.items.push_back(std::move(*reading.item));
            continue;
        }
        // A CR ends a line too, alone as in old files or before the LF.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        for (const QByteArray &piece : line.split('\r')) {
            ScriptLineReading reading = readItem(++number, piece, false, order);
            if (reading.error)
                return failed(&Script::usageError, *reading.error);
            if (reading.item)
                script.items.push_back(std::move(*reading.item));
        }
    }
    return script;
}
