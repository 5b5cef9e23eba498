/*
 * Keeps a bounded list of distinct requests, newest first, with a cursor that walks it and a file
 * that outlives it. add() changes the list and also queues the request in m_sentSinceWrite;
 * write() replays that queue over the file's present content and adopts the result. The queue is
 * emptied only once the file is committed, so a failed write can be tried again.
 */
#include "requesthistory.h"

#include "boundedread.h"

#include <QFileInfo>
#include <QSaveFile>

RequestHistory::RequestHistory(QStringList newestFirst) : m_entries(std::move(newestFirst))
{
    m_entries.removeAll(QString());
    m_entries.removeDuplicates();
    if (m_entries.size() > kept)
        m_entries.resize(kept);
}

namespace {

// The history's lines, newest first: a line longer than any request, or
// one cut off at the end of what was read, is no request.
QStringList linesOf(const BoundedRead &read)
{
    constexpr qsizetype longestLine = 64 * 1024;
    QList<QByteArray> lines = read.bytes.split('\n');
    // "A\nB\n" splits into A, B and an empty piece, which goes here; "A\nB" loses B, as its line
    // may be incomplete.
    if (read.cut || !read.bytes.endsWith('\n'))
        lines.removeLast();
    QStringList entries;
    for (const QByteArray &bytes : lines) {
        if (entries.size() >= RequestHistory::kept)
            break;
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (bytes.size() <= longestLine && !line.isEmpty() && !entries.contains(line))
            entries.append(line);
    }
    return entries;
}

}

RequestHistory RequestHistory::read(const QString &path)
{
    const BoundedRead read = readBounded(path, largestRead, BeyondLimit::FirstPart);
    return RequestHistory(read.result == BoundedRead::Result::Read ? linesOf(read) : QStringList());
}

bool RequestHistory::write(const QString &path, QString *error)
{
    // Nothing sent since (a repeat run's exchanges are not the operator's
    // Sends): the file stays as it is, and is not even read.
    if (m_sentSinceWrite.isEmpty() && QFileInfo::exists(path))
        return true;
    const BoundedRead now = readBounded(path, largestRead, BeyondLimit::FirstPart);
    if (now.result == BoundedRead::Result::Refused) {
        if (error)
            *error = now.error;
        return false;
    }
    RequestHistory merged(now.result == BoundedRead::Result::Read ? linesOf(now) : m_entries);
    // Replayed oldest first, as add() puts each in front: a file of C, A with A then B sent
    // becomes B, A, C.
    for (const QString &request : std::as_const(m_sentSinceWrite))
        merged.add(request);
    QSaveFile file(path);
    const QByteArray text = merged.m_entries.isEmpty() ? QByteArray() : merged.m_entries.join(u'\n').toUtf8() + '\n';
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
        m_entries = merged.m_entries;
        m_sentSinceWrite.clear();
        // Merging can shorten the list during a walk, so the cursor is held to the last entry; an
        // empty list gives -1, no walk.
        m_at = std::min(m_at, m_entries.size() - 1);
        return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

void RequestHistory::add(const QString &request)
{
    // Reset before the early return, so an empty or repeated request ends the walk too.
    m_at = -1;
    m_draft.clear();
    // An empty request is nothing to come back to.
    if (request.isEmpty() || (!m_entries.isEmpty() && m_entries.constFirst() == request))
        return;
    m_sentSinceWrite.append(request);
    if (m_sentSinceWrite.size() > kept)
        m_sentSinceWrite.removeFirst();
    m_entries.removeAll(request);
    m_entries.prepend(request);
    if (m_entries.size() > kept)
        m_entries.resize(kept);
}

std::optional<QString> RequestHistory::older(const QString &current)
{
    if (m_at + 1 >= m_entries.size())
        return std::nullopt;
    if (m_at < 0)
        m_draft = current;
    // With entries B, A and "08" being typed, Up gives B, A, then nothing; Down then gives B,
    // "08", then nothing.
    return m_entries.at(++m_at);
}

std::optional<QString> RequestHistory::newer()
{
    if (m_at < 0)
        return std::nullopt;
    --m_at;
    return m_at < 0 ? m_draft : m_entries.at(m_at);
}
