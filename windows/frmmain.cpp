#include "frmmain.h"

#include "frmabout.h"
#include "screenplace.h"
#include "ui_frmmain.h"

#include <QCloseEvent>
#include <QMouseEvent>

FrmMain::FrmMain(const QString &portName, ExchangeWaits waits, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frmMain>()), m_exchange(portName, waits)
{
    ui->setupUi(this);
    // The exchange stands where the serial-port control of the window
    // stands: a child by that name, so that it can be found like the
    // window's controls; as a member it leaves the children before the
    // window deletes them.
    m_exchange.setObjectName(QStringLiteral("MSComm1"));
    m_exchange.setParent(this);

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

    ui->Label1->installEventFilter(this);
    connect(ui->txtRequest, &QLineEdit::returnPressed, ui->cmdRead, qOverload<>(&QWidget::setFocus));
    connect(ui->cmdRead, &QPushButton::clicked, this, &FrmMain::send);
    connect(&m_exchange, &ReaderExchange::requestSent, ui->lblLRC, &QLabel::setText);
    connect(&m_exchange, &ReaderExchange::finished, this, &FrmMain::showOutcome);

    placeOnScreen(this, {106, 126});
}

FrmMain::~FrmMain() = default;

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
    m_exchange.closeLink();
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
    ui->cmdRead->setEnabled(false);
    ui->txtResponse->clear();
    ui->lblLRC->clear();
    m_exchange.start(ui->txtRequest->text());
}

void FrmMain::showOutcome(const ExchangeOutcome &outcome)
{
    ui->txtResponse->setPlainText(outcome.text);
    ui->cmdRead->setEnabled(true);
    ui->txtRequest->setFocus(Qt::OtherFocusReason);
}

void FrmMain::showAbout()
{
    if (!m_about)
        m_about = new FrmAbout;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}
