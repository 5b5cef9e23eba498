#include "inputlines.h"

#include "linesplitter.h"
#include "script.h"
#include "systemerror.h"

#include <QMetaObject>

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
// Read ahead of what the run has taken: a block, then a few lines; kept
// small, since input is read only as requests are needed.
constexpr std::size_t blockSize = 8192;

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
        LineSplitter lines(m_longest, keptOfLongLine);
        const LineSplitter::Take pass = [this](QByteArrayView line, bool tooLong) { return queue(line, tooLong); };
        for (;;) {
            const auto n = readSome(block, sizeof block);
            if (n < 0) {
                finish(errnoText(errno));
                return;
            }
            if (n == 0) {
                if (lines.finish(pass))
                    finish({});
                return;
            }
            if (!lines.add({block, qsizetype(n)}, pass))
                return;
        }
    }

private:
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
    bool queue(QByteArrayView text, bool tooLong)
    {
        ++m_number;
        std::unique_lock lock(m_shared->mutex);
        if (m_shared->ready.size() >= linesAhead)
            m_shared->room.wait(lock, [this] { return m_shared->ready.size() <= refillBelow || m_shared->stopped; });
        if (m_shared->stopped)
            return false;
        m_shared->ready.push_back({m_number, text.toByteArray(), tooLong});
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
    qint64 m_number = 0;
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
