/*
 * Turns the command line into a SimBehaviour, gives it to a SimulatedReader and runs the Qt event
 * loop until SIGINT or SIGTERM. The reader does its work from notifiers and timers, so nothing is
 * answered before the loop starts. A stop signal travels as a byte through a pipe whose read end
 * the loop watches, and the link is taken away once the loop has returned.
 */
#include "simulatedreader.h"
#include "terminallink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Read end first, write end second. It is global because a signal handler is passed nothing but
// the signal number.
int signalPipe[2];

// Does no more than write(), which is allowed in a signal handler; calling quit() from here is
// not.
void onStopSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

const char *description = R"(A simulated reader on a pseudo-terminal, for work and tests without
hardware. It prints the path a program should open as its first line, then
serves until stopped.

It reads request frames: start byte 01, the length field (low byte first,
the number of bytes of the whole frame), the device byte, two command bytes,
data, two LRC bytes. By default it answers each with device 03 and status 00,
echoing the request's two command bytes and its data, under a correct LRC.
A request with a bad LRC gets status 15, one whose device byte is not 03
gets status 0E. Bytes before a start byte, and a partial frame left idle for
100 ms, are dropped. This is the simulator's own behaviour, not the command
set of a real reader.

After a hang-up (--hangup-on) it serves on a fresh pseudo-terminal, prints
its path and re-points --link at it.)";

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q7265-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(u"link"_qs,
        u"Also make PATH a symlink to the terminal, taken away at the end; never over a file, a folder, "
        "another link or a running simulator's link."_qs, u"PATH"_qs);
    const QCommandLineOption status(u"status"_qs, u"Answer every request with status XX (hex)."_qs, u"XX"_qs);
    const QCommandLineOption device(u"device"_qs, u"Put device code XX (hex) in replies instead of 03."_qs, u"XX"_qs);
    const QCommandLineOption badLrc(u"bad-lrc"_qs, u"Corrupt the reply's LRC."_qs);
    const QCommandLineOption silent(u"silent"_qs, u"Never answer."_qs);
    const QCommandLineOption truncate(u"truncate"_qs, u"Send only the first N bytes of each reply."_qs, u"N"_qs);
    const QCommandLineOption split(u"split"_qs, u"Pause after the first N bytes of each reply."_qs, u"N"_qs);
    const QCommandLineOption pause(u"pause"_qs, u"Length of the --split pause (default 500)."_qs, u"MS"_qs, u"500"_qs);
    const QCommandLineOption trickle(u"trickle"_qs, u"Send replies one byte at a time, MS apart."_qs, u"MS"_qs);
    const QCommandLineOption paced(u"paced"_qs, u"Keep the real 9600-baud time of request and reply."_qs);
    const QCommandLineOption stray(u"stray"_qs, u"Send these bytes (hex) right after each reply."_qs, u"HEX"_qs);
    const QCommandLineOption strayGap(u"stray-gap"_qs,
        u"Send the --stray bytes one at a time, US apart, as a line does (1042 at 9600 baud)."_qs, u"US"_qs);
    const QCommandLineOption reply(u"reply"_qs, u"Answer every request with exactly these bytes (hex)."_qs, u"HEX"_qs);
    const QCommandLineOption hangup(u"hangup-on"_qs, u"Hang up 300 ms after answering request N."_qs, u"N"_qs);
    const QCommandLineOption noise(u"noise-when-idle"_qs,
        u"Once the line has been quiet for MS after an answer, send a burst of noise."_qs, u"MS"_qs);
    const QCommandLineOption mix(u"mix"_qs,
        u"Vary replies request by request: good, every kind of status, bad LRC, wrong device, trickled, stray bytes, split."_qs);
    parser.addOptions({link, status, device, badLrc, silent, truncate, split, pause, trickle, paced, stray, strayGap, reply, hangup, noise, mix});
    parser.process(app);

    // Ends the process with code 2 on text that is not a number or is negative, so callers need no
    // check. It must stay ahead of listen(): std::exit skips the link removal at the end of main.
    const auto number = [&](const QCommandLineOption &option, int base = 10) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok, base);
        if (!ok || value < 0) {
            std::fprintf(stderr, "q7265-sim: bad value for --%s\n", qPrintable(option.names().constFirst()));
            std::exit(2);
        }
        return value;
    };

    // Options not given leave the defaults in place. An unset status lets replyTo() choose between
    // 00, 15 and 0E by looking at the request.
    SimBehaviour behaviour;
    if (parser.isSet(status))
        behaviour.status = quint8(number(status, 16));
    if (parser.isSet(device))
        behaviour.device = quint8(number(device, 16));
    behaviour.corruptLrc = parser.isSet(badLrc);
    behaviour.silent = parser.isSet(silent);
    if (parser.isSet(truncate))
        behaviour.truncateTo = number(truncate);
    // With N = 3 and the default pause, bytes 0 to 2 leave at once and byte 3 onwards 500 ms
    // later.
    if (parser.isSet(split)) {
        behaviour.splitAt = number(split);
        behaviour.splitPause = std::chrono::milliseconds(number(pause));
    }
    if (parser.isSet(trickle))
        behaviour.byteGap = std::chrono::milliseconds(number(trickle));
    // Takes precedence over --trickle: answer() ignores byteGap when paced is set.
    behaviour.paced = parser.isSet(paced);
    behaviour.stray = QByteArray::fromHex(parser.value(stray).toLatin1());
    // With 1042, the first stray byte is due 1042 us after the last reply byte and the second
    // after 2084 us. A gap of 0 sends them all together with that last byte.
    if (parser.isSet(strayGap))
        behaviour.strayGap = std::chrono::microseconds(number(strayGap));
    // Replaces the whole reply, so the status, device and LRC options no longer matter;
    // truncation, splitting and timing still apply.
    behaviour.fixedReply = QByteArray::fromHex(parser.value(reply).toLatin1());
    if (parser.isSet(hangup))
        behaviour.hangupOn = number(hangup);
    if (parser.isSet(noise))
        behaviour.noiseWhenIdle = std::chrono::milliseconds(number(noise));
    // mixed() alters a copy for each request, keyed on the request count modulo 8. Requests 1, 9
    // and 17 get statuses 01, 02 and 03, so going through all 40 takes 320 requests.
    behaviour.mix = parser.isSet(mix);

    // The default 50 us of timer slack would show up in every paced byte.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    // Before the path is announced: whoever reads it may stop the reader at
    // once, and the link must still go with it.
    if (::pipe(signalPipe) != 0)
        return 1;
    // A signal that comes before exec() is not lost: its byte waits in the pipe and ends the loop
    // as soon as it runs.
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    SimulatedReader reader(behaviour);
    if (!reader.listen(parser.value(link))) {
        std::fprintf(stderr, "q7265-sim: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    // The flush matters when stdout is a pipe: the path would otherwise sit in the buffer while
    // the client waits for it.
    const auto announce = [](const QString &path) {
        std::printf("%s\n", qPrintable(path));
        std::fflush(stdout);
    };
    announce(reader.terminalPath());
    // Only a hang-up emits this signal, so the first path is announced by hand above.
    QObject::connect(&reader, &SimulatedReader::terminalChanged, announce);

    const int exitCode = app.exec();
    // The reader is asked for the target now because a hang-up may have moved the link to a newer
    // terminal since the start.
    if (parser.isSet(link))
        removeOwnLink(parser.value(link), reader.linkedTerminal());
    return exitCode;
}
