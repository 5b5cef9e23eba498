#pragma once

// Runs q7265-send as a child process for the tests of the program.

#include "behaving.h"
#include "simulatedreader.h"

#include <QByteArray>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <functional>
#include <unistd.h>

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    bool crashed = false;  // ended by a signal
};

// Runs the program to its end while this process's event loop keeps the
// simulated reader answering.
inline Run runSend(const QStringList &arguments, const QByteArray &input = {}, bool asOtherUser = false,
                   const std::function<void()> &inChild = {}, const QString &outputFile = {},
                   const QString &program = QStringLiteral(SEND_PROGRAM))
{
    QProcess process;
    process.setChildProcessModifier([asOtherUser, inChild] {
        if (asOtherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(127);
        if (inChild)
            inChild();
    });
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!finished.wait(15000)) {
        process.kill();
        return {};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError()), process.exitStatus() == QProcess::CrashExit};
}

inline const QString goodReply = QStringLiteral("010900030140004AB5\n");

