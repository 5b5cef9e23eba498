#pragma once

// A serial server of another make than ser2net, started for one test case
// on a loopback port and stopped with every process it started (socat's
// children for each connection, sredird under them): the whole process
// group goes.

#include <QProcess>
#include <QString>
#include <QStringList>

class ServerProcess
{
public:
    struct Setup {
        QString program;
        QStringList arguments;
        quint16 port = 0;       // where it listens, for start() to wait on
        QString terminal;       // when set, its standard input and output
    };

    explicit ServerProcess(Setup setup);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Returns once the port is listening, or false with a reason. Waits on
    // the system's table of sockets rather than connecting: a relay that
    // forks for each connection would keep a child reading the reader's
    // line for a while after a probe.
    bool start();
    void stop();
    // Output so far, both channels.
    QString output();
    QString errorString() const { return m_error; }

    static quint16 freePort();

private:
    Setup m_setup;
    QProcess m_process;
    QString m_error;
    QString m_output;
};
