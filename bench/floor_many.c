/* The floor for many readers at once: every port named runs the same batch
 * of default requests, all of them on one poll loop (or on THREADS loops,
 * the ports dealt out among them), each frame after the line has been quiet
 * for GAP_US since its last reply, with nothing but poll, read and write.
 * A reply that has not come whole within a second counts as wrong and the
 * port goes on. Prints how many ports had every reply right.
 * Usage: floor_many [-t THREADS] [-g GAP_US] -n REQUESTS PORT... */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* The last two bytes are the XOR of those before them and that value's complement:
   01^08^00^03^01^40 is 4B, and 4B^FF is B4. A change to a byte here means working out both again,
   and the reply below to match. */
static const unsigned char frame[] = {0x01, 0x08, 0x00, 0x03, 0x01, 0x40, 0x4B, 0xB4};
static const unsigned char reply[] = {0x01, 0x09, 0x00, 0x03, 0x01, 0x40, 0x00, 0x4A, 0xB5};

/* QUIET has to stay first: calloc in main leaves `state` at 0, and that is how a port starts. */
enum { QUIET, READING, DONE };

/* One port's progress. `done` counts exchanges ended, right or wrong; `right` starts at 1 and is
   cleared for good by the first fault. `in` is larger than a reply so that surplus bytes show as a
   wrong length. */
struct port {
    int fd, state, done, right, have;
    long long last_ns, sent_ns;
    unsigned char in[64];
};

struct loop {
    struct port *ports;
    int count;
};

/* Set by main before the threads start and not written after, so the loops read them without a
   lock. */
static int requests;
static long long gap_ns;
static const long long reply_limit_ns = 1000000000LL;

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void send_frame(struct port *p)
{
    /* A short write still goes on to READING; the exchange then ends by a reply or by the time
       limit, as others do. */
    if (write(p->fd, frame, sizeof frame) != (ssize_t)sizeof frame) p->right = 0;
    p->state = READING;
    p->have = 0;
    p->sent_ns = now_ns();
}

/* Ends an exchange however it went: the quiet gap before the next frame counts from here. */
static void finish(struct port *p)
{
    p->last_ns = now_ns();
    p->state = ++p->done == requests ? DONE : QUIET;
}

static void take(struct port *p)
{
    /* A reply may come in pieces. While one is awaited `have` is at most 8, so there is room for
       at least 56 bytes. */
    const ssize_t n = read(p->fd, p->in + p->have, sizeof p->in - (size_t)p->have);
    if (n <= 0) return;
    p->have += (int)n;
    if (p->have < (int)sizeof reply) return;
    if (p->have != (int)sizeof reply || memcmp(p->in, reply, sizeof reply) != 0) p->right = 0;
    finish(p);
}

static void *run(void *arg)
{
    struct loop *loop = arg;
    struct pollfd *watch = calloc((size_t)loop->count, sizeof *watch);
    struct port **of = calloc((size_t)loop->count, sizeof *of);
    for (;;) {
        const long long now = now_ns();
        long long next = -1;
        int watched = 0, running = 0;
        for (int i = 0; i < loop->count; ++i) {
            struct port *p = &loop->ports[i];
            /* A port sent to here is READING by the next checks, so this same pass watches it. Its
               sent_ns is later than `now`, and the signed difference below is then negative, not a
               timeout. */
            if (p->state == QUIET && now >= p->last_ns + gap_ns) send_frame(p);
            if (p->state == READING && now - p->sent_ns > reply_limit_ns) {
                p->right = 0;
                finish(p);
            }
            if (p->state == DONE) continue;
            ++running;
            /* The wait has to end at the earliest moment some port needs attention, be it a reply
               overdue or a gap run out. */
            const long long due = p->state == READING ? p->sent_ns + reply_limit_ns : p->last_ns + gap_ns;
            if (next < 0 || due < next) next = due;
            if (p->state == READING) {
                watch[watched] = (struct pollfd){p->fd, POLLIN, 0};
                /* `watch` holds the reading ports without holes, so `of` leads from a slot back to
                   its port. */
                of[watched++] = p;
            }
        }
        if (running == 0) break;
        const long long left = next > now ? next - now : 0;
        const struct timespec wait = {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
        /* After a signal the revents are still the zeros set above, so nothing is taken and the
           times are worked out afresh. */
        if (ppoll(watch, (nfds_t)watched, &wait, NULL) < 0 && errno != EINTR) break;
        for (int i = 0; i < watched; ++i)
            if (watch[i].revents & POLLIN) take(of[i]);
    }
    free(watch);
    free(of);
    return NULL;
}

int main(int argc, char **argv)
{
    int threads = 1, opt;
    while ((opt = getopt(argc, argv, "t:g:n:")) != -1) {
        if (opt == 't') threads = atoi(optarg);
        else if (opt == 'g') gap_ns = atoll(optarg) * 1000LL;
        else if (opt == 'n') requests = atoi(optarg);
        else return 2;
    }
    const int count = argc - optind;
    if (count < 1 || requests < 1 || threads < 1) return 2;
    /* With no more loops than ports, no loop gets an empty share. */
    if (threads > count) threads = count;
    struct port *ports = calloc((size_t)count, sizeof *ports);
    for (int i = 0; i < count; ++i) {
        struct port *p = &ports[i];
        p->fd = open(argv[optind + i], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (p->fd < 0 || flock(p->fd, LOCK_EX | LOCK_NB) != 0) {
            fprintf(stderr, "floor_many: cannot have %s to itself\n", argv[optind + i]);
            return 2;
        }
        struct termios t;
        tcgetattr(p->fd, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        tcsetattr(p->fd, TCSANOW, &t);
        p->right = 1;
        /* Set back by the gap, so the first frame is due at once. */
        p->last_ns = now_ns() - gap_ns;
    }
    pthread_t *ids = calloc((size_t)threads, sizeof *ids);
    struct loop *loops = calloc((size_t)threads, sizeof *loops);
    for (int t = 0, first = 0; t < threads; ++t) {
        /* The remainder goes one each to the first loops: 10 ports on 4 threads make 3, 3, 2 and
           2. The slices do not overlap, so a port belongs to one thread. */
        const int share = count / threads + (t < count % threads);
        loops[t] = (struct loop){ports + first, share};
        first += share;
        pthread_create(&ids[t], NULL, run, &loops[t]);
    }
    int right = 0;
    for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
    /* A loop that broke off early leaves `done` short, and its unfinished ports do not count as
       right. */
    for (int i = 0; i < count; ++i) right += ports[i].right && ports[i].done == requests;
    printf("%d of %d ports right\n", right, count);
    return right == count ? 0 : 1;
}
