#pragma once

#include "linkrecovery.h"
#include "readerexchange.h"
#include "requesthistory.h"
#include "sessionlog.h"
#include "waitcountdown.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class frmMain;
}
class FrmAbout;
class FrmLog;

// The working window: the request between its start byte and its LRC, the
// reader's answer below with a line that reads it, and Send. Its exchange
// owns the reader's port for the window's life, so the window stays live
// (repaints, typing, About) while an exchange waits. The port row below the
// frame shows the port and its state and takes another port at any time.
// Each exchange goes into the session log; each request sent into the
// request history, which is kept across runs with the last port opened.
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

    // Shows the window at its place, with the caret after the request.
    void showAtStart();

    const SessionLog &sessionLog() const { return m_log; }

    // The port a start without --port opens: the last one that opened, else
    // port 1.
    static QString rememberedPort();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void send();
    void showOutcome(const ExchangeRecord &record);
    void showWait(int secondsLeft);
    void choosePort(const QString &name);
    void showPortState(ReaderExchange::LinkState state, const QString &reason);
    void showPortNote(const QString &text);
    QString failureNote(const QString &reason) const;
    void showAbout();
    void showLog();

    std::unique_ptr<Ui::frmMain> ui;
    ReaderExchange m_exchange;
    LinkRecovery m_recovery{m_exchange};
    RequestHistory m_history;
    SessionLog m_log;
    WaitCountdown m_countdown;
    QPointer<FrmAbout> m_about;
    QPointer<FrmLog> m_logWindow;
};
