#include "responsefield.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

ResponseField::ResponseField(QWidget *parent) : QPlainTextEdit(parent)
{
    // The strip right of the lines is the box's own background, not the
    // window's.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    alignLines();
}

bool ResponseField::event(QEvent *event)
{
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint && hasFocus()) {
        // Over the frame, which the viewport does not cover.
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return handled;
}

void ResponseField::resizeEvent(QResizeEvent *event)
{
    // The viewport narrows when the scroll bar comes, so this follows it.
    alignLines();
    QPlainTextEdit::resizeEvent(event);
}

void ResponseField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        alignLines();
}

void ResponseField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    update();
}

void ResponseField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    update();
}

void ResponseField::alignLines()
{
    // Lines are laid out in the viewport's width less the document margin on
    // each side; a line breaks before the character that would pass it. A
    // width of an even count of characters and a quarter of one more holds
    // that even count and no more, whatever the rounding. What is left over
    // is taken off the viewport's right, so the text starts where it would.
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
    const int room = viewport()->width() + m_rightStrip;
    const qreal margins = 2 * document()->documentMargin();
    if (advance <= 0 || room <= margins)
        return;
    const qreal slack = advance / 4;
    const int pairs = qMax(1, int(std::floor((room - margins - slack) / (2 * advance))));
    m_columns = 2 * pairs;
    const int strip = qMax(0, int(std::floor(room - margins - (2 * pairs * advance + slack))));
    if (strip != m_rightStrip) {
        m_rightStrip = strip;
        setViewportMargins(0, 0, m_rightStrip, 0);
    }
}
