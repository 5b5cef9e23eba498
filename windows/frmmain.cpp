#include "frmmain.h"

#include "accessibleroles.h"
#include "announcer.h"
#include "frmabout.h"
#include "frmlog.h"
#include "frmrepeat.h"
#include "frmrequests.h"
#include "frmtls.h"
#include "hextext.h"
#include "outcomenote.h"
#include "repeatrun.h"
#include "screenplace.h"
#include "ui_frmmain.h"
#ifdef Q7265_SITE
#include "advertisedportswatch.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>

using namespace std::chrono_literals;

namespace {

QString groupedBytes(const QByteArray &bytes)
{
    QStringList lines;
    for (qsizetype at = 0; at < bytes.size(); at += 16)
        lines.append(HexText::fromBytes(bytes.mid(at, 16), u' '));
    return lines.join(u'\n');
}

}

FrmMain::FrmMain(const QString &portName, ExchangeWaits waits, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frmMain>()), m_session(portName, waits)
{
    installAccessibleRoles();
    ui->setupUi(this);
    m_announcer = new Announcer(ui->content);
    // The session and the countdown are children by name, so that they can
    // be found like the window's controls; as members they leave the
    // children before the window deletes them.
    m_session.setObjectName(QStringLiteral("benchSession"));
    m_session.setParent(this);
    m_countdown.setObjectName(QStringLiteral("waitCountdown"));
    m_countdown.setParent(this);

    styleControls();
    nameControls();

    // Enter on the focused Send presses it, as Space does. Outside a dialog
    // this makes it no default button: Enter elsewhere does not reach it.
    ui->cmdRead->setAutoDefault(true);

    ui->txtRequest->setHistory(&m_session.history());
    connect(&m_session, &BenchSession::notice, this, &FrmMain::showNotice);
    connect(&m_session, &BenchSession::historyChanged, this, [this](const QStringList &entries) {
        if (m_requests)
            m_requests->showRecent(entries);
    });

    bindKeys();
    bindPortRow(portName);
    bindExchange();
    updateButtons();
    keepFocusInView();
    fitToScreen();
    placeOnScreen(this, {106, 126});
}

void FrmMain::styleControls()
{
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
}

void FrmMain::bindKeys()
{
    // The new controls stay out of the Tab cycle, which goes request,
    // response, Send as it always has; they have keys of their own, shown
    // as their underlined letters (Alt+P for the port, from its label). The
    // About label keeps its text, so its keys are F1 and Alt+A.
    const auto key = [this](QKeySequence sequence, auto slot) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, slot);
    };
    key(QKeySequence(Qt::Key_F1), &FrmMain::showAbout);
    key(QKeySequence(Qt::ALT | Qt::Key_A), &FrmMain::showAbout);
    key(QKeySequence(Qt::CTRL | Qt::Key_L), &FrmMain::showLog);
    key(QKeySequence(Qt::CTRL | Qt::Key_H), &FrmMain::showRequests);
    key(QKeySequence(Qt::CTRL | Qt::Key_R), &FrmMain::showRepeat);
    key(QKeySequence(Qt::Key_Escape), &FrmMain::cancel);
    connect(ui->cmdLog, &QPushButton::clicked, this, &FrmMain::showLog);
    connect(ui->cmdRequests, &QPushButton::clicked, this, &FrmMain::showRequests);
    connect(ui->cmdRepeat, &QPushButton::clicked, this, &FrmMain::showRepeat);
    connect(ui->cmdTls, &QPushButton::clicked, this, &FrmMain::showTls);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &FrmMain::cancel);
}

void FrmMain::bindPortRow(const QString &portName)
{
    ui->cboPort->setPortName(portName);
    ui->cboPort->setRecentPorts(BenchSession::recentPorts());
    connect(&m_session, &BenchSession::recentPortsChanged, ui->cboPort, &PortChooser::setRecentPorts);
#ifdef Q7265_SITE
    // Below this machine's own ports, those that ser2net advertises by mDNS.
    auto *advertised = new AdvertisedPortsWatch(this);
    ui->cboPort->setPortSource([advertised] { return serialPortsHere() + advertised->entries(); });
    // Asked once the window is up: loading Avahi's client and what it
    // brings takes milliseconds the first paint should not wait for, and
    // the answers take longer than that anyway.
    QTimer::singleShot(100ms, advertised, &AdvertisedPortsWatch::start);
#endif
    connect(ui->cboPort, &PortChooser::portChosen, this, &FrmMain::choosePort);
    connect(ui->cboPort, &PortChooser::nameRefused, this,
            [this](const QString &why) { showPortNote(tr("not a port name: %1").arg(why)); });
    const ReaderExchange &exchange = m_session.exchange();
    connect(&exchange, &ReaderExchange::linkStateChanged, this, &FrmMain::showPortState);
    // While a lost port waits for its next try, the row counts down to it.
    m_retryCountdown.setInterval(500);
    connect(&m_session.recovery(), &LinkRecovery::retryScheduled, this, [this] {
        m_retryCountdown.start();
        showPortState(m_session.exchange().linkState(), m_session.exchange().linkError());
    });
    connect(&m_retryCountdown, &QTimer::timeout, this, [this] {
        const ReaderExchange &exchange = m_session.exchange();
        if (exchange.linkState() == ReaderExchange::LinkState::Failed && m_session.recovery().nextTry())
            showPortNote(failureNote(exchange.linkError()));
        else
            m_retryCountdown.stop();
    });
    // A note comes while the link opens, and stays beside "open".
    connect(&exchange, &ReaderExchange::linkNoted, this, [this] {
        const ReaderExchange &exchange = m_session.exchange();
        if (exchange.linkState() == ReaderExchange::LinkState::Open)
            showPortState(exchange.linkState(), exchange.linkError());
    });
    showPortState(exchange.linkState(), exchange.linkError());
}

void FrmMain::bindExchange()
{
    const ReaderExchange &exchange = m_session.exchange();
    ui->Label1->installEventFilter(this);
    connect(ui->txtRequest, &QLineEdit::returnPressed, ui->cmdRead, qOverload<>(&QWidget::setFocus));
    connect(ui->cmdRead, &QPushButton::clicked, this, &FrmMain::send);
    connect(&exchange, &ReaderExchange::requestFramed, this,
            [this](const QByteArray &frame) { showResult(ui->lblLRC, HexText::fromBytes(frame.last(2))); });
    connect(&exchange, &ReaderExchange::waitStarted, this,
            [this](ReaderExchange::Wait, std::chrono::milliseconds length) { m_countdown.start(length); });
    connect(&m_session, &BenchSession::exchangeLogged, this, &FrmMain::showOutcome);
    connect(&m_countdown, &WaitCountdown::secondsLeftChanged, this, &FrmMain::showWait);
}

void FrmMain::keepFocusInView()
{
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
    delete m_tls;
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
        {ui->lblStartByte, tr("Start byte"), tr("01, sent before every request")},
        {ui->lblLRC, tr("LRC sent"), QString()},
        {ui->txtResponse, tr("Response"), tr("The reply as hex digits, or the line that says why there is none")},
        {ui->lblExplanation, tr("Reading of the response"), QString()},
        {ui->cmdRead, tr("Send"), tr("Send the request to the reader")},
        {ui->cmdCancel, tr("Cancel"), tr("End the wait for the reply (Escape)")},
        {ui->cmdRequests, tr("Requests"), tr("Recent and saved requests (Alt+Q, Ctrl+H)")},
        {ui->cmdRepeat, tr("Repeat"), tr("Send the request again and again, with its times (Alt+R, Ctrl+R)")},
        {ui->cboPort, tr("Port"), tr("The reader's port: a serial device, socket://HOST:PORT or rfc2217://HOST:PORT")},
        {ui->lblPortState, tr("Port state"), QString()},
        {ui->cmdLog, tr("Log"), tr("The exchanges of this session (Alt+L, Ctrl+L)")},
        {ui->cmdTls, tr("TLS"), tr("The files TLS ports are set up from: CA, certificate, key (Alt+T)")},
        {ui->Label1, tr("About"), tr("Shows the About window (F1, Alt+A)")},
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

bool FrmMain::openPort()
{
    m_session.exchange().openLink();
    return m_session.exchange().linkState() != ReaderExchange::LinkState::Failed;
}

QString FrmMain::portError() const
{
    return m_session.exchange().linkError();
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
    m_announcer->say(text);
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    // A run going is not ended by a stray Alt+F4: asked first, without a
    // loop of its own; the answer closes the window again.
    if (m_repeat && m_repeat->run().isRunning() && !m_closeAsked) {
        event->ignore();
        auto *ask = new QMessageBox(QMessageBox::Question, windowTitle(),
                                    tr("A repeat run is going (%1 exchanges done). Stop it and close the window?")
                                        .arg(m_repeat->run().tally().requests),
                                    QMessageBox::Yes | QMessageBox::No, this);
        ask->setObjectName(QStringLiteral("askClose"));
        ask->setDefaultButton(QMessageBox::No);
        ask->setAttribute(Qt::WA_DeleteOnClose);
        connect(ask, &QMessageBox::finished, this, [this](int answer) {
            if (answer != QMessageBox::Yes)
                return;
            m_closeAsked = true;
            close();
        });
        ask->open();
        return;
    }
    if (m_repeat)
        m_repeat->close();
    m_session.close();
    m_countdown.stop();
    for (QWidget *w : {static_cast<QWidget *>(m_logWindow), static_cast<QWidget *>(m_requests), static_cast<QWidget *>(m_tls)}) {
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
    m_session.send(request);
    updateButtons();
}

void FrmMain::cancel()
{
    if (m_repeat && m_repeat->run().isRunning())
        m_repeat->run().stop();
    else
        m_session.exchange().cancel();
}

void FrmMain::updateButtons()
{
    const bool repeating = m_repeat && m_repeat->run().isRunning();
    const bool running = m_session.exchange().isRunning();
    ui->cmdRead->setEnabled(!running && !repeating);
    ui->cmdCancel->setEnabled(running || repeating);
}

void FrmMain::showOutcome(const ExchangeRecord &record, quint64 tag, const SessionLog::Verdict &verdict)
{
    m_countdown.stop();
    ui->txtResponse->setPlainText(record.outcome.text);
    using Kind = ExchangeOutcome::Kind;
    const Kind kind = record.outcome.kind;
    QString note = kind == Kind::Cancelled ? tr("the wait was cancelled") : outcomeNote(Reply::read(record.received), record.outcome);
    // Bytes the line held before the frame went were not the reader's
    // answer; said, since they tell of a reader or a line that talks.
    if (record.dropped > 0)
        note += record.dropped == 1 ? tr("; 1 stray byte dropped before the frame")
                                    : tr("; %1 stray bytes dropped before the frame").arg(record.dropped);
    if (record.noisy)
        note += tr("; the line never fell quiet");
    // Held against what was expected as q7265-send holds it: a reply's
    // bytes only when the frame came whole.
    if (verdict.passed && tag != RepeatRun::tag)
        note += *verdict.passed ? tr(" - as expected") : tr(" - not as expected");
    showResult(ui->lblExplanation, note);
    // The bytes that came, in pairs, sixteen to a line: a long reply, or
    // one whose checksum failed (the box shows only its line), read by its
    // bytes where the pointer rests.
    const QString received = groupedBytes(record.received);
    ui->txtResponse->setToolTip(received.isEmpty() ? QString() : tr("Received:\n%1").arg(received));
    ui->lblExplanation->setToolTip(received.isEmpty() ? note : tr("%1\nReceived:\n%2").arg(note, received));
    // The reader may still answer what was cancelled: the next frame waits
    // that out, and the line says how long.
    if (const auto clearing = m_session.exchange().clearingLeft(); kind == Kind::Cancelled && clearing > 0ms)
        m_countdown.start(clearing);
    updateButtons();
    ui->txtRequest->setFocus(Qt::OtherFocusReason);
    // Said without moving the focus from the request: a whole reply by
    // its reading alone (its hex digits are on the screen), any other
    // outcome by its line and its reading. Not each exchange of a run.
    if (tag != RepeatRun::tag)
        m_announcer->say(kind == Kind::Reply ? note : tr("%1. %2").arg(record.outcome.text.trimmed(), note));
}

void FrmMain::showWait(int secondsLeft)
{
    using Stage = ReaderExchange::Stage;
    switch (m_session.exchange().stage()) {
    case Stage::BodyWait:
        showResult(ui->lblExplanation, tr("waiting for the rest of the reply, %1 s left").arg(secondsLeft));
        return;
    case Stage::HeaderWait:
    case Stage::Writing:
        showResult(ui->lblExplanation, tr("waiting for the reply, %1 s left").arg(secondsLeft));
        return;
    default:
        // Before the frame: the line is cleared of a cancelled exchange.
        showResult(ui->lblExplanation, secondsLeft > 0 ? tr("clearing the line: %1 s").arg(secondsLeft)
                                                       : tr("the wait was cancelled; the line is clear"));
        return;
    }
}

void FrmMain::recall(const QString &request, const QStringList &expected, const QString &name)
{
    // As pasted text comes in: a request written by hand in a script file
    // may hold separators, and it is taken by the same rule.
    ui->txtRequest->selectAll();
    ui->txtRequest->insertFromOutside(request);
    ui->txtRequest->end(false);
    m_session.recall(ui->txtRequest->text(), expected, name);
}

void FrmMain::choosePort(const QString &name)
{
    usePort(name);
    // A port chosen from the keyboard hands the keyboard back to the
    // request: hex typed next belongs there, not to the port's name. Last,
    // once the port is taken: the field offers its text again as it loses
    // the focus, and by then that is the port in use.
    QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == ui->cboPort || ui->cboPort->isAncestorOf(focused)))
        ui->txtRequest->setFocus(Qt::OtherFocusReason);
}

void FrmMain::usePort(const QString &name)
{
    using State = ReaderExchange::LinkState;
    ReaderExchange &exchange = m_session.exchange();
    if (!exchange.isRunning() && name == exchange.portName()) {
        // The port in use once more: a word on it, and another try if it
        // is not open.
        showPortState(exchange.linkState(), exchange.linkError());
        if (exchange.linkState() == State::Failed || exchange.linkState() == State::Closed)
            exchange.openLink();
        return;
    }
    exchange.setPortName(name);
    if (exchange.isRunning()) {
        showPortNote(tr("%1 after this exchange").arg(name));
        return;
    }
    // Another line: nothing of the old one's clearing holds the next frame.
    if (m_countdown.isActive()) {
        m_countdown.stop();
        showResult(ui->lblExplanation, tr("the wait was cancelled"));
    }
    if (exchange.linkState() == State::Closed)
        exchange.openLink();
}

void FrmMain::showPortState(ReaderExchange::LinkState state, const QString &reason)
{
    using State = ReaderExchange::LinkState;
    const ReaderExchange &exchange = m_session.exchange();
    // While an exchange runs, a port chosen meanwhile waits for its end and
    // stays in the field.
    if (!exchange.isRunning())
        ui->cboPort->setPortName(exchange.portName());
    switch (state) {
    case State::Closed:
        showPortNote(tr("closed"));
        break;
    case State::Opening:
        showPortNote(tr("opening…"));
        break;
    case State::Open:
        showPortNote(exchange.linkNotes().isEmpty()
                         ? tr("open")
                         : tr("open - %1").arg(exchange.linkNotes().join(QStringLiteral("; "))));
        // A failure told under the response is over now.
        if (!m_portFailureShown.isEmpty() && ui->lblExplanation->text() == m_portFailureShown) {
            m_portFailureShown = tr("the port is open again");
            showResult(ui->lblExplanation, m_portFailureShown);
        }
        break;
    case State::Failed:
        showPortNote(failureNote(reason));
        // The port row has room for a few words of the reason; the line
        // under the response has room for all of it, until an exchange
        // has something of its own to say there.
        if (!exchange.isRunning()) {
            m_portFailureShown = tr("the port failed: %1").arg(reason);
            showPortReason(m_portFailureShown);
        }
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

// With the time to the next try while the port is tried again by itself:
// the whole in the tooltip, with the clock time; in the row the count of
// seconds goes first, where a long reason cannot push it out of sight.
FrmMain::PortNote FrmMain::failureNote(const QString &reason) const
{
    const auto next = m_session.recovery().nextTry();
    if (!next)
        return {tr("failed: %1").arg(reason), {}};
    const qint64 ms = QDateTime::currentDateTime().msecsTo(*next);
    // To the nearest second, counted down twice a second: the row never
    // lags a second behind.
    const QString when = ms >= 500 ? tr("retry in %1 s").arg((ms + 500) / 1000) : tr("retrying");
    return {tr("failed: %1 (%2, at %3)").arg(reason, when, next->toString(QStringLiteral("HH:mm:ss"))),
            tr("failed, %1: %2").arg(when, reason)};
}

void FrmMain::showPortNote(const QString &text)
{
    showPortNote(PortNote{text, {}});
}

void FrmMain::showPortNote(const PortNote &note)
{
    // The whole text stays at hand when the row has no room for it.
    QLabel *label = ui->lblPortState;
    const QString row = note.row.isEmpty() ? note.whole : note.row;
    label->setText(label->fontMetrics().elidedText(row, Qt::ElideRight, label->width()));
    label->setToolTip(note.whole);
    label->setAccessibleDescription(note.whole);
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
        m_logWindow = new FrmLog(m_session.log());
    m_logWindow->show();
    m_logWindow->raise();
    m_logWindow->activateWindow();
}

FrmRequests *FrmMain::showRequests()
{
    if (!m_requests) {
        m_requests = new FrmRequests(BenchSession::savedRequestsFile(), [this] { return ui->txtRequest->text(); });
        m_requests->showRecent(m_session.history().entries());
        connect(m_requests, &FrmRequests::recalled, this, &FrmMain::recall);
        // As the operator's own press: nothing while an exchange or a run
        // has Send disabled.
        connect(m_requests, &FrmRequests::sendRequested, ui->cmdRead, &QPushButton::click);
        connect(m_requests, &FrmRequests::fileChanged, &m_session, &BenchSession::keepSavedRequestsFile);
    }
    m_requests->show();
    m_requests->raise();
    m_requests->activateWindow();
    return m_requests;
}

FrmRepeat *FrmMain::showRepeat()
{
    if (!m_repeat) {
        m_repeat = new FrmRepeat(m_session.exchange(), [this] {
            // A saved request recalled as it is repeats with what it expects.
            const QString request = ui->txtRequest->text();
            const BenchSession::Expectation expectation = m_session.expectationFor(request);
            return FrmRepeat::Repeated{request, expectation.name, expectation.expected};
        });
        m_session.followRepeat(&m_repeat->run());
        connect(&m_repeat->run(), &RepeatRun::runningChanged, this, &FrmMain::updateButtons);
        connect(ui->txtRequest, &QLineEdit::textChanged, m_repeat, &FrmRepeat::showRequest);
    }
    m_repeat->show();
    m_repeat->raise();
    m_repeat->activateWindow();
    return m_repeat;
}

FrmTls *FrmMain::showTls()
{
    if (!m_tls) {
        m_tls = new FrmTls;
        connect(m_tls, &FrmTls::applied, this, &FrmMain::setTls);
    }
    m_tls->show();
    m_tls->raise();
    m_tls->activateWindow();
    return m_tls;
}
