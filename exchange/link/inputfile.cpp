/*
 * Reads an input file up to a size limit and gives a message for what it refuses. checkInputFile()
 * opens the path without blocking and looks at its type; a pipe's bytes can be had only once, so
 * readPipe() takes them there and then into `piped`. readInputFile() hands those bytes on, or
 * opens a regular file again and reads it.
 */
#include "inputfile.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// "1 MiB", "1024 MiB": a limit as the messages give it.
QString sizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    return bytes >= mebibyte ? QStringLiteral("%1 MiB").arg(bytes / mebibyte) : QStringLiteral("%1 bytes").arg(bytes);
}

QString tooLong(qint64 limit)
{
    return QStringLiteral("it is longer than %1").arg(sizeText(limit));
}

#ifndef Q_OS_WIN
// The descriptor is closed whatever happens.
InputFile readPipe(int fd, qint64 limit)
{
    InputFile file;
    QByteArray bytes;
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0) {
        // Nothing there yet: no writer at all reads as the end at once,
        // a writer that has not written yet as a read that would wait.
        char first = 0;
        const ssize_t got = ::read(fd, &first, 1);
        if (got == 0) {
            ::close(fd);
            file.error = QStringLiteral("it is a FIFO that no program is writing");
            return file;
        }
        // EAGAIN means a writer has the FIFO open but has sent nothing yet, so go on and wait for
        // it.
        if (got < 0 && errno != EAGAIN) {
            file.error = qt_error_string(errno);
            ::close(fd);
            return file;
        }
        // This byte arrived after FIONREAD was asked; it is out of the pipe now and must be kept
        // as the first of the input.
        if (got == 1)
            bytes.append(first);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor blocks again from here, so read() waits for the writer and returns 0 only
    // when no writer is left.
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.error = qt_error_string(errno);
            break;
        }
        if (got == 0) {
            file.piped = std::move(bytes);
            break;
        }
        // Tested before appending, so a block that would pass the limit is not stored, while
        // exactly `limit` bytes are accepted.
        if (bytes.size() + got > limit) {
            file.error = tooLong(limit);
            break;
        }
        bytes.append(block, got);
    }
    ::close(fd);
    return file;
}
#endif

}

InputFile checkInputFile(const QString &path, qint64 limit)
{
    InputFile file;
#ifndef Q_OS_WIN
    // Without waiting: opening a FIFO to read otherwise waits for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error = qt_error_string(errno);
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.error = qt_error_string(errno);
    } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        // readPipe() closes the descriptor itself, so this must not reach the close below.
        return readPipe(fd, limit);
    } else if (S_ISDIR(status.st_mode)) {
        file.error = qt_error_string(EISDIR);
    } else if (!S_ISREG(status.st_mode)) {
        file.error = QStringLiteral("it is a device, not a file");
    } else if (status.st_size > limit) {
        file.error = tooLong(limit);
    }
    ::close(fd);
#else
    Q_UNUSED(path);
    Q_UNUSED(limit);
#endif
    return file;
}

std::optional<QByteArray> readInputFile(const QString &path, qint64 limit, QString &error)
{
    InputFile checked = checkInputFile(path, limit);
    if (!checked.error.isEmpty()) {
        error = checked.error;
        return std::nullopt;
    }
    if (checked.piped)
        return std::move(checked.piped);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    // One byte more than allowed shows a file that is too long even if it grew since fstat() or
    // reports a size of 0, as files in /proc do. With a limit of 1048576 it asks for 1048577.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > limit) {
        error = tooLong(limit);
        return std::nullopt;
    }
    return bytes;
}
