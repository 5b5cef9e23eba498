#pragma once

// A ser2net of the test's own, with whatever accepter a case needs (inside
// TLS, asking for client certificates), optionally run in a network
// namespace: its own configuration file, no lock files, no syslog, stopped
// by the destructor.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class RelayProcess
{
public:
    struct Setup {
        QString device;                 // the serial device it serves
        QString accepter;               // as ser2net writes it, ending before the address: "ssl(...),tcp"
        QString address = QStringLiteral("127.0.0.1");
        quint16 port = 0;               // 0: a free loopback port
        QString authDirectory;          // where its client certificates are allowed, if any
        QString netns;                  // run inside this network namespace
        // A new client takes over from the last: needed where the last may
        // have gone without a word (a partition), which ser2net cannot see.
        bool kickOldUser = false;
        // Whether start() connects until it is let in; a test whose client
        // is already trying leaves that to the client.
        bool waitUntilAccepting = true;
    };

    explicit RelayProcess(Setup setup);
    ~RelayProcess();
    RelayProcess(const RelayProcess &) = delete;
    RelayProcess &operator=(const RelayProcess &) = delete;

    // Returns once the port accepts connections, or false with a reason.
    bool start();
    void stop();
    quint16 port() const { return m_setup.port; }
    // HOST:PORT for a port name.
    QString hostPort() const;
    QString errorString() const { return m_error; }
    QString output();

private:
    bool accepting() const;

    Setup m_setup;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

// Certificates made with openssl for one test run: two CAs, server
// certificates for the loopback address (one of them expired, one with an
// RSA key) and for another host name, and client certificates from either
// CA (one with an RSA key).
class TestCertificates
{
public:
    TestCertificates();
    bool make();
    QString errorString() const { return m_error; }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A folder in ser2net's layout (USER/allowed_certs) that lets in the
    // client certificates of the trusted CA, made out to `user`.
    QString authDirectory() const { return path(QStringLiteral("auth")); }
    static QString clientUser() { return QStringLiteral("bench"); }

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};
