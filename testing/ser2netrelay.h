#pragma once

// Real ser2net in front of a serial device (a simulated reader's terminal),
// on a free loopback port, for tests that take the network path a rig
// takes. It runs in the foreground with its own configuration file, no pid
// file, no lock files and no syslog, so it touches nothing a ser2net of the
// system uses; the destructor stops it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Ser2NetRelay
{
public:
    enum class Kind {
        Raw,     // bytes as they are: socket://
        Rfc2217, // telnet with Com Port Control: rfc2217://
    };

    // `deviceSettings` is what ser2net sets on the device when a client
    // connects, in its own notation (9600n81, 1200e71, ...).
    Ser2NetRelay(const QString &devicePath, Kind kind,
                 const QString &deviceSettings = QStringLiteral("9600n81"));
    ~Ser2NetRelay();

    Ser2NetRelay(const Ser2NetRelay &) = delete;
    Ser2NetRelay &operator=(const Ser2NetRelay &) = delete;

    // Starts ser2net and returns once its port accepts connections (or
    // fails within a few seconds). After stop() it starts again on the same
    // port, so a client's port name stays right.
    bool start();
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    quint16 port() const { return m_port; }
    // The port name a program is given: socket://127.0.0.1:P or rfc2217://127.0.0.1:P.
    QString url() const;
    QString errorString() const { return m_error; }

private:
    bool startOnce();
    bool listening() const;
    QByteArray configuration() const;

    QString m_devicePath;
    Kind m_kind;
    QString m_deviceSettings;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
