/*
 * Drives the main window through its own controls for the tests: it finds them by object name once
 * the form is built, then types, clicks and waits on them. A control that is not found stays null,
 * so complete() has to hold before the other methods use the pointers; WindowOnReader::open()
 * checks it before it opens the port and shows the window.
 */
#include "mainwindowfixture.h"

#include "portchooser.h"
#include "waitcountdown.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

MainWindow::MainWindow(const QString &portName, ExchangeWaits waits) : form(portName, waits)
{
    request = form.findChild<QLineEdit *>(QStringLiteral("txtRequest"));
    response = form.findChild<QPlainTextEdit *>(QStringLiteral("txtResponse"));
    lrc = form.findChild<QLabel *>(QStringLiteral("lblLRC"));
    send = form.findChild<QPushButton *>(QStringLiteral("cmdRead"));
    cancel = form.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
    about = form.findChild<QLabel *>(QStringLiteral("Label1"));
    exchange = form.findChild<ReaderExchange *>(QStringLiteral("exchange"));
    explanation = form.findChild<QLabel *>(QStringLiteral("lblExplanation"));
    log = form.findChild<QPushButton *>(QStringLiteral("cmdLog"));
    countdown = form.findChild<WaitCountdown *>(QStringLiteral("waitCountdown"));
    portField = form.findChild<PortChooser *>(QStringLiteral("cboPort"));
    portState = form.findChild<QLabel *>(QStringLiteral("lblPortState"));
}

bool MainWindow::complete() const
{
    return request && response && lrc && send && cancel && about && exchange && explanation && log && countdown
        && portField && portState;
}

bool MainWindow::show()
{
    form.showAtStart();
    return QTest::qWaitForWindowActive(&form);
}

void MainWindow::typePort(const QString &name)
{
    portField->setFocus(Qt::MouseFocusReason);
    // Selected first, so that the typed name replaces the old one instead of joining it.
    portField->lineEdit()->selectAll();
    QTest::keyClicks(portField->lineEdit(), name);
    QTest::keyClick(portField->lineEdit(), Qt::Key_Return);
}

bool MainWindow::sendAndFinish()
{
    QTest::mouseClick(send, Qt::LeftButton);
    // Send being enabled is taken as the end of the exchange; after ten seconds without it the
    // result is false.
    return QTest::qWaitFor([this] { return send->isEnabled(); }, 10000);
}

bool MainWindow::sendRequest(const QString &text)
{
    request->setText(text);
    return sendAndFinish();
}

// Members are built in the order they are declared: the reader, then `listening`, which calls
// listen(), then the window. So portName() is asked for only after listen() has run.
WindowOnReader::WindowOnReader(const SimBehaviour &behaviour, ExchangeWaits waits)
    : reader(behaviour), window(reader.portName(), waits)
{
}

bool WindowOnReader::open()
{
    return listening && window.complete() && window.form.openPort() && window.show();
}
