#pragma once

// Real ser2net in front of a serial device (a simulated reader's terminal),
// for tests that take the network path a rig takes: on a free loopback port
// by default, or with whatever accepter a case needs (inside TLS, asking
// for client certificates), optionally in a network namespace. It runs in
// the foreground with its own configuration file, no pid file, no lock
// files and no syslog, so it touches nothing a ser2net of the system uses;
// the destructor stops it.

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

    struct Setup {
        QString device;                 // the serial device it serves
        QString accepter;               // as ser2net writes it, ending before the address: "ssl(...),tcp"
        QString address = QStringLiteral("127.0.0.1");
        quint16 port = 0;               // 0: a free loopback port
        QString authDirectory;          // where its client certificates are allowed, if any
        QString netns;                  // run inside this network namespace
        // A new client takes over from the last: needed where the last may
        // have gone without a word (a partition), which ser2net cannot see.
        // Off, a second client is turned away, as on a shared rig.
        bool kickOldUser = false;
        // Whether start() waits until the port accepts; a test whose client
        // is already trying leaves that to the client.
        bool waitUntilAccepting = true;
        // What ser2net sets on the device when a client connects, in its
        // own notation (9600n81, 1200e71, ...).
        QString deviceSettings = QStringLiteral("9600n81");
    };

    explicit Ser2NetRelay(Setup setup);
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

    quint16 port() const { return m_setup.port; }
    // HOST:PORT for a port name.
    QString hostPort() const;
    // The port name a program is given, the scheme following the accepter:
    // socket://, rfc2217://, tls:// or rfc2217+tls:// HOST:PORT.
    QString url() const;
    QString errorString() const { return m_error; }
    // What ser2net has said so far.
    QString output();

private:
    bool startOnce();
    bool listening() const;
    bool accepting() const;
    QByteArray configuration() const;

    Setup m_setup;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};
