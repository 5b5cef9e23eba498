#include "frmmain.h"

#include "frmabout.h"
#include "frmlog.h"
#include "outcomenote.h"
#include "readerport.h"
#include "screenplace.h"
#include "ui_frmmain.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QMouseEvent>
#include <QSettings>
#include <QShortcut>

FrmMain::FrmMain(const QString &portName, ExchangeWaits waits, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frmMain>()), m_portName(portName), m_port(portName), m_exchange(&m_port, waits)
{
    ui->setupUi(this);
    // A child by name, so that it can be found like the window's controls;
    // as a member it leaves the children before the window deletes them.
    m_port.setObjectName(QStringLiteral("MSComm1"));
    m_port.setParent(this);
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
    // response, Send as it always has; they have keys of their own.
    auto *about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, &FrmMain::showAbout);
    auto *log = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(log, &QShortcut::activated, this, &FrmMain::showLog);
    connect(ui->cmdLog, &QPushButton::clicked, this, &FrmMain::showLog);

    ui->Label1->installEventFilter(this);
    connect(ui->txtRequest, &QLineEdit::returnPressed, ui->cmdRead, qOverload<>(&QWidget::setFocus));
    connect(ui->cmdRead, &QPushButton::clicked, this, &FrmMain::send);
    connect(&m_exchange, &ReaderExchange::requestSent, this, &FrmMain::onRequestSent);
    connect(&m_exchange, &ReaderExchange::replyRead, this, &FrmMain::onReplyRead);
    connect(&m_exchange, &ReaderExchange::finished, this, &FrmMain::showOutcome);
    connect(&m_countdown, &WaitCountdown::secondsLeftChanged, this, &FrmMain::showWait);

    placeOnScreen(this, {106, 126});
}

FrmMain::~FrmMain()
{
    // The log window shows this window's log, so it goes with it.
    delete m_logWindow;
}

bool FrmMain::openPort()
{
    return ReaderPort::open(m_port);
}

QString FrmMain::portError() const
{
    return m_port.errorString();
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
    m_port.close();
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

    m_record = {};
    m_record.startedMs = QDateTime::currentMSecsSinceEpoch();
    m_record.port = m_portName;
    m_record.request = request;
    m_bodyWait = false;
    m_clock.start();
    m_exchange.start(request);
}

void FrmMain::onRequestSent(const QString &lrc, const QByteArray &frame)
{
    ui->lblLRC->setText(lrc);
    m_record.frame = frame;
    m_countdown.start(m_exchange.waits().header);
}

void FrmMain::onReplyRead(const QByteArray &bytes)
{
    m_record.received += bytes;
    // The first read is the header; the wait for the rest begins with it.
    if (!m_bodyWait) {
        m_bodyWait = true;
        m_countdown.start(m_exchange.waits().body);
    }
}

void FrmMain::showOutcome(const ExchangeOutcome &outcome)
{
    m_countdown.stop();
    m_record.outcome = outcome;
    m_record.milliseconds = double(m_clock.nsecsElapsed()) / 1e6;
    m_log.append(m_record);

    ui->txtResponse->setPlainText(outcome.text);
    ui->lblExplanation->setText(outcomeNote(m_record.received, outcome));
    ui->cmdRead->setEnabled(true);
    ui->txtRequest->setFocus(Qt::OtherFocusReason);
}

void FrmMain::showWait(int secondsLeft)
{
    ui->lblExplanation->setText(m_bodyWait ? tr("waiting for the rest of the reply, %1 s left").arg(secondsLeft)
                                           : tr("waiting for the reply, %1 s left").arg(secondsLeft));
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
