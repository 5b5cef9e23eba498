#include "recordlog.h"

#include "recordjson.h"
#include "systemerror.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr int openFlags = O_WRONLY | O_APPEND | O_CREAT | O_BINARY;
#else
// Non-blocking, so that a FIFO nobody reads is refused at once instead of
// holding the program before its first exchange.
constexpr int openFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
#endif

bool cutBack(int fd, long long size)
{
#ifdef _WIN32
    return _chsize_s(fd, size) == 0;
#else
    return ::ftruncate(fd, off_t(size)) == 0;
#endif
}

}

RecordLog::~RecordLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RecordLog::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), openFlags, 0666);
    if (m_fd < 0) {
#ifndef _WIN32
        if (errno == ENXIO) {
            m_error = QStringLiteral("it is a FIFO that no program is reading");
            return false;
        }
        m_error = errnoText(errno);
#else
        // Windows refuses a folder as it refuses a file it may not write.
        m_error = errnoText(errno == EACCES && QFileInfo(path).isDir() ? EISDIR : errno);
#endif
        return false;
    }
    struct stat status{};
    if (::fstat(m_fd, &status) == 0) {
        m_canCutBack = S_ISREG(status.st_mode);
#ifndef _WIN32
        if (S_ISDIR(status.st_mode)) {
            m_error = errnoText(EISDIR);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
#endif
    }
#ifndef _WIN32
    // Opened without waiting; a reader that is slow to take a line may hold
    // the program, as a slow disk would.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return true;
}

bool RecordLog::append(const ExchangeRecord &record)
{
    return appendLine(Record::toJsonLine(record));
}

bool RecordLog::append(const QJsonObject &object)
{
    return appendLine(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

bool RecordLog::appendLine(const QByteArray &line)
{
    if (m_fd < 0) {
        m_error = errnoText(EBADF);
        return false;
    }
    const auto before = m_canCutBack ? ::lseek(m_fd, 0, SEEK_END) : -1;
    qsizetype written = 0;
    while (written < line.size()) {
        const auto n = ::write(m_fd, line.constData() + written, unsigned(line.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without saying why is a full device.
        m_error = errnoText(n < 0 ? writeFailureErrno() : ENOSPC);
        // The file's end, not the count, tells whether part of the line went
        // in: Windows' C library reports a write that put only some of its
        // bytes in the file as a failure, with no count.
        if (before >= 0 && ::lseek(m_fd, 0, SEEK_END) != before && !cutBack(m_fd, before))
            m_error += QStringLiteral(", and the line cut short could not be taken back off the file");
        return false;
    }
    return true;
}
