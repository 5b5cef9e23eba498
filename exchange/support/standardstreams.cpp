#include "standardstreams.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char *nullDevice = "NUL";
#else
constexpr const char *nullDevice = "/dev/null";
#endif

bool reopenIfClosed(int fd)
{
#ifdef _WIN32
    if (_get_osfhandle(fd) != -1)
        return false;
#else
    if (::fcntl(fd, F_GETFD) != -1)
        return false;
#endif
    // open() takes the lowest free number: this one, as the lower ones are
    // taken by now.
    ::open(nullDevice, fd == 0 ? O_RDONLY : O_WRONLY);
    return true;
}

}

StandardStreams ensureStandardStreams()
{
    StandardStreams streams;
    streams.inputWasClosed = reopenIfClosed(0);
    streams.outputWasClosed = reopenIfClosed(1);
    streams.errorWasClosed = reopenIfClosed(2);
    return streams;
}
