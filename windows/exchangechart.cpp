#include "exchangechart.h"

#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// To a screen reader the widget is a chart, not an empty panel.
QAccessibleInterface *chartInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("ExchangeChart") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Chart);
    return nullptr;
}

}

ExchangeChart::ExchangeChart(QWidget *parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(chartInterface);
        return true;
    }();
    Q_UNUSED(installed)
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMinimumSize(120, 60);
}

void ExchangeChart::add(ExchangeOutcome::Kind kind, double milliseconds)
{
    if (m_bars.size() == kept)
        m_bars.remove(0, kept / 4);
    m_bars.append({kind, milliseconds});
    update();
}

void ExchangeChart::clear()
{
    m_bars.clear();
    update();
}

QColor ExchangeChart::colour(ExchangeOutcome::Kind kind)
{
    using Kind = ExchangeOutcome::Kind;
    switch (kind) {
    case Kind::Reply:
        return QColor(0x2e, 0x8b, 0x3e);   // green: the reader answered, status 00
    case Kind::Status:
        return QColor(0x2f, 0x6f, 0xc0);   // blue: it answered with a status
    case Kind::BadChecksum:
        return QColor(0xe0, 0x8a, 0x00);   // orange
    case Kind::BadDevice:
        return QColor(0x8e, 0x44, 0xad);   // purple
    case Kind::Timeout:
        return QColor(0xd0, 0x20, 0x20);   // red
    case Kind::PortError:
        return QColor(0x70, 0x10, 0x10);   // dark red
    case Kind::Refused:
    case Kind::Cancelled:
        break;
    }
    return QColor(0x90, 0x90, 0x90);
}

double ExchangeChart::scaleTop(double tallest)
{
    double top = 1;
    while (top < tallest) {
        for (const double step : {2.0, 2.5, 2.0}) {
            top *= step;
            if (top >= tallest)
                break;
        }
    }
    return top;
}

int ExchangeChart::barsInView() const
{
    return std::max(1, width() / barWidth);
}

void ExchangeChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qsizetype shown = std::min<qsizetype>(m_bars.size(), barsInView());
    const auto first = m_bars.cend() - shown;
    double tallest = 0;
    for (auto bar = first; bar != m_bars.cend(); ++bar)
        tallest = std::max(tallest, bar->milliseconds);
    const double top = scaleTop(tallest);

    const int textHeight = fontMetrics().height();
    const QRect area = rect().adjusted(0, textHeight, 0, 0);
    int x = width() - int(shown) * barWidth;
    for (auto bar = first; bar != m_bars.cend(); ++bar, x += barWidth) {
        const int height = std::max(1, int(std::lround(bar->milliseconds / top * area.height())));
        painter.fillRect(x, area.bottom() + 1 - height, barWidth - 1, height, colour(bar->kind));
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(2, 0, width() - 4, textHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("%1 ms").arg(top, 0, 'g', 6));
}
