#include "screenplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void placeOnScreen(QWidget *window, QPoint clientTopLeft)
{
    const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
    window->setGeometry(QRect(origin + clientTopLeft, window->size()));
}
