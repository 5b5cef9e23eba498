#include "demostart.h"

#include "caretblink.h"
#include "frmmain.h"
#include "recordlog.h"

#include <QApplication>
#include <QMessageBox>
#include <QSerialPortInfo>

namespace {

int reportOpenFailure(const QString &text, std::FILE *diagnostics)
{
    std::fprintf(diagnostics, "q7265-demo: %s\n", qPrintable(text));
    std::fflush(diagnostics);

    // Shown without a loop of its own; the program's one loop ends when the
    // operator dismisses it.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("  Q7265 Utility"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("portOpenFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    box->show();
    const int status = QCoreApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    return status;
}

}

int runDemo(const QString &portName, const QString &logPath, std::FILE *diagnostics)
{
    RecordLog logFile;
    if (!logPath.isEmpty() && !logFile.open(logPath)) {
        std::fprintf(diagnostics, "q7265-demo: cannot open log file %s: %s\n", qPrintable(logPath), qPrintable(logFile.errorString()));
        std::fflush(diagnostics);
        return 2;
    }
    FrmMain window(portName);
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
    if (!window.openPort())
        return reportOpenFailure(portOpenFailureText(portName, window.portError(), existingPortNames()), diagnostics);
    const CaretBlink caretBlink;
    window.showAtStart();
    return QCoreApplication::exec();
}

QString portOpenFailureText(const QString &portName, const QString &reason, const QStringList &existingPorts)
{
    const QString ports = existingPorts.isEmpty()
        ? QStringLiteral("No serial ports were found on this computer.")
        : QStringLiteral("Serial ports on this computer: %1.").arg(existingPorts.join(QStringLiteral(", ")));
    return QStringLiteral("Cannot open serial port %1: %2.\n%3\nStart the program with --port NAME to use another port.")
        .arg(portName, reason, ports);
}

QStringList existingPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        names.append(info.portName());
#else
        names.append(info.systemLocation());
#endif
    }
    return names;
}
