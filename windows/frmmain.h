#pragma once

#include "benchsession.h"
#include "waitcountdown.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class frmMain;
}
class Announcer;
class FrmAbout;
class FrmLog;
class FrmRepeat;
class FrmRequests;
class FrmTls;
class QLabel;

// The working window: the request between its start byte and its LRC, the
// reader's answer below with a line that reads it, and Send. Its session's
// exchange owns the reader's port for the window's life, so the window
// stays live (repaints, typing, About) while an exchange waits, and Cancel
// or Escape ends the wait. The port row below the frame shows the port and
// its state and takes another port at any time. The session keeps the log,
// the request history and the ports used; the window shows them.
// Requests… and Repeat… open windows of their own.
class FrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit FrmMain(const QString &portName, ExchangeWaits waits = {}, QWidget *parent = nullptr);
    ~FrmMain() override;

    // Opens the port at the reader's line settings; on failure the port's
    // own message is in portError(), and the port row says it too. A
    // network port is still connecting when this returns, and counts as
    // opened.
    bool openPort();
    QString portError() const;

    // What TLS ports connect with: the set the command line or the last run
    // gave, then each one the TLS window applies.
    void setTls(TlsConfiguration tls) { m_session.useTls(std::move(tls)); }

    // Shows the window at its place, with the caret after the request.
    void showAtStart();

    const SessionLog &sessionLog() const { return m_session.log(); }

    // Something the operator must know that belongs to no exchange (a log
    // file that failed, settings that cannot be kept): shown at the top
    // right until the window closes, and said to a screen reader.
    void showNotice(const QString &text);

    // The windows of their own, made when first opened.
    FrmRequests *showRequests();
    FrmRepeat *showRepeat();
    FrmTls *showTls();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void styleControls();
    void nameControls();
    void bindKeys();
    void bindPortRow(const QString &portName);
    void bindExchange();
    void keepFocusInView();
    void showResult(QLabel *label, const QString &text);
    void fitToScreen();
    void send();
    void cancel();
    void updateButtons();
    void showOutcome(const ExchangeRecord &record, quint64 tag, const SessionLog::Verdict &verdict);
    void showWait(int secondsLeft);
    void recall(const QString &request, const QStringList &expected, const QString &name);
    void choosePort(const QString &name);
    void usePort(const QString &name);
    void showPortState(ReaderExchange::LinkState state, const QString &reason);
    void showPortReason(const QString &text);
    // The port row's words: the whole in its tooltip, and what the row
    // shows when that is to be put otherwise.
    struct PortNote {
        QString whole;
        QString row;
    };
    void showPortNote(const QString &text);
    void showPortNote(const PortNote &note);
    PortNote failureNote(const QString &reason) const;
    void showAbout();
    void showLog();

    std::unique_ptr<Ui::frmMain> ui;
    Announcer *m_announcer;  // a child of the window's content
    BenchSession m_session;
    QTimer m_retryCountdown;  // the port row's "retry in N s", kept to the second
    QString m_portFailureShown;  // the line under the response, while it tells of the port
    WaitCountdown m_countdown;
    QPointer<FrmAbout> m_about;
    QPointer<FrmLog> m_logWindow;
    QPointer<FrmRequests> m_requests;
    QPointer<FrmRepeat> m_repeat;
    QPointer<FrmTls> m_tls;
    bool m_closeAsked = false;  // closing during a repeat run was asked, and agreed to
};
