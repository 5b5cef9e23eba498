/* The floor the bench measures q7265-send against: the same batch of
 * exchanges done with nothing but poll, read and write on the port, no Qt.
 * Requests come one a line on standard input; each outcome is the reply as
 * hex text (or a short word for anything else), one write(2) a line.
 * With GAP_US, each frame waits until the line has been quiet that long
 * since the last byte came, as q7265-send's quiet gap does, timed to the
 * microsecond.
 * Usage: floor_client PORT [GAP_US] */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { MAX_FRAME = 16384, MAX_REPLY = 4096 };

static int hexval(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Drops what comes until nothing has come for `gap_ns` since `last_ns`. */
static void wait_quiet(int fd, long long last_ns, long long gap_ns)
{
    static unsigned char sink[4096];
    for (;;) {
        const long long left = last_ns + gap_ns - now_ns();
        if (left <= 0) return;
        struct timespec wait = {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
        struct pollfd p = {fd, POLLIN, 0};
        if (ppoll(&p, 1, &wait, NULL) > 0 && read(fd, sink, sizeof sink) > 0)
            last_ns = now_ns();
    }
}

/* Reads until `want` bytes are in or `limit_ms` has passed; returns the count. */
static int read_for(int fd, unsigned char *buffer, int want, int limit_ms)
{
    int have = 0;
    const long long end = now_ms() + limit_ms;
    while (have < want) {
        const long long left = end - now_ms();
        if (left <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) break;
        const ssize_t n = read(fd, buffer + have, (size_t)(want - have));
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) have += (int)n;
    }
    return have;
}

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) return 2;
    const long long gap_ns = argc == 3 ? atoll(argv[2]) * 1000LL : 0;
    long long last_ns = 0;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 2;
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);

    static unsigned char frame[MAX_FRAME], reply[MAX_REPLY];
    static char line[2 * MAX_FRAME + 2], out[2 * MAX_REPLY + 2];
    static const char digits[] = "0123456789ABCDEF";
    while (fgets(line, sizeof line, stdin)) {
        size_t n = strcspn(line, "\r\n");
        int size = 1;
        unsigned char x = frame[0] = 0x01;
        int bad = (n % 2) != 0;
        for (size_t i = 0; !bad && i < n; i += 2) {
            const int hi = hexval(line[i]), lo = hexval(line[i + 1]);
            if (hi < 0 || lo < 0) bad = 1;
            frame[size] = (unsigned char)(hi * 16 + lo);
            x ^= frame[size++];
        }
        int length;
        if (bad) {
            length = snprintf(out, sizeof out, "refused\n");
        } else {
            frame[size++] = x;
            frame[size++] = (unsigned char)(x ^ 0xFF);
            if (gap_ns > 0) wait_quiet(fd, last_ns, gap_ns);
            tcflush(fd, TCIFLUSH);
            for (int sent = 0; sent < size;) {
                const ssize_t w = write(fd, frame + sent, (size_t)(size - sent));
                if (w > 0) sent += (int)w;
                else { struct pollfd p = {fd, POLLOUT, 0}; poll(&p, 1, 5000); }
            }
            int got = read_for(fd, reply, 6, 5000);
            last_ns = now_ns();
            if (got < 4) {
                length = snprintf(out, sizeof out, "timeout\n");
            } else {
                const int total = reply[1] + (reply[2] & 0x0F) * 256;
                if (total > 6) got += read_for(fd, reply + got, total - 6, 2000);
                last_ns = now_ns();
                unsigned char y = 0;
                for (int i = 0; i < got - 2; ++i) y ^= reply[i];
                if (got < 2 || reply[got - 2] != y || reply[got - 1] != (unsigned char)(y ^ 0xFF))
                    length = snprintf(out, sizeof out, "bad checksum\n");
                else if (reply[3] != 0x03)
                    length = snprintf(out, sizeof out, "bad device\n");
                else if (got > 6 && reply[6] == 0x00) {
                    for (int i = 0; i < got; ++i) {
                        out[2 * i] = digits[reply[i] >> 4];
                        out[2 * i + 1] = digits[reply[i] & 15];
                    }
                    out[2 * got] = '\n';
                    length = 2 * got + 1;
                } else
                    length = snprintf(out, sizeof out, "status\n");
            }
        }
        if (write(1, out, (size_t)length) != length) return 2;
    }
    return 0;
}
