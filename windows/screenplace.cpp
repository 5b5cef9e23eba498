#include "screenplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

QRect fitInside(const QRect &frame, const QRect &available)
{
    QRect placed = frame;
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed;
}

QMargins frameMargins(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle()) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    // Before the window is shown the system has not said; a title bar of
    // the style's height and a thin border are near enough to keep both on
    // the screen.
    const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return {border, title + border, border, border};
}

void placeOnScreen(QWidget *window, QPoint clientTopLeft)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect client(screen->geometry().topLeft() + clientTopLeft, window->size());
    const QMargins frame = frameMargins(window);
    const QRect placed = fitInside(client.marginsAdded(frame), screen->availableGeometry());
    window->setGeometry(placed.marginsRemoved(frame));
}

QSize fittedSize(QSize content, QSize room, int scrollBar)
{
    // A bar down the side takes width, and may so call for one across the
    // foot, which takes height: two rounds settle it.
    bool down = false;
    bool across = false;
    for (int round = 0; round < 2; ++round) {
        down = content.height() > room.height() - (across ? scrollBar : 0);
        across = content.width() > room.width() - (down ? scrollBar : 0);
    }
    return QSize(content.width() + (down ? scrollBar : 0), content.height() + (across ? scrollBar : 0)).boundedTo(room);
}
