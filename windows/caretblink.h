#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Desktops stop the text caret blinking after some seconds without input,
// so that a window left alone costs nothing; Qt's fields blink it for as
// long as they hold the focus. This stops the blinking, leaving the caret
// shown, once the operator has done nothing for `idleAfter`, and starts it
// again at the next key or click.
class CaretBlink : public QObject
{
    Q_OBJECT

public:
    explicit CaretBlink(std::chrono::milliseconds idleAfter = std::chrono::seconds(10), QObject *parent = nullptr);
    ~CaretBlink() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wake();

    QTimer m_idle;
    int m_flashTime;  // the desktop's own setting, put back on input
};
