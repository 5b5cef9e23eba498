#include "stopsignals.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <mutex>

#include <windows.h>

// Windows has no SIGINT or SIGTERM to catch from a console: Ctrl-C and
// Ctrl-Break come as console events, and so does the console window being
// closed (or the session ending). They are handled as SIGINT and SIGTERM
// are elsewhere, with the same numbers, so the run ends with 130 or 143.
namespace {

// The console calls the handler on a thread of its own.
std::mutex instanceLock;
StopSignals *instance = nullptr;
std::atomic<bool> alreadyAsked{false};

int signalFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    default:
        return 0;
    }
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int number = signalFor(event);
    // A second event goes to the system's default, which ends the program
    // at once, as a second signal does.
    if (number == 0 || alreadyAsked.exchange(true))
        return FALSE;
    {
        const std::lock_guard lock(instanceLock);
        if (!instance)
            return FALSE;
        StopSignals *const target = instance;
        QMetaObject::invokeMethod(target, [target, number] { emit target->received(number); }, Qt::QueuedConnection);
    }
    // Windows ends the process as soon as the handler of a closing console
    // returns: this thread waits instead, and the program's own exit, once
    // the summary and the report are written, ends it.
    if (number == SIGTERM)
        ::Sleep(INFINITE);
    return TRUE;
}

}

// The console's events are the same whatever `numbers` asks for.
StopSignals::StopSignals(const QList<int> &numbers, QObject *parent) : QObject(parent), m_numbers(numbers)
{
    {
        const std::lock_guard lock(instanceLock);
        instance = this;
    }
    alreadyAsked = false;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard lock(instanceLock);
    instance = nullptr;
}
