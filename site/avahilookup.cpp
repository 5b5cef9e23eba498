/*
 * Runs Avahi's simple poll around an AvahiBrowse in two ways. The one-off look-up iterates the
 * poll on the caller's thread until the browse settles, fails or runs out of time. The watch gives
 * a thread its own browse and loop, which its destructor stops.
 */
#include "avahilookup.h"

#include "avahibrowse.h"

#include <QElapsedTimer>

#include <avahi-common/simple-watch.h>

#include <thread>

namespace {

class ThreadedBrowse : public AdvertisedPortsBrowser
{
public:
    explicit ThreadedBrowse(std::function<void(const QList<AdvertisedPort> &)> changed)
    {
        m_poll = avahi_simple_poll_new();
        if (!m_poll)
            return;
        m_thread = std::thread([poll = m_poll, changed = std::move(changed)] {
            AvahiBrowse *browse = nullptr;
            // The callback needs the very object it is passed to, so it goes through a pointer
            // that is set before start().
            AvahiBrowse watched(poll, [&browse, &changed] { changed(browse->ports()); });
            browse = &watched;
            if (watched.start())
                return;
            avahi_simple_poll_loop(poll);
        });
    }

    ~ThreadedBrowse() override
    {
        if (m_thread.joinable()) {
            // Wakes the loop from any thread.
            avahi_simple_poll_quit(m_poll);
            // The poll may be freed only after this, since the thread's loop and browse use it
            // until they end.
            m_thread.join();
        }
        if (m_poll)
            avahi_simple_poll_free(m_poll);
    }

private:
    AvahiSimplePoll *m_poll = nullptr;
    std::thread m_thread;
};

}

AdvertisedPorts lookUpAdvertisedPorts(std::chrono::milliseconds within)
{
    // Declared before the browse, so that it is destroyed after it.
    std::unique_ptr<AvahiSimplePoll, void (*)(AvahiSimplePoll *)> poll(avahi_simple_poll_new(), avahi_simple_poll_free);
    if (!poll)
        return {{}, QStringLiteral("cannot set up the mDNS look-up")};
    AvahiBrowse browse(poll.get());
    if (const auto unavailable = browse.start())
        return {{}, unavailable};
    QElapsedTimer clock;
    clock.start();
    while (!browse.failed() && !browse.settled()) {
        // Worked out anew each round: with 500 ms allowed and 180 gone, the poll may wait 320
        // more. A negative wait would block without limit, hence the check.
        const qint64 left = within.count() - clock.elapsed();
        if (left <= 0 || avahi_simple_poll_iterate(poll.get(), int(left)) != 0)
            break;
    }
    return {browse.ports(), std::nullopt};
}

std::unique_ptr<AdvertisedPortsBrowser> watchAdvertisedPorts(std::function<void(const QList<AdvertisedPort> &)> changed)
{
    return std::make_unique<ThreadedBrowse>(std::move(changed));
}
