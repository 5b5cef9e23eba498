#pragma once

#include "devicewatch.h"
#include "exchangerecord.h"
#include "linkrecovery.h"
#include "readerexchange.h"
#include "repeatrun.h"
#include "requesthistory.h"
#include "sessionlog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// What the window works on, without the window: the exchange that owns the
// reader's port and the recovery of a lost one, the requests sent and the
// history file they are kept in, the session log with each exchange's
// verdict, and the ports used and the saved requests' file, kept across
// runs. The window binds its controls to it; everything here runs without
// widgets.
class BenchSession : public QObject
{
    Q_OBJECT

public:
    explicit BenchSession(const QString &portName, ExchangeWaits waits = {}, QObject *parent = nullptr);

    // The port a start without --port opens: the last one that opened, else
    // port 1.
    static QString rememberedPort();
    // The ports that opened, most recent first.
    static QStringList recentPorts();
    // The saved requests' file last used, else one beside the settings.
    static QString savedRequestsFile();
    static void keepSavedRequestsFile(const QString &path);

    ReaderExchange &exchange() { return m_exchange; }
    const ReaderExchange &exchange() const { return m_exchange; }
    const LinkRecovery &recovery() const { return m_recovery; }
    RequestHistory &history() { return m_history; }
    const SessionLog &log() const { return m_log; }

    // A saved request put in the request field, with the reply it should
    // get: sent as it is, its outcome is held against that reply.
    void recall(const QString &request, const QStringList &expected, const QString &name);
    struct Expectation {
        QString name;          // the saved request's; empty for none
        QStringList expected;  // as after `expect`; empty for none
        bool operator==(const Expectation &) const = default;
    };
    // What a request about to go is held against: the recalled request's
    // expectations while it is sent unchanged, else nothing.
    Expectation expectationFor(const QString &request) const;

    // The operator's Send: kept in the history, then framed and sent.
    void send(const QString &request);

    // The repeat run's exchanges are logged with its plan's verdict, and
    // its start, pauses and end are marked in the log.
    void followRepeat(const RepeatRun *run);

    // A new set of TLS files: a TLS port in use connects again with it;
    // other ports take it at their next TLS connection.
    void useTls(TlsConfiguration tls);

    // Ends the exchange and lets go of the port; nothing after is logged.
    void close();

signals:
    // After the exchange is logged, before the history is kept and a port
    // left closed is opened.
    void exchangeLogged(const ExchangeRecord &record, quint64 tag, const SessionLog::Verdict &verdict);
    // The requests sent changed, and the history file was written with
    // them (or said why not), newest first.
    void historyChanged(const QStringList &entries);
    void recentPortsChanged(const QStringList &recent);
    // Something the operator must know that belongs to no exchange.
    void notice(const QString &text);

private:
    void take(const ExchangeRecord &record, quint64 tag);
    SessionLog::Verdict verdictOf(const ExchangeRecord &record, quint64 tag) const;
    void markRepeat(RepeatRun::State state);
    void keepHistory();
    void onLinkState(ReaderExchange::LinkState state);
    void rememberPort(const QString &name);

    ReaderExchange m_exchange;
    LinkRecovery m_recovery{m_exchange};
    DeviceWatch m_deviceWatch;  // a lost local device, opened again as it comes back
    RequestHistory m_history;
    SessionLog m_log;
    QPointer<const RepeatRun> m_repeatRun;
    struct Recalled {
        QString request;
        Expectation expectation;
    } m_recalled;
    Expectation m_expected;  // of the exchange running
    bool m_closed = false;
    bool m_historyFailureTold = false;
};
