/*
 * Carries a signal from its handler into Qt's event loop: the handler writes the number as one
 * byte to a pipe, and a notifier on the read end emits it as received().
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may do nothing but write: the signal's number goes down a
// pipe that the event loop watches.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    std::signal(number, SIG_DFL);
}

}

StopSignals::StopSignals(const QList<int> &numbers, QObject *parent) : QObject(parent), m_numbers(numbers)
{
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the read loop below
    // ends once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1)
            emit received(int(byte));
    });
    for (const int number : m_numbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    // The handlers go first, so that none of them writes to a pipe already closed.
    for (const int number : m_numbers)
        std::signal(number, SIG_DFL);
    m_notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}
