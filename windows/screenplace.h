#pragma once

#include <QRect>

class QWidget;

// Puts a window's client area at a fixed place on the primary screen, the
// place the operator knows it by, rather than letting the system choose.
void placeOnScreen(QWidget *window, QPoint clientTopLeft);
