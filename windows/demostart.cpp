#include "demostart.h"

#include "appicon.h"
#include "caretblink.h"
#include "frmmain.h"
#include "recordlog.h"
#include "stopsignals.h"

#include <QApplication>
#include <QFileInfo>

#ifndef _WIN32
#include <csignal>
#endif

int runDemo(const std::optional<QString> &portName, const QString &logPath, std::FILE *diagnostics,
            const TlsConfiguration &tls)
{
    // Killed by one of these, the window would leave its terminal in
    // exclusive mode while anything else keeps it open, and no other user
    // could open it: it closes as if the window were closed, the exit status
    // saying which signal ended it.
#ifndef _WIN32
    const StopSignals stopSignals({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&stopSignals, &StopSignals::received, qApp, [](int number) { QCoreApplication::exit(128 + number); });
#endif
    RecordLog logFile;
    if (!logPath.isEmpty() && !logFile.open(logPath)) {
        std::fprintf(diagnostics, "q7265-demo: cannot open log file %s: %s\n", qPrintable(logPath), qPrintable(logFile.errorString()));
        std::fflush(diagnostics);
        return 2;
    }
    FrmMain window(portName.value_or(BenchSession::rememberedPort()));
    window.setTls(tls);
    bool writeFailureReported = false;
    if (logFile.isOpen()) {
        // Said once: the window goes on, and so do later attempts to write.
        QObject::connect(&window.sessionLog(), &SessionLog::appended, &window, [&](const ExchangeRecord &record) {
            // With the verdict beside the record, as q7265-send writes it.
            Q_UNUSED(record);
            if (logFile.append(window.sessionLog().lastJson()) || writeFailureReported)
                return;
            writeFailureReported = true;
            std::fprintf(diagnostics, "q7265-demo: cannot write to log file %s: %s\n", qPrintable(logPath),
                         qPrintable(logFile.errorString()));
            std::fflush(diagnostics);
            // Standard error is seldom in sight of the operator at the bench.
            window.showNotice(QStringLiteral("Log file failed: %1: %2").arg(logPath, logFile.errorString()));
        });
    }
    window.openPort();
    const CaretBlink caretBlink;
    window.showAtStart();
    // Only now: a window is made with the application's icon, which its own
    // then replaces, so set earlier it would be read in every size at start
    // for nothing. The windows carry icons of their own; this one is for
    // any that does not.
    QApplication::setWindowIcon(applicationIcon());
    return QCoreApplication::exec();
}

void avoidSessionBusLaunch()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus")))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
#endif
}
