#include "inputlines.h"

#include "script.h"
#include "systemerror.h"

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// The thread reads on once the program has taken half of what it keeps
// ready, so that it wakes once for many lines rather than once a line.
constexpr std::size_t linesAhead = 32;
constexpr std::size_t refillBelow = linesAhead / 2;
constexpr std::size_t blockSize = 4096;

}

// Between the reading thread and the program; the thread holds it too, so
// it outlives an InputLines destroyed while a read still blocks.
struct InputLines::Shared {
    std::mutex mutex;
    std::condition_variable room;
    std::deque<Line> ready;
    bool ended = false;
    bool stopped = false;
    bool wanted = false;  // the program found nothing and waits to be told
    QString error;
    InputLines *owner = nullptr;
};

namespace {

class Reader
{
public:
    Reader(std::shared_ptr<InputLines::Shared> shared, int fd, qsizetype longest)
        : m_shared(std::move(shared)), m_fd(fd), m_longest(longest)
    {
    }

    void run()
    {
        char block[blockSize];
        for (;;) {
            const auto n = readSome(block, sizeof block);
            if (n < 0) {
                finish(errnoText(errno));
                return;
            }
            if (n == 0) {
                endLine();
                finish({});
                return;
            }
            const char *at = block;
            const char *const end = block + n;
            while (at < end) {
                // The LF of a CR LF ends no second line, though it may come
                // in the next block.
                if (m_afterCr && *at == '\n') {
                    m_afterCr = false;
                    ++at;
                    continue;
                }
                const char *const lineEnd = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
                keep(at, lineEnd);
                if (lineEnd == end)
                    break;
                m_afterCr = *lineEnd == '\r';
                if (!endLine())
                    return;
                at = lineEnd + 1;
            }
        }
    }

private:
    // Takes the part of a line in [from, to); past the limit only the first
    // bytes are kept, and the rest is skipped as it comes.
    void keep(const char *from, const char *to)
    {
        if (m_skipping)
            return;
        m_line.append(from, qsizetype(to - from));
        if (m_line.size() > m_longest) {
            m_skipping = true;
            m_line.truncate(keptOfLongLine);
        }
    }

    long readSome(char *buffer, std::size_t size)
    {
        for (;;) {
            const auto n = ::read(m_fd, buffer, unsigned(size));
            if (n >= 0)
                return long(n);
#ifndef _WIN32
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking input has nothing yet; that is no end.
                pollfd watch{m_fd, POLLIN, 0};
                ::poll(&watch, 1, -1);
                continue;
            }
#endif
            if (errno != EINTR)
                return -1;
        }
    }

    // False when the program has gone and reading should stop.
    bool endLine()
    {
        ++m_number;
        QByteArray text = std::move(m_line);
        m_line.clear();
        const bool tooLong = m_skipping;
        m_skipping = false;
        const QByteArray trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            return true;
        std::unique_lock lock(m_shared->mutex);
        if (m_shared->ready.size() >= linesAhead)
            m_shared->room.wait(lock, [this] { return m_shared->ready.size() <= refillBelow || m_shared->stopped; });
        if (m_shared->stopped)
            return false;
        m_shared->ready.push_back({m_number, std::move(text), tooLong});
        tell(lock, &InputLines::available);
        return true;
    }

    void finish(const QString &error)
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->ended = true;
        m_shared->error = error;
        m_shared->wanted = true;
        tell(lock, &InputLines::ended);
    }

    // Posted under the lock, so that the owner cannot be destroyed in
    // between; its destruction drops what is still posted to it.
    template <typename Signal>
    void tell(std::unique_lock<std::mutex> &, Signal signal)
    {
        if (!m_shared->wanted || !m_shared->owner)
            return;
        m_shared->wanted = false;
        QMetaObject::invokeMethod(m_shared->owner, signal, Qt::QueuedConnection);
    }

    std::shared_ptr<InputLines::Shared> m_shared;
    int m_fd;
    qsizetype m_longest;
    QByteArray m_line;
    bool m_skipping = false;
    bool m_afterCr = false;  // the last line ended at a CR
    int m_number = 0;
};

}

InputLines::InputLines(int fd, qsizetype longest, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_fd(fd), m_longest(longest)
{
    m_shared->owner = this;
}

InputLines::~InputLines()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    m_shared->owner = nullptr;
    m_shared->room.notify_all();
}

void InputLines::start()
{
    // Detached: a read that blocks cannot be called off, and the process
    // may end while one does.
    std::thread([reader = Reader(m_shared, m_fd, m_longest)]() mutable { reader.run(); }).detach();
}

std::optional<InputLines::Line> InputLines::take()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->ready.empty()) {
        m_shared->wanted = true;
        return std::nullopt;
    }
    Line line = std::move(m_shared->ready.front());
    m_shared->ready.pop_front();
    if (m_shared->ready.size() == refillBelow)
        m_shared->room.notify_one();
    return line;
}

bool InputLines::atEnd() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ended && m_shared->ready.empty();
}

QString InputLines::error() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->error;
}
