/* The floor for opening ports: each one named opened, locked against a
 * second program and set to 9600 baud raw, as a serial tool without a lock
 * file does it, then all closed. With -l DIR each port also gets a lock file
 * LCK..NAME in DIR, made before the port is opened and removed after it is
 * closed, as programs that keep lock files do; -s syncs each one to disk as
 * it is written, as Qt's serial port does.
 * Usage: floor_open [-l DIR [-s]] PORT... */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

static void lock_name(char *out, size_t size, const char *dir, const char *port)
{
    const char *name = strncmp(port, "/dev/", 5) == 0 ? port + 5 : port;
    int n = snprintf(out, size, "%s/LCK..", dir);
    for (; *name && n + 1 < (int)size; ++name) out[n++] = *name == '/' ? '_' : *name;
    out[n] = '\0';
}

static int make_lock(const char *path, int sync)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    char text[32];
    const int n = snprintf(text, sizeof text, "%ld\nfloor_open\n", (long)getpid());
    const int good = write(fd, text, (size_t)n) == n && (!sync || fdatasync(fd) == 0);
    close(fd);
    return good ? 0 : -1;
}

int main(int argc, char **argv)
{
    const char *lock_dir = NULL;
    int sync = 0, opt;
    while ((opt = getopt(argc, argv, "l:s")) != -1) {
        if (opt == 'l') lock_dir = optarg;
        else if (opt == 's') sync = 1;
        else return 2;
    }
    const int count = argc - optind;
    int *fds = calloc((size_t)count + 1, sizeof *fds);
    char (*locks)[256] = calloc((size_t)count + 1, sizeof *locks);
    if (!fds || !locks) return 2;
    for (int i = 0; i < count; ++i) {
        const char *port = argv[optind + i];
        if (lock_dir) {
            lock_name(locks[i], sizeof locks[i], lock_dir, port);
            if (make_lock(locks[i], sync) != 0) return 1;
        }
        const int fd = fds[i] = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
        struct termios t;
        if (tcgetattr(fd, &t) != 0) return 1;
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        if (tcsetattr(fd, TCSANOW, &t) != 0) return 1;
    }
    for (int i = 0; i < count; ++i) {
        close(fds[i]);
        if (lock_dir) unlink(locks[i]);
    }
    free(locks);
    free(fds);
    return 0;
}
