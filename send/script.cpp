/*
 * Checks a script as it is read, holds its text, and makes the items again from that text each
 * time a cursor goes through it. readScript() sends each line through readItem() and ScriptOrder,
 * which carries what spans lines: whether a request stands before, and how many bytes each name
 * captured. ScriptCursor relies on the form readScript() leaves: each line ended by a newline,
 * skipped ones empty, and cut ones listed by number in tooLongLines.
 */
#include "script.h"

#include "linesplitter.h"

#include <QCryptographicHash>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>


// Gives the message for a line that cannot stand where it does, or nothing. It remembers the lines
// before, so items must come once each and in script order.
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
        // Both ends count: bytes 2 to 5 make 4. A name captured again takes the new length.
        if (kind == Kind::Capture)
            m_captured.insert(item.content.capture->name, item.content.capture->last - item.content.capture->first + 1);
        // An expectation with ${NAME} in it cannot be read until the value is known. It is tried
        // here with XX for each byte, XXXXXXXX for a capture of 4, so that a mistake in the rest
        // of the line is found on reading.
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
    // Expect, measure and capture lines have returned above and leave this alone, so several may
    // follow one request. A line of another kind that gets here ends the group.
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

ScriptLineReading readItem(qint64 number, QByteArrayView bytes, bool tooLong, ScriptOrder &order)
{
    // Whatever it starts with, no request, expectation or note runs this
    // long: it is answered as a request too long to send.
    ScriptItem item = itemOf(number, tooLong ? bytes.first(std::min(bytes.size(), keptOfLongLine)) : bytes, tooLong);
    // Left out before the order check, so a skipped line between a request and its expect line
    // does not part them.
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
    // After a failure the text is empty and one of the two errors is set; sha256 is still empty,
    // and lines counts those taken before it.
    const auto failed = [&](std::optional<QString> Script::*field, const QString &error) {
        script.text.clear();
        script.tooLongLines.clear();
        script.*field = error;
        return script;
    };
    // The text held is at most the file's: room for it at once, rather
    // than growing by doublings into up to twice that.
    if (!device.isSequential() && device.size() <= limit)
        script.text.reserve(qsizetype(device.size()));
    qint64 number = 0;
    std::optional<QString> usageError;
    // Each line is held as read, a skipped one as nothing, one a line end.
    const LineSplitter::Take hold = [&](QByteArrayView text, bool tooLong) {
        ScriptLineReading reading = readItem(++number, text, tooLong, order);
        if (reading.error) {
            usageError = std::move(reading.error);
            return false;
        }
        script.lines = number;
        if (reading.item) {
            script.text += text;
            if (tooLong)
                script.tooLongLines.push_back(number);
        }
        script.text += '\n';
        return true;
    };
    LineSplitter lines(longest, keptOfLongLine);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Read in large pieces: a request line runs to 32 KiB.
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    qint64 read = 0;
    for (;;) {
        const qint64 size = device.read(piece.data(), piece.size());
        // QIODevice::read() can give -1 at the end of a sequential device as well as on an error.
        // Only a file that names its error fails here; any other -1 ends the loop like an end of
        // input.
        if (size < 0) {
            const auto *file = qobject_cast<QFileDevice *>(&device);
            if (file && file->error() != QFileDevice::NoError)
                return failed(&Script::readError, file->errorString());
        }
        if (size <= 0)
            break;
        read += size;
        // Tested before the piece is split, so no more than limit bytes are parsed. A script of
        // exactly limit bytes passes.
        if (read > limit)
            return failed(&Script::readError, QStringLiteral("it is longer than %1 MiB").arg(limit / (1024 * 1024)));
        const QByteArrayView bytes(piece.constData(), qsizetype(size));
        // The hash covers the bytes as read, skipped lines included, so it is not the hash of
        // script.text.
        hash.addData(bytes);
        // The error can be dereferenced because hold sets it before it returns false.
        if (!lines.add(bytes, hold))
            return failed(&Script::usageError, *usageError);
    }
    if (!lines.finish(hold))
        return failed(&Script::usageError, *usageError);
    // Room was reserved for the whole file, but a skipped line took a single byte; the rest is
    // given back.
    script.text.squeeze();
    script.sha256 = QString::fromLatin1(hash.result().toHex());
    return script;
}

// Gives the next item, or false at the end with the caller's item left as it was.
bool ScriptCursor::next(ScriptItem &item)
{
    const QByteArray &text = m_script->text;
    while (m_at < text.size()) {
        // readScript() ends each held line with a newline, the last one too, so the search finds
        // one and end is not -1.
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

// The three go back together. With m_nextTooLong left at the end, the next pass would read the cut
// lines as ordinary ones.
void ScriptCursor::rewind()
{
    m_at = 0;
    m_line = 0;
    m_nextTooLong = 0;
}
