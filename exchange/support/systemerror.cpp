#include "systemerror.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <cstdlib>
#include <windows.h>
#endif

QString errnoText(int error)
{
#ifdef Q_OS_WIN
    char text[256] = {};
    if (strerror_s(text, sizeof text, error) != 0)
        return QStringLiteral("error %1").arg(error);
    return QString::fromLocal8Bit(text);
#else
    // The same texts as strerror(), from a call that is safe on any thread.
    return qt_error_string(error);
#endif
}

int writeFailureErrno()
{
    const int error = errno;
#ifdef Q_OS_WIN
    if (error == EINVAL || error == ENOSPC) {
        switch (_doserrno) {
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        // Fewer bytes taken than given, and no reason: a full device, as
        // on any system.
        case ERROR_SUCCESS:
            return ENOSPC;
        default:
            break;
        }
    }
#endif
    return error;
}
