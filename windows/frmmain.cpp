#include "frmmain.h"

#include "frmabout.h"
#include "frmlog.h"
#include "mod2.h"
#include "outcomenote.h"
#include "readerport.h"
#include "screenplace.h"
#include "ui_frmmain.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QShortcut>

namespace {

const QString lastPortKey = QStringLiteral("port/last");

}

FrmMain::FrmMain(const QString &portName, ExchangeWaits waits, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frmMain>()), m_exchange(portName, waits)
{
    ui->setupUi(this);
    // The exchange stands where the serial-port control of the window
    // stands: a child by that name, so that it can be found like the
    // window's controls; as a member it leaves the children before the
    // window deletes them. The countdown likewise, by its own name.
    m_exchange.setObjectName(QStringLiteral("MSComm1"));
    m_exchange.setParent(this);
    m_countdown.setObjectName(QStringLiteral("waitCountdown"));
    m_countdown.setParent(this);

    // "Courier New" is asked for by name; where it is missing, any fixed-pitch
    // face keeps the hex pairs in columns.
    const QList<QWidget *> fixedPitch{ui->lblStartByte, ui->txtRequest, ui->lblLRC, ui->txtResponse};
    for (QWidget *w : fixedPitch) {
        QFont font = w->font();
        font.setStyleHint(QFont::Monospace);
        w->setFont(font);
    }

    // Enter on the focused Send presses it, as Space does. Outside a dialog
    // this makes it no default button: Enter elsewhere does not reach it.
    ui->cmdRead->setAutoDefault(true);

    QSettings settings;
    m_history = RequestHistory::load(settings);
    ui->txtRequest->setHistory(&m_history);

    // The new controls stay out of the Tab cycle, which goes request,
    // response, Send as it always has; they have keys of their own (Alt+P
    // for the port, from its label).
    auto *about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &FrmMain::showAbout);
    auto *log = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(log, &QShortcut::activated, this, &FrmMain::showLog);
    connect(ui->cmdLog, &QPushButton::clicked, this, &FrmMain::showLog);

    ui->cboPort->setPortName(portName);
    connect(ui->cboPort, &PortChooser::portChosen, this, &FrmMain::choosePort);
    connect(ui->cboPort, &PortChooser::nameRefused, this,
            [this](const QString &why) { showPortNote(tr("not a port name: %1").arg(why)); });
    connect(&m_exchange, &ReaderExchange::linkStateChanged, this, &FrmMain::showPortState);
    showPortState(m_exchange.linkState(), m_exchange.linkError());

    ui->Label1->installEventFilter(this);
    connect(ui->txtRequest, &QLineEdit::returnPressed, ui->cmdRead, qOverload<>(&QWidget::setFocus));
    connect(ui->cmdRead, &QPushButton::clicked, this, &FrmMain::send);
    connect(&m_exchange, &ReaderExchange::requestSent, this,
            [this](const QByteArray &frame) { ui->lblLRC->setText(Mod2::bytesToHex(frame.last(2))); });
    connect(&m_exchange, &ReaderExchange::waitStarted, this,
            [this](ReaderExchange::Wait, std::chrono::milliseconds length) { m_countdown.start(length); });
    connect(&m_exchange, &ReaderExchange::finished, this, &FrmMain::showOutcome);
    connect(&m_countdown, &WaitCountdown::secondsLeftChanged, this, &FrmMain::showWait);

    placeOnScreen(this, {106, 126});
}

FrmMain::~FrmMain()
{
    // Closing the window as it goes takes the focus from the port's field,
    // which then offers what it holds as a choice: by then only the QWidget
    // part of this window is left to take it.
    disconnect(ui->cboPort, nullptr, this, nullptr);
    // The log window shows this window's log, so it goes with it.
    delete m_logWindow;
}

QString FrmMain::rememberedPort()
{
    const QString remembered = QSettings().value(lastPortKey).toString();
    return remembered.isEmpty() ? ReaderPort::defaultName() : remembered;
}

bool FrmMain::openPort()
{
    m_exchange.openLink();
    return m_exchange.linkState() != ReaderExchange::LinkState::Failed;
}

QString FrmMain::portError() const
{
    return m_exchange.linkError();
}

void FrmMain::showAtStart()
{
    show();
    activateWindow();
    ui->txtRequest->setFocus(Qt::OtherFocusReason);
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    m_exchange.cancel();
    m_countdown.stop();
    m_exchange.closeLink();
    if (m_logWindow)
        m_logWindow->close();
    QWidget::closeEvent(event);
}

bool FrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Label1 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && ui->Label1->rect().contains(mouse->position().toPoint()))
            showAbout();
    }
    return QWidget::eventFilter(watched, event);
}

void FrmMain::send()
{
    const QString request = ui->txtRequest->text();
    ui->cmdRead->setEnabled(false);
    ui->txtResponse->clear();
    ui->lblLRC->clear();
    ui->lblExplanation->clear();

    m_history.add(request);
    QSettings settings;
    m_history.save(settings);

    m_exchange.start(request);
}

void FrmMain::showOutcome(const ExchangeRecord &record)
{
    m_countdown.stop();
    // Only closing the window cancels, and then there is nobody to show.
    if (record.outcome.kind == ExchangeOutcome::Kind::Cancelled)
        return;
    const ExchangeOutcome &outcome = record.outcome;
    m_log.append(record);

    ui->txtResponse->setPlainText(outcome.text);
    ui->lblExplanation->setText(outcomeNote(record.received, outcome));
    ui->cmdRead->setEnabled(true);
    ui->txtRequest->setFocus(Qt::OtherFocusReason);

    // A port chosen during the exchange has now taken over; open it at once
    // so that its row says whether it can be used.
    if (m_exchange.linkState() == ReaderExchange::LinkState::Closed)
        m_exchange.openLink();
}

void FrmMain::showWait(int secondsLeft)
{
    ui->lblExplanation->setText(m_exchange.phase() == ReaderExchange::Phase::BodyWait ? tr("waiting for the rest of the reply, %1 s left").arg(secondsLeft)
                                                   : tr("waiting for the reply, %1 s left").arg(secondsLeft));
}

void FrmMain::choosePort(const QString &name)
{
    using State = ReaderExchange::LinkState;
    if (!m_exchange.isRunning() && name == m_exchange.portName()) {
        // The port in use once more: a word on it, and another try if it
        // is not open.
        showPortState(m_exchange.linkState(), m_exchange.linkError());
        if (m_exchange.linkState() == State::Failed || m_exchange.linkState() == State::Closed)
            m_exchange.openLink();
        return;
    }
    m_exchange.setPortName(name);
    if (m_exchange.isRunning()) {
        showPortNote(tr("%1 after this exchange").arg(name));
        return;
    }
    if (m_exchange.linkState() == State::Closed)
        m_exchange.openLink();
}

void FrmMain::showPortState(ReaderExchange::LinkState state, const QString &reason)
{
    using State = ReaderExchange::LinkState;
    // While an exchange runs, a port chosen meanwhile waits for its end and
    // stays in the field.
    if (!m_exchange.isRunning())
        ui->cboPort->setPortName(m_exchange.portName());
    switch (state) {
    case State::Closed:
        showPortNote(tr("closed"));
        break;
    case State::Opening:
        showPortNote(tr("opening…"));
        break;
    case State::Open: {
        showPortNote(tr("open"));
        // Written only when it changes: not a file rewritten at every start.
        QSettings settings;
        if (settings.value(lastPortKey).toString() != m_exchange.portName())
            settings.setValue(lastPortKey, m_exchange.portName());
        break;
    }
    case State::Failed:
        showPortNote(failureNote(reason));
        break;
    }
}

// With the time of the next try while the port is tried again by itself.
QString FrmMain::failureNote(const QString &reason) const
{
    const auto next = m_recovery.nextTry();
    return next ? tr("failed: %1 (next try %2)").arg(reason, next->toString(QStringLiteral("HH:mm:ss")))
                : tr("failed: %1").arg(reason);
}

void FrmMain::showPortNote(const QString &text)
{
    // The whole text stays at hand when the row has no room for it.
    QLabel *label = ui->lblPortState;
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

void FrmMain::showAbout()
{
    if (!m_about)
        m_about = new FrmAbout;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void FrmMain::showLog()
{
    if (!m_logWindow)
        m_logWindow = new FrmLog(m_log);
    m_logWindow->show();
    m_logWindow->raise();
    m_logWindow->activateWindow();
}
