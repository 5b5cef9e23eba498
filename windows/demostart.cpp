#include "demostart.h"

#include "caretblink.h"
#include "frmmain.h"
#include "recordlog.h"

#include <QApplication>

int runDemo(const std::optional<QString> &portName, const QString &logPath, std::FILE *diagnostics)
{
    RecordLog logFile;
    if (!logPath.isEmpty() && !logFile.open(logPath)) {
        std::fprintf(diagnostics, "q7265-demo: cannot open log file %s: %s\n", qPrintable(logPath), qPrintable(logFile.errorString()));
        std::fflush(diagnostics);
        return 2;
    }
    FrmMain window(portName.value_or(FrmMain::rememberedPort()));
    bool writeFailureReported = false;
    if (logFile.isOpen()) {
        // Said once: the window goes on, and so do later attempts to write.
        QObject::connect(&window.sessionLog(), &SessionLog::appended, &window, [&](const ExchangeRecord &record) {
            if (logFile.append(record) || writeFailureReported)
                return;
            writeFailureReported = true;
            std::fprintf(diagnostics, "q7265-demo: cannot write to log file %s: %s\n", qPrintable(logPath),
                         qPrintable(logFile.errorString()));
            std::fflush(diagnostics);
        });
    }
    window.openPort();
    const CaretBlink caretBlink;
    window.showAtStart();
    return QCoreApplication::exec();
}
