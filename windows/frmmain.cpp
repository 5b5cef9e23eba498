#include "frmmain.h"

#include "configfolder.h"
#include "frmabout.h"
#include "frmlog.h"
#include "frmrepeat.h"
#include "frmrequests.h"
#include "mod2.h"
#include "outcomenote.h"
#include "readerport.h"
#include "repeatrun.h"
#include "savedrequests.h"
#include "screenplace.h"
#include "ui_frmmain.h"
#ifdef Q7265_SITE
#include "advertisedportswatch.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStyle>

using namespace std::chrono_literals;

namespace {

const QString lastPortKey = QStringLiteral("port/last");
const QString recentPortsKey = QStringLiteral("port/recent");
const QString savedRequestsKey = QStringLiteral("requests/file");
// Earlier versions kept the history among the settings.
const QString oldHistoryKey = QStringLiteral("requests/history");
constexpr qsizetype recentPortsKept = 10;

QString historyPath()
{
    return configFile(QStringLiteral("history.txt"));
}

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
    QPalette notice = ui->lblNotice->palette();
    notice.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    ui->lblNotice->setPalette(notice);
    nameControls();

    // Enter on the focused Send presses it, as Space does. Outside a dialog
    // this makes it no default button: Enter elsewhere does not reach it.
    ui->cmdRead->setAutoDefault(true);

    m_history = QFile::exists(historyPath()) ? RequestHistory::read(historyPath())
                                             : RequestHistory(QSettings().value(oldHistoryKey).toStringList());
    ui->txtRequest->setHistory(&m_history);

    // The new controls stay out of the Tab cycle, which goes request,
    // response, Send as it always has; they have keys of their own (Alt+P
    // for the port, from its label).
    const auto key = [this](QKeySequence sequence, auto slot) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, slot);
    };
    key(QKeySequence(Qt::Key_F1), &FrmMain::showAbout);
    key(QKeySequence(Qt::CTRL | Qt::Key_L), &FrmMain::showLog);
    key(QKeySequence(Qt::CTRL | Qt::Key_H), &FrmMain::showRequests);
    key(QKeySequence(Qt::CTRL | Qt::Key_R), &FrmMain::showRepeat);
    key(QKeySequence(Qt::Key_Escape), &FrmMain::cancel);
    connect(ui->cmdLog, &QPushButton::clicked, this, &FrmMain::showLog);
    connect(ui->cmdRequests, &QPushButton::clicked, this, &FrmMain::showRequests);
    connect(ui->cmdRepeat, &QPushButton::clicked, this, &FrmMain::showRepeat);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &FrmMain::cancel);

    ui->cboPort->setPortName(portName);
    ui->cboPort->setRecentPorts(QSettings().value(recentPortsKey).toStringList());
#ifdef Q7265_SITE
    // Below this machine's own ports, those that ser2net advertises by mDNS.
    auto *advertised = new AdvertisedPortsWatch(this);
    ui->cboPort->setPortSource([advertised] { return serialPortsHere() + advertised->entries(); });
    advertised->start();
#endif
    connect(ui->cboPort, &PortChooser::portChosen, this, &FrmMain::choosePort);
    connect(ui->cboPort, &PortChooser::nameRefused, this,
            [this](const QString &why) { showPortNote(tr("not a port name: %1").arg(why)); });
    connect(&m_exchange, &ReaderExchange::linkStateChanged, this, &FrmMain::showPortState);
    // A note comes while the link opens, and stays beside "open".
    connect(&m_exchange, &ReaderExchange::linkNoted, this, [this] {
        if (m_exchange.linkState() == ReaderExchange::LinkState::Open)
            showPortState(m_exchange.linkState(), m_exchange.linkError());
    });
    showPortState(m_exchange.linkState(), m_exchange.linkError());

    ui->Label1->installEventFilter(this);
    connect(ui->txtRequest, &QLineEdit::returnPressed, ui->cmdRead, qOverload<>(&QWidget::setFocus));
    connect(ui->cmdRead, &QPushButton::clicked, this, &FrmMain::send);
    connect(&m_exchange, &ReaderExchange::requestFramed, this,
            [this](const QByteArray &frame) { showResult(ui->lblLRC, Mod2::bytesToHex(frame.last(2))); });
    connect(&m_exchange, &ReaderExchange::waitStarted, this,
            [this](ReaderExchange::Wait, std::chrono::milliseconds length) { m_countdown.start(length); });
    connect(&m_exchange, &ReaderExchange::finished, this, &FrmMain::showOutcome);
    connect(&m_countdown, &WaitCountdown::secondsLeftChanged, this, &FrmMain::showWait);
    updateButtons();

    // Whatever takes the focus is scrolled into view, when the window is
    // smaller than its content; and so is the focus when the view first gets
    // its size, as the window is shown.
    const auto showFocus = [this] {
        QWidget *focused = focusWidget();
        if (focused && ui->content->isAncestorOf(focused))
            ui->scrollArea->ensureWidgetVisible(focused, 4, 4);
    };
    connect(qApp, &QApplication::focusChanged, this, showFocus);
    connect(ui->scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this, showFocus);
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, showFocus);
    fitToScreen();
    placeOnScreen(this, {106, 126});
}

FrmMain::~FrmMain()
{
    // Closing the window as it goes takes the focus from the port's field,
    // which then offers what it holds as a choice: by then only the QWidget
    // part of this window is left to take it.
    disconnect(ui->cboPort, nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    // The windows of its own show this window's log and drive its
    // exchange, so they go with it.
    delete m_logWindow;
    delete m_requests;
    delete m_repeat;
}

void FrmMain::nameControls()
{
    // For screen readers: what each control is, where its text alone would
    // not say (an empty LRC box, a field of hex digits), and what it does.
    // The labels that show a result say it in their description.
    const struct {
        QWidget *control;
        QString name;
        QString description;
    } names[]{
        {ui->txtRequest, tr("Request"), tr("The reader command as hex digits; the start byte 01 goes before it and the LRC after it")},
        {ui->lblStartByte, tr("Start byte"), tr("Sent before every request")},
        {ui->lblLRC, tr("LRC"), QString()},
        {ui->txtResponse, tr("Response"), tr("The reply as hex digits, or the line that says why there is none")},
        {ui->lblExplanation, tr("Reading of the response"), QString()},
        {ui->cmdRead, tr("Send"), tr("Send the request to the reader")},
        {ui->cmdCancel, tr("Cancel"), tr("End the wait for the reply (Escape)")},
        {ui->cmdRequests, tr("Requests"), tr("Recent and saved requests (Ctrl+H)")},
        {ui->cmdRepeat, tr("Repeat"), tr("Send the request again and again, with its times (Ctrl+R)")},
        {ui->cboPort, tr("Port"), tr("The reader's port: a serial device, socket://HOST:PORT or rfc2217://HOST:PORT")},
        {ui->lblPortState, tr("Port state"), QString()},
        {ui->cmdLog, tr("Log"), tr("The exchanges of this session (Ctrl+L)")},
        {ui->Label1, tr("About"), tr("Shows the About window (F1)")},
        {ui->imgLogo, tr("Q7265 logo"), QString()},
        {ui->lblNotice, tr("Notice"), QString()},
    };
    for (const auto &[control, name, description] : names) {
        control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    }
}

void FrmMain::fitToScreen()
{
    // The window keeps its size where the screen has room for it; on a
    // smaller screen (or a large scale) it takes what there is and its
    // content scrolls, so that no control is out of reach.
    const QScreen *on = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize room = on->availableGeometry().marginsRemoved(frameMargins(this)).size();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui->scrollArea);
    setFixedSize(fittedSize(ui->content->size(), room, bar));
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

void FrmMain::showResult(QLabel *label, const QString &text)
{
    // A label's accessible name stands in for its text, so what it shows
    // goes to a screen reader as its description.
    label->setText(text);
    label->setAccessibleDescription(text);
}

void FrmMain::showNotice(const QString &text)
{
    QLabel *label = ui->lblNotice;
    // Room for a few lines; the whole text is in the tooltip.
    const QFontMetrics metrics = label->fontMetrics();
    const int lines = std::max(1, label->height() / metrics.lineSpacing());
    label->setText(metrics.elidedText(text, Qt::ElideRight, label->width() * lines - metrics.averageCharWidth() * 4));
    label->setToolTip(text);
    label->setAccessibleDescription(text);
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    if (m_repeat)
        m_repeat->close();
    m_exchange.cancel();
    m_countdown.stop();
    m_exchange.closeLink();
    for (QWidget *w : {static_cast<QWidget *>(m_logWindow), static_cast<QWidget *>(m_requests)}) {
        if (w)
            w->close();
    }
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
    ui->txtResponse->clear();
    showResult(ui->lblLRC, {});
    showResult(ui->lblExplanation, {});
    m_history.add(request);
    m_expectedReply = request == m_recalled.request ? m_recalled.expected : QString();
    m_exchange.start(request);
    updateButtons();
}

void FrmMain::cancel()
{
    if (m_repeat && m_repeat->run().isRunning())
        m_repeat->run().stop();
    else
        m_exchange.cancel();
}

void FrmMain::updateButtons()
{
    const bool repeating = m_repeat && m_repeat->run().isRunning();
    ui->cmdRead->setEnabled(!m_exchange.isRunning() && !repeating);
    ui->cmdCancel->setEnabled(m_exchange.isRunning() || repeating);
}

void FrmMain::showOutcome(const ExchangeRecord &record, quint64 tag)
{
    m_countdown.stop();
    // Closing the window cancels, and then there is nobody to show.
    if (m_closing)
        return;
    m_log.append(record);

    ui->txtResponse->setPlainText(record.outcome.text);
    using Kind = ExchangeOutcome::Kind;
    const Kind kind = record.outcome.kind;
    QString note = kind == Kind::Cancelled ? tr("the wait was cancelled") : outcomeNote(Reply::read(record.received), record.outcome);
    // Only a frame that came whole is held against the reply expected, as
    // q7265-send holds it.
    const bool whole = kind == Kind::Reply || kind == Kind::Status || kind == Kind::BadDevice;
    if (!m_expectedReply.isEmpty() && kind != Kind::Cancelled && tag != RepeatRun::tag)
        note += whole && RequestScript::matches(m_expectedReply, record.received) ? tr(" - as expected")
                                                                                 : tr(" - not as expected");
    showResult(ui->lblExplanation, note);
    // The reader may still answer what was cancelled: the next frame waits
    // that out, and the line says how long.
    if (const auto clearing = m_exchange.clearingLeft(); kind == Kind::Cancelled && clearing > 0ms)
        m_countdown.start(clearing);
    updateButtons();
    ui->txtRequest->setFocus(Qt::OtherFocusReason);
    keepHistory();

    // A port chosen during the exchange has now taken over; open it at once
    // so that its row says whether it can be used.
    if (m_exchange.linkState() == ReaderExchange::LinkState::Closed)
        m_exchange.openLink();
}

void FrmMain::keepHistory()
{
    // After the exchange, not before its frame: the reader is never kept
    // waiting on the disk.
    if (m_requests)
        m_requests->showRecent(m_history.entries());
    QString error;
    if (m_history.write(historyPath(), &error) || m_historyFailureShown)
        return;
    m_historyFailureShown = true;
    showNotice(tr("Request history not kept: %1: %2").arg(historyPath(), error));
}

void FrmMain::showWait(int secondsLeft)
{
    using Phase = ReaderExchange::Phase;
    switch (m_exchange.phase()) {
    case Phase::BodyWait:
        showResult(ui->lblExplanation, tr("waiting for the rest of the reply, %1 s left").arg(secondsLeft));
        return;
    case Phase::HeaderWait:
    case Phase::Writing:
        showResult(ui->lblExplanation, tr("waiting for the reply, %1 s left").arg(secondsLeft));
        return;
    default:
        // Before the frame: the line is cleared of a cancelled exchange.
        showResult(ui->lblExplanation, secondsLeft > 0 ? tr("clearing the line: %1 s").arg(secondsLeft)
                                                       : tr("the wait was cancelled; the line is clear"));
        return;
    }
}

void FrmMain::recall(const QString &request, const QString &expected)
{
    // As pasted text comes in: a request written by hand in a script file
    // may hold separators, and it is taken by the same rule.
    ui->txtRequest->selectAll();
    ui->txtRequest->insertFromOutside(request);
    ui->txtRequest->end(false);
    m_recalled = {ui->txtRequest->text(), expected};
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
    // Another line: nothing of the old one's clearing holds the next frame.
    if (m_countdown.isActive()) {
        m_countdown.stop();
        showResult(ui->lblExplanation, tr("the wait was cancelled"));
    }
    if (m_exchange.linkState() == State::Closed)
        m_exchange.openLink();
}

void FrmMain::rememberPort(const QString &name)
{
    // Written only when it changes: not a file rewritten at every start.
    QSettings settings;
    if (settings.value(lastPortKey).toString() != name)
        settings.setValue(lastPortKey, name);
    QStringList recent = settings.value(recentPortsKey).toStringList();
    if (!recent.isEmpty() && recent.constFirst() == name)
        return;
    recent.removeAll(name);
    recent.prepend(name);
    if (recent.size() > recentPortsKept)
        recent.resize(recentPortsKept);
    settings.setValue(recentPortsKey, recent);
    ui->cboPort->setRecentPorts(recent);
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
    case State::Open:
        showPortNote(m_exchange.linkNotes().isEmpty()
                         ? tr("open")
                         : tr("open - %1").arg(m_exchange.linkNotes().join(QStringLiteral("; "))));
        rememberPort(m_exchange.portName());
        break;
    case State::Failed:
        showPortNote(failureNote(reason));
        // The port row has room for a few words of the reason; the line
        // under the response has room for all of it, until an exchange
        // has something of its own to say there.
        if (!m_exchange.isRunning())
            showPortReason(tr("the port failed: %1").arg(reason));
        break;
    }
}

// A reason too long for the line (the advice at its end most of all) goes
// on to a second one, in the room the buttons leave below it; the label
// keeps that room, and a line of one row stays where it was.
void FrmMain::showPortReason(const QString &text)
{
    QLabel *label = ui->lblExplanation;
    if (!label->wordWrap() && label->fontMetrics().horizontalAdvance(text) > label->width()) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->resize(label->width(), std::max(label->height(), ui->cmdRead->y() - label->y() - 1));
    }
    showResult(label, text);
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
    label->setAccessibleDescription(text);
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

FrmRequests *FrmMain::showRequests()
{
    if (!m_requests) {
        QSettings settings;
        const QString path = settings.value(savedRequestsKey).toString();
        m_requests = new FrmRequests(path.isEmpty() ? configFile(QStringLiteral("saved-requests.txt")) : path,
                                     [this] { return ui->txtRequest->text(); });
        m_requests->showRecent(m_history.entries());
        connect(m_requests, &FrmRequests::recalled, this, &FrmMain::recall);
        connect(m_requests, &FrmRequests::fileChanged, this,
                [](const QString &file) { QSettings().setValue(savedRequestsKey, file); });
    }
    m_requests->show();
    m_requests->raise();
    m_requests->activateWindow();
    return m_requests;
}

FrmRepeat *FrmMain::showRepeat()
{
    if (!m_repeat) {
        m_repeat = new FrmRepeat(m_exchange, [this] { return ui->txtRequest->text(); });
        connect(&m_repeat->run(), &RepeatRun::runningChanged, this, &FrmMain::updateButtons);
    }
    m_repeat->show();
    m_repeat->raise();
    m_repeat->activateWindow();
    return m_repeat;
}
