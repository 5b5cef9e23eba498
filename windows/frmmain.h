#pragma once

#include "readerexchange.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class frmMain;
}
class FrmAbout;

// The working window: the request between its start byte and its LRC, the
// reader's answer below, and Send. Its exchange owns the reader's port for
// the window's life, so the window stays live (repaints, typing, About)
// while an exchange waits.
class FrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit FrmMain(const QString &portName, ExchangeWaits waits = {}, QWidget *parent = nullptr);
    ~FrmMain() override;

    // Opens the port at the reader's line settings; on failure the port's
    // own message is in portError(). A network port is still connecting
    // when this returns, and counts as opened.
    bool openPort();
    QString portError() const;

    // Shows the window at its place, with the caret after the request.
    void showAtStart();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void send();
    void showOutcome(const ExchangeOutcome &outcome);
    void showAbout();

    std::unique_ptr<Ui::frmMain> ui;
    ReaderExchange m_exchange;
    QPointer<FrmAbout> m_about;
};
