#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class RecordLog;

// Takes every record of a run as it is written, for outputs that are not
// standard output or the log (a broker, the health figures).
class RecordListener
{
public:
    virtual ~RecordListener() = default;
    virtual void take(const QJsonObject &record) = 0;
};

// Everything a run writes: outcome lines or JSON records on standard
// output, records in the log, messages on standard error, and while a long
// run goes on with standard error a terminal, one line of progress there.
// Each line leaves whole in one write; the first write that fails ends
// the run (failed()), and nothing is written after it.
class RunOutput : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        bool json = false;
        RecordLog *log = nullptr;
        QString logPath;
        bool outputClosed = false;  // standard output was closed at start
        bool progress = false;      // standard error is a terminal
    };

    explicit RunOutput(Settings settings, QObject *parent = nullptr);
    ~RunOutput() override;

    bool json() const { return m_settings.json; }
    // Whether record() goes anywhere: with neither --json nor --log a record
    // need not be made.
    bool wantsRecords() const { return m_settings.json || m_settings.log || !m_listeners.empty(); }
    bool hasFailed() const { return m_failed; }

    // One line on standard output; `line` ends with its newline.
    bool print(const QByteArray &line);
    // A record: on standard output with --json, and in the log.
    bool record(const QJsonObject &object);
    // `listener` takes each record from now on; it outlives the run.
    void addListener(RecordListener *listener) { m_listeners.push_back(listener); }
    // A line on standard error, without the program's name.
    void diagnostic(const QString &line);
    // A request has been decided, for the progress line.
    void counted(bool passed);
    // The run is over: the progress line goes.
    void finish();

signals:
    void failed();

private:
    void fail(const QString &what, const QString &reason);
    void showProgress();
    void clearProgress();

    Settings m_settings;
    bool m_failed = false;
    qint64 m_requests = 0;
    qint64 m_failures = 0;
    QElapsedTimer m_clock;
    QTimer m_progressTimer;
    bool m_progressShown = false;
    std::vector<RecordListener *> m_listeners;
};
