#include "script.h"

#include <QCryptographicHash>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>

std::optional<QString> ScriptOrder::check(const ScriptItem &item)
{
    using Kind = ScriptLine::Kind;
    const auto kind = item.content.kind;
    const auto named = [&](const QString &what) { return QStringLiteral("line %1: %2").arg(item.line).arg(what); };
    if (kind == Kind::Error)
        return named(item.content.text);
    if (kind == Kind::Request || kind == Kind::Expect) {
        for (const QString &name : namesUsed(item.content.text)) {
            if (!m_captured.contains(name))
                return named(QStringLiteral("${%1} is not captured before this line").arg(name));
        }
    }
    if (kind == Kind::Expect || kind == Kind::Measure || kind == Kind::Capture) {
        if (!m_afterRequest) {
            const bool timed = kind == Kind::Measure && item.content.measure->source == Measure::Source::Time;
            const QString word = kind == Kind::Capture ? QStringLiteral("capture")
                : kind == Kind::Measure && !timed      ? QStringLiteral("measure")
                                                       : QStringLiteral("expect");
            return named(QStringLiteral("%1 with no request just before it").arg(word));
        }
        if (kind == Kind::Capture)
            m_captured.insert(item.content.capture->name, item.content.capture->last - item.content.capture->first + 1);
        if (kind == Kind::Expect && !item.content.expectation) {
            QHash<QString, QString> standIns;
            for (auto captured = m_captured.cbegin(); captured != m_captured.cend(); ++captured)
                standIns.insert(captured.key(), QStringLiteral("XX").repeated(captured.value()));
            if (const ExpectationOrError reading = readExpectation(withValues(item.content.text, standIns));
                !reading.expectation)
                return named(QStringLiteral("expect: with each ${NAME} as XX for each captured byte, %1").arg(reading.error));
        }
        return std::nullopt;
    }
    m_afterRequest = kind == Kind::Request;
    return std::nullopt;
}

namespace {

ScriptItem itemOf(qint64 number, QByteArrayView text, bool tooLong)
{
    ScriptItem item;
    item.line = number;
    item.tooLong = tooLong;
    if (tooLong)
        item.content = {ScriptLine::Kind::Request, QString::fromLocal8Bit(text) + QStringLiteral("..."), std::nullopt, {}, std::nullopt, std::nullopt};
    else
        item.content = readScriptLine(QString::fromLocal8Bit(text));
    return item;
}

}

ScriptLineReading readItem(qint64 number, const QByteArray &bytes, bool tooLong, ScriptOrder &order)
{
    // Whatever it starts with, no request, expectation or note runs this
    // long: it is answered as a request too long to send.
    ScriptItem item = itemOf(number, tooLong ? bytes.left(keptOfLongLine) : bytes, tooLong);
    if (item.content.kind == ScriptLine::Kind::Skip)
        return {};
    if (auto error = order.check(item))
        return {std::nullopt, std::move(error)};
    return {std::move(item), std::nullopt};
}

Script readScript(QIODevice &device, qsizetype longest, qint64 limit)
{
    Script script;
    ScriptOrder order;
    const auto failed = [&](std::optional<QString> Script::*field, const QString &error) {
        script.text.clear();
        script.tooLongLines.clear();
        script.*field = error;
        return script;
    };
    // One buffer for every line: a line may run to `longest`, but most are short.
    QByteArray buffer(longest + 2, Qt::Uninitialized);
    qint64 read = 0;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The text held is at most the file's: room for it at once, rather
    // than growing by doublings into up to twice that.
    if (!device.isSequential() && device.size() <= limit)
        script.text.reserve(qsizetype(device.size()));
    qint64 number = 0;
    // Each line is held as read, a skipped one as nothing, one a line end.
    const auto hold = [&](const QByteArray &text, bool tooLong) -> std::optional<QString> {
        ScriptLineReading reading = readItem(++number, text, tooLong, order);
        if (reading.error)
            return reading.error;
        script.lines = number;
        if (reading.item) {
            script.text += tooLong ? text.left(keptOfLongLine) : text;
            if (tooLong)
                script.tooLongLines.push_back(number);
        }
        script.text += '\n';
        return std::nullopt;
    };
    for (;;) {
        const qint64 size = device.readLine(buffer.data(), buffer.size());
        if (size <= 0) {
            const auto *file = qobject_cast<QFileDevice *>(&device);
            if (size < 0 && file && file->error() != QFileDevice::NoError)
                return failed(&Script::readError, file->errorString());
            break;
        }
        read += size;
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(size)));
        QByteArray line(buffer.constData(), qsizetype(size));
        if (!line.endsWith('\n') && line.size() > longest) {
            // The rest of the line is read in pieces and dropped.
            for (qint64 rest = size; rest > 0 && buffer[qsizetype(rest) - 1] != '\n' && read <= limit;) {
                rest = device.readLine(buffer.data(), buffer.size());
                read += std::max<qint64>(rest, 0);
                hash.addData(QByteArrayView(buffer.constData(), qsizetype(std::max<qint64>(rest, 0))));
            }
            if (read > limit)
                break;
            line.truncate(keptOfLongLine);
            if (const auto error = hold(line, true))
                return failed(&Script::usageError, *error);
            continue;
        }
        if (read > limit)
            break;
        // A CR ends a line too, alone as in old files or before the LF.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        for (const QByteArray &piece : line.split('\r')) {
            if (const auto error = hold(piece, false))
                return failed(&Script::usageError, *error);
        }
    }
    if (read > limit)
        return failed(&Script::readError, QStringLiteral("it is longer than %1 MiB").arg(limit / (1024 * 1024)));
    script.text.squeeze();
    script.sha256 = QString::fromLatin1(hash.result().toHex());
    return script;
}

bool ScriptCursor::next(ScriptItem &item)
{
    const QByteArray &text = m_script->text;
    while (m_at < text.size()) {
        const qsizetype end = text.indexOf('\n', m_at);
        const QByteArrayView line(text.constData() + m_at, end - m_at);
        m_at = end + 1;
        ++m_line;
        if (line.isEmpty())
            continue;
        const auto &tooLong = m_script->tooLongLines;
        const bool cut = m_nextTooLong < tooLong.size() && tooLong[m_nextTooLong] == m_line;
        if (cut)
            ++m_nextTooLong;
        item = itemOf(m_line, line, cut);
        return true;
    }
    return false;
}

void ScriptCursor::rewind()
{
    m_at = 0;
    m_line = 0;
    m_nextTooLong = 0;
}
