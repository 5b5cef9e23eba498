#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Puts a window's client area at a fixed place on the primary screen, the
// place the operator knows it by, rather than letting the system choose.
// Where the window would not fit there whole (a small screen, or a large
// scale factor), it is moved into the screen's available area instead, so
// that its title bar and its controls can be reached.
void placeOnScreen(QWidget *window, QPoint clientTopLeft);

// `frame`, the window with its title bar and borders, where it is when it
// lies inside `available`; else moved the least way that puts it inside, and
// where it is larger than `available`, with its top-left corner at that of
// `available` so that the title bar stays on the screen.
QRect fitInside(const QRect &frame, const QRect &available);

// The title bar and borders a window gets around its client area: the
// system's own once the window has them, else what they are likely to be.
QMargins frameMargins(const QWidget *window);

// The size a window of `content` takes in `room`: the content's own where it
// fits, else as much as there is, with a scroll bar (`scrollBar` wide) along
// each side that has too little.
QSize fittedSize(QSize content, QSize room, int scrollBar);
