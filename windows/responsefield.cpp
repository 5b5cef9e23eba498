#include "responsefield.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextDocument>

#include <cmath>

namespace {

// The box's own margin around its text, as Qt gives it.
constexpr qreal leastMargin = 4;

}

ResponseField::ResponseField(QWidget *parent) : QPlainTextEdit(parent)
{
    alignLines();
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

void ResponseField::alignLines()
{
    // Lines are laid out in the viewport's width less the document margin on
    // each side; a line breaks before the character that would pass it. A
    // width of an even count of characters and a quarter of one more holds
    // that even count and no more, whatever the rounding.
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
    const qreal room = viewport()->width() - 2 * leastMargin;
    if (advance <= 0 || room <= 0)
        return;
    const qreal slack = advance / 4;
    const int pairs = qMax(1, int(std::floor((room - slack) / (2 * advance))));
    const qreal width = 2 * pairs * advance + slack;
    const qreal margin = qMax(leastMargin, (viewport()->width() - width) / 2);
    m_columns = 2 * pairs;
    if (!qFuzzyCompare(document()->documentMargin(), margin))
        document()->setDocumentMargin(margin);
}
