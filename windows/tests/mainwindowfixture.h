#pragma once

#include "frmmain.h"
#include "simulatedreader.h"

#include <QApplication>
#include <QTest>

class PortChooser;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class WaitCountdown;

// The main window with its controls found by name, as an operator sees it.
struct MainWindow {
    explicit MainWindow(const QString &portName = {}, ExchangeWaits waits = {});

    // Every control was found.
    bool complete() const;

    bool show();
    // Types a port name into the port row and confirms it with Enter.
    void typePort(const QString &name);
    // Presses Send and waits for the outcome.
    bool sendAndFinish();
    // The request typed over what the field held, then Send, to its outcome.
    bool sendRequest(const QString &text);

    // A window of its own opened by its key (Ctrl and `key`), once visible.
    template <class Opened>
    Opened *openByKey(Qt::Key key)
    {
        QTest::keyClick(&form, key, Qt::ControlModifier);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<Opened *>(w); found && found->isVisible())
                return found;
        }
        return nullptr;
    }

    FrmMain form;
    QLineEdit *request = nullptr;
    QPlainTextEdit *response = nullptr;
    QLabel *lrc = nullptr;
    QPushButton *send = nullptr;
    QPushButton *cancel = nullptr;
    QLabel *about = nullptr;
    ReaderExchange *exchange = nullptr;
    QLabel *explanation = nullptr;
    QPushButton *log = nullptr;
    WaitCountdown *countdown = nullptr;
    PortChooser *portField = nullptr;
    QLabel *portState = nullptr;
};

// The main window on a simulated reader of its own.
struct WindowOnReader {
    explicit WindowOnReader(const SimBehaviour &behaviour = {}, ExchangeWaits waits = {});

    // The reader listens, the port opened and the window is shown, active.
    bool open();

    SimulatedReader reader;
    bool listening = reader.listen();
    MainWindow window;
};
