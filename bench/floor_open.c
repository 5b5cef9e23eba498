/* The floor for opening ports: each one named opened, locked against a
 * second program and set to 9600 baud raw, as a serial tool without a lock
 * file does it, then all closed. Usage: floor_open PORT... */

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    int *fds = calloc((size_t)argc, sizeof *fds);
    if (!fds) return 2;
    for (int i = 1; i < argc; ++i) {
        const int fd = fds[i] = open(argv[i], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
        struct termios t;
        if (tcgetattr(fd, &t) != 0) return 1;
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        if (tcsetattr(fd, TCSANOW, &t) != 0) return 1;
    }
    for (int i = 1; i < argc; ++i) close(fds[i]);
    free(fds);
    return 0;
}
