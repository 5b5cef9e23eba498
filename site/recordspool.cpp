/*
 * Keeps an ordered queue of messages in a folder, with m_sequences as the index of what counts.
 * open() must succeed first: it takes the lock and rebuilds the index from the file names.
 * append() adds at the end, after() walks forward without removing, and remove() drops both the
 * index entry and the file.
 */
#include "recordspool.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

namespace {

const QString suffix = QStringLiteral(".msg");
const QString partSuffix = QStringLiteral(".part");
constexpr std::size_t unreadAtMost = 1024;

}

RecordSpool::RecordSpool() = default;
RecordSpool::~RecordSpool() = default;

std::optional<QString> RecordSpool::open(const QString &folder, qint64 capacity)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return QStringLiteral("cannot make the spool folder %1").arg(folder);
    auto lock = std::make_unique<QLockFile>(dir.filePath(QStringLiteral("lock")));
    // Turns off expiry by age, so a long run does not lose its lock to a second process.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &app))
            return QStringLiteral("the spool folder %1 is in use by process %2").arg(folder, QString::number(pid));
        return QStringLiteral("cannot lock the spool folder %1").arg(folder);
    }
    m_lock = std::move(lock);
    m_folder = dir.absolutePath();
    m_capacity = capacity;
    m_sequences.clear();
    m_unread.clear();
    // A file cut short by a crash was never counted: it goes.
    for (const QString &part : dir.entryList({QStringLiteral("*") + partSuffix}, QDir::Files))
        dir.remove(part);
    for (const QString &name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files)) {
        bool ok = false;
        const quint64 sequence = name.chopped(suffix.size()).toULongLong(&ok);
        if (ok && sequence > 0)
            m_sequences.insert(sequence);
    }
    // Numbering goes on after the highest file left: 3 and 7 give 8. It starts at 1 because
    // after(0) means "from the oldest".
    m_next = m_sequences.empty() ? 1 : *m_sequences.rbegin() + 1;
    return std::nullopt;
}

QString RecordSpool::pathOf(quint64 sequence) const
{
    // Padded to 16 digits, so that names sort as the numbers do: 42 is 0000000000000042.msg.
    return m_folder + u'/' + QStringLiteral("%1").arg(sequence, 16, 10, QLatin1Char('0')) + suffix;
}

std::optional<quint64> RecordSpool::append(const QString &topic, const QByteArray &payload, bool retain)
{
    // A full spool leaves m_error as it was; isFull() tells this case from a failed write.
    if (isFull())
        return std::nullopt;
    const quint64 sequence = m_next;
    const QString path = pathOf(sequence);
    const QString part = path + partSuffix;
    QFile file(part);
    // One header line, then the raw payload. The topic must not hold a line end, since after()
    // cuts at the first one; the payload may.
    QByteArray content = (retain ? "r " : "- ") + topic.toUtf8() + '\n';
    content += payload;
    // A buffered write may fail only when its bytes reach the system, so flush() belongs to the
    // test.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size() || !file.flush()) {
        m_error = file.errorString();
        file.close();
        file.remove();
        return std::nullopt;
    }
    file.close();
    // Only a whole file gets the name that counts.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        m_error = qt_error_string(errno);
        QFile::remove(part);
        return std::nullopt;
    }
    // Counted only after the rename; a failed append leaves m_next alone, and the next one uses
    // the same number.
    m_sequences.insert(sequence);
    ++m_next;
    if (m_unread.size() < unreadAtMost)
        m_unread.emplace(sequence, Message{sequence, topic, payload, retain});
    return sequence;
}

std::optional<RecordSpool::Message> RecordSpool::after(quint64 sequence)
{
    for (auto it = m_sequences.upper_bound(sequence); it != m_sequences.end();) {
        if (const auto unread = m_unread.find(*it); unread != m_unread.end()) {
            // The copy in memory is handed out once. The sequence stays in the index until
            // remove(), so asking again reads the file.
            Message message = std::move(unread->second);
            m_unread.erase(unread);
            return message;
        }
        QFile file(pathOf(*it));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            const qsizetype end = content.indexOf('\n');
            // For "r site/x\nhi" the line end is at 8: the topic is the 6 characters from 2, the
            // payload starts at 9.
            if (end >= 2 && (content.startsWith("r ") || content.startsWith("- ")))
                return Message{*it, QString::fromUtf8(content.mid(2, end - 2)), content.mid(end + 1), content[0] == 'r'};
        }
        // A file that is gone or not ours cannot be sent: it leaves the order.
        it = m_sequences.erase(it);
    }
    return std::nullopt;
}

void RecordSpool::remove(quint64 sequence)
{
    m_unread.erase(sequence);
    if (m_sequences.erase(sequence))
        QFile::remove(pathOf(sequence));
}
