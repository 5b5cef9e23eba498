#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

// The lines of standard input, as given, cut as a script's are; which of
// them are requests, and which blank lines or comments, is the script
// reader's to say. They are read on a thread of their own, since a
// blocking read is the one way of waiting for input that works the same on
// every system, and only as fast as they are taken: the thread keeps a few
// lines ready and then waits, so memory stays flat however long the input.
class InputLines : public QObject
{
    Q_OBJECT

public:
    struct Line {
        qint64 number = 0;      // counted from 1
        QByteArray text;        // for a line past the limit, its first bytes
        bool tooLong = false;   // longer than the limit: the rest was skipped unread into memory

        bool operator==(const Line &) const = default;
    };

    // Lines longer than `longest` bytes are cut off there and marked.
    InputLines(int fd, qsizetype longest, QObject *parent = nullptr);
    ~InputLines() override;

    void start();

    // The next line, if one is ready; when none is, available() or ended()
    // follows.
    std::optional<Line> take();
    bool atEnd() const;
    // Why reading stopped early, or empty at a clean end of input.
    QString error() const;

    // What the reading thread and the program share.
    struct Shared;

signals:
    void available();
    void ended();

private:
    std::shared_ptr<Shared> m_shared;
    int m_fd;
    qsizetype m_longest;
};
