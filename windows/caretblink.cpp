/*
 * Filters the events of the whole application and keeps one idle timer, which sets the cursor
 * flash time to 0 when it runs out. Input restarts the timer and puts back the flash time read at
 * construction.
 */
#include "caretblink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CaretBlink::CaretBlink(std::chrono::milliseconds idleAfter, QObject *parent)
    : QObject(parent), m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    // With no filter and no timer installed the object does nothing, and the destructor likewise
    // leaves the setting alone.
    if (m_flashTime <= 0)
        return;  // the caret does not blink here anyway
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleAfter);
    connect(&m_idle, &QTimer::timeout, this, [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
    QCoreApplication::instance()->installEventFilter(this);
    m_idle.start();
}

CaretBlink::~CaretBlink()
{
    if (m_flashTime > 0)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

bool CaretBlink::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::Wheel:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlink::wake()
{
    // Set only when it differs, so that ordinary typing just restarts the timer.
    if (QGuiApplication::styleHints()->cursorFlashTime() != m_flashTime)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
    m_idle.start();
}
