#pragma once

#include "exchangerecord.h"
#include "readerexchange.h"
#include "requesthistory.h"
#include "sessionlog.h"
#include "waitcountdown.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QWidget>

#include <memory>

namespace Ui {
class frmMain;
}
class FrmAbout;
class FrmLog;

// The working window: the request between its start byte and its LRC, the
// reader's answer below with a line that reads it, and Send. It owns the
// reader's port for its life and runs each exchange with ReaderExchange, so
// the window stays live (repaints, typing, About) while an exchange waits.
// Each exchange goes into the session log; each request sent into the
// request history, which is kept across runs.
class FrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit FrmMain(const QString &portName, ExchangeWaits waits = {}, QWidget *parent = nullptr);
    ~FrmMain() override;

    // Opens the port at the reader's line settings; on failure the port's
    // own message is in portError().
    bool openPort();
    QString portError() const;

    // Shows the window at its place, with the caret after the request.
    void showAtStart();

    const SessionLog &sessionLog() const { return m_log; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void send();
    void onRequestSent(const QString &lrc, const QByteArray &frame);
    void onReplyRead(const QByteArray &bytes);
    void showOutcome(const ExchangeOutcome &outcome);
    void showWait(int secondsLeft);
    void showAbout();
    void showLog();

    std::unique_ptr<Ui::frmMain> ui;
    QString m_portName;  // as the operator named it, for the log
    QSerialPort m_port;
    ReaderExchange m_exchange;
    RequestHistory m_history;
    SessionLog m_log;
    ExchangeRecord m_record;  // the exchange running, as far as it has got
    QElapsedTimer m_clock;
    WaitCountdown m_countdown;
    bool m_bodyWait = false;
    QPointer<FrmAbout> m_about;
    QPointer<FrmLog> m_logWindow;
};
