#include "demostart.h"

#include "appicon.h"
#include "caretblink.h"
#include "frmmain.h"
#include "recordlog.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QStyle>
#include <QThreadPool>

int runDemo(const std::optional<QString> &portName, const QString &logPath, std::FILE *diagnostics)
{
    RecordLog logFile;
    if (!logPath.isEmpty() && !logFile.open(logPath)) {
        std::fprintf(diagnostics, "q7265-demo: cannot open log file %s: %s\n", qPrintable(logPath), qPrintable(logFile.errorString()));
        std::fflush(diagnostics);
        return 2;
    }
    // Qt reads a picture by name only after loading every image plugin on
    // the machine to ask whether it reads the picture's format, even PNG,
    // which it reads itself. The pictures the window needs at start are all
    // PNG: its own, read as it is made, and the Fusion style's group box
    // frame, which the first paint takes from the pixmap cache once it is
    // there. So they are read with the plugin folders out of sight, and the
    // plugins wait until a picture of another kind is asked for.
    const QStringList pluginFolders = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    FrmMain window(portName.value_or(FrmMain::rememberedPort()));
    if (QApplication::style()->name() == u"fusion") {
        // Read once by name, it stays in the pixmap cache under that name.
        QPixmap(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"));
    }
    QCoreApplication::setLibraryPaths(pluginFolders);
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
    // Qt 6.4's raster painting hands every fill taller than about 96 lines
    // to the global thread pool in pieces, so the first paint of the frame
    // would start a thread per core for a few hundred microseconds of work.
    // The program has no other use for the pool: one thread does.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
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
