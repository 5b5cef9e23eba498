#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Earlier requests for Up and Down in the request field, newest first, as a
// shell keeps its command lines. A request sent again moves to the front
// rather than filling the list with copies, so the list holds the last
// `kept` different requests.
class RequestHistory
{
public:
    static constexpr qsizetype kept = 100;

    explicit RequestHistory(QStringList newestFirst = {});

    // The requests kept across runs: a file of their own, one a line, newest
    // first, so that keeping them rewrites no more than they are. A file
    // that is not there, or no regular file, is an empty history; of a
    // huge one only the start is read.
    static RequestHistory read(const QString &path);
    // The requests sent since the last write go in front of what the file
    // holds now, so that another window's requests kept meanwhile stay;
    // the history is then what was written. With nothing sent since, a
    // file that is there is left alone. False with the reason in
    // `error` when the file cannot be written, or is there and is no file
    // the history reads.
    bool write(const QString &path, QString *error);
    // Requests were sent that the last write did not take.
    bool hasUnwritten() const { return !m_sentSinceWrite.isEmpty(); }

    // The most of a history file that is read: far more than the kept
    // requests take.
    static constexpr qint64 largestRead = 4 * 1024 * 1024;

    const QStringList &entries() const { return m_entries; }

    // A request that was sent; the walk starts again from the front. The
    // newest sent again changes nothing, and leaves nothing to write.
    void add(const QString &request);

    // Up: the next older request, or nothing at the oldest. The text being
    // edited when the walk begins is kept for Down to bring back.
    std::optional<QString> older(const QString &current);
    // Down: the next newer request, then the text the walk began from, then
    // nothing.
    std::optional<QString> newer();

private:
    QStringList m_entries;
    QStringList m_sentSinceWrite;  // oldest first
    qsizetype m_at = -1;  // the entry shown, -1 while not walking
    QString m_draft;
};
