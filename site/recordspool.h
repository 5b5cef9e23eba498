#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>
#include <map>
#include <set>

// Messages for the broker kept on disk until the broker has them: one file
// each, named by its place in the order, written whole before it counts,
// removed only once the broker acknowledged it. What a run leaves (the
// broker was away) the next run with the same folder sends first. Bounded:
// a full spool takes nothing more. One process at a time holds a folder.
class RecordSpool
{
public:
    struct Message {
        quint64 sequence = 0;
        QString topic;
        QByteArray payload;
        bool retain = false;

        bool operator==(const Message &) const = default;
    };

    RecordSpool();
    ~RecordSpool();

    // Makes the folder when it is missing and takes what is in it; the
    // reason when it cannot be used.
    std::optional<QString> open(const QString &folder, qint64 capacity);

    QString folder() const { return m_folder; }
    qint64 capacity() const { return m_capacity; }
    qint64 size() const { return qint64(m_sequences.size()); }
    bool isEmpty() const { return m_sequences.empty(); }
    bool isFull() const { return size() >= m_capacity; }

    // The message's sequence, or nothing when the spool is full or the file
    // could not be written (errorString()).
    std::optional<quint64> append(const QString &topic, const QByteArray &payload, bool retain);
    // The oldest message after `sequence` (0: the oldest of all).
    std::optional<Message> after(quint64 sequence);
    void remove(quint64 sequence);
    QString errorString() const { return m_error; }

private:
    QString pathOf(quint64 sequence) const;

    QString m_folder;
    qint64 m_capacity = 0;
    std::unique_ptr<QLockFile> m_lock;
    std::set<quint64> m_sequences;
    // What this process wrote and has not yet handed out, so that sending it
    // does not read it back; a few at most while the broker keeps up.
    std::map<quint64, Message> m_unread;
    quint64 m_next = 1;
    QString m_error;
};
