/*
 * Draws the times of a run of exchanges as bars, coloured and hatched by outcome, in bounded
 * memory however long the run. `add` stores one bar per exchange until the list is full, then
 * merges neighbours and doubles `m_perBar`, the number of exchanges a bar stands for. Painting and
 * tooltips both go from a pixel column through `spanAt` to a span of exchange numbers, and from
 * there through `barsOf` and `longestOf` to the stored bars. Exchange numbers count from 0 inside
 * and from 1 in the text shown.
 */
#include "exchangechart.h"

#include <QAccessibleWidget>
#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

using Kind = ExchangeOutcome::Kind;

// The pixels an exchange takes while all of them fit, two of which are left as a gap.
constexpr int widestBar = 12;
constexpr int markHeight = 3;  // the failure mark under a bar

// To a screen reader the widget is a chart, not an empty panel.
QAccessibleInterface *chartInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("ExchangeChart") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Chart);
    // Null passes the object on to the other factories.
    return nullptr;
}

// The key's word for a kind: short, and no status code.
QString keyWord(Kind kind)
{
    switch (kind) {
    case Kind::Reply:
        return ExchangeChart::tr("reply");
    case Kind::Status:
        return ExchangeChart::tr("status");
    case Kind::BadChecksum:
        return ExchangeChart::tr("LRC");
    case Kind::BadDevice:
        return ExchangeChart::tr("device");
    case Kind::Timeout:
        return ExchangeChart::tr("timeout");
    case Kind::Refused:
        return ExchangeChart::tr("refused");
    case Kind::PortError:
        return ExchangeChart::tr("port");
    case Kind::Cancelled:
        return ExchangeChart::tr("cancelled");
    }
    return {};
}

void fillBar(QPainter &painter, const QRect &bar, Kind kind)
{
    painter.fillRect(bar, ExchangeChart::colour(kind));
    // Half-transparent white hatching over the colour, so that kinds can be told apart without
    // seeing colour.
    if (const Qt::BrushStyle style = ExchangeChart::pattern(kind); style != Qt::SolidPattern)
        painter.fillRect(bar, QBrush(QColor(255, 255, 255, 170), style));
}

}

ExchangeChart::ExchangeChart(QWidget *parent) : QWidget(parent)
{
    // The factory serves the whole application, so it is installed with the first chart and not
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(chartInterface);
        return true;
    }();
    Q_UNUSED(installed)
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMinimumSize(120, 60);
}

void ExchangeChart::add(const ExchangeRecord &record, bool passed)
{
    const qsizetype number = m_exchanges++;
    const Bar bar{record.outcome.kind, record.milliseconds, record.startedMs, passed, number, passed ? 0 : 1};
    // Kept apart from the bars, because a kind stays in the key even after merging has left no bar
    // that shows it.
    m_kinds[std::size_t(bar.kind)] = true;
    // Inside a group, so a bar for it has been started: with two exchanges to a bar, number 4
    // starts one and number 5 joins it.
    if (number % m_perBar != 0) {
        m_bars.last() = merged(m_bars.last(), bar);
    } else {
        // `barsKept` must be even: then no bar is left without a partner, and this exchange's
        // number is a multiple of the doubled `m_perBar` too, so it rightly starts a new bar. If
        // four were kept, number 4 would find bars 0 to 3, turn them into 0-1 and 2-3, and start
        // the third. Merging in place works because bar `i` is written only after it has been
        // read.
        if (m_bars.size() == barsKept) {
            // Every kept bar is whole here: pairs of them become one.
            for (qsizetype i = 0; i < barsKept / 2; ++i)
                m_bars[i] = merged(m_bars.at(2 * i), m_bars.at(2 * i + 1));
            m_bars.resize(barsKept / 2);
            m_perBar *= 2;
        }
        m_bars.append(bar);
    }
    update();
}

void ExchangeChart::clear()
{
    m_bars.clear();
    m_exchanges = 0;
    m_perBar = 1;
    m_kinds = {};
    update();
}

ExchangeChart::Bar ExchangeChart::merged(const Bar &first, const Bar &second)
{
    // The first of equally long ones, as a column of them shows.
    Bar bar = second.milliseconds > first.milliseconds ? second : first;
    // All else comes from the longer one, so failures of the shorter survive only in this count: a
    // failed 12 ms and a passed 30 ms merge into a passed 30 ms bar with one failure.
    bar.failed = first.failed + second.failed;
    return bar;
}

QColor ExchangeChart::colour(Kind kind)
{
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

Qt::BrushStyle ExchangeChart::pattern(Kind kind)
{
    switch (kind) {
    case Kind::Reply:
        return Qt::SolidPattern;
    case Kind::Status:
        return Qt::HorPattern;
    case Kind::BadChecksum:
        return Qt::BDiagPattern;
    case Kind::BadDevice:
        return Qt::FDiagPattern;
    case Kind::Timeout:
        return Qt::DiagCrossPattern;
    case Kind::PortError:
        return Qt::CrossPattern;
    case Kind::Refused:
    case Kind::Cancelled:
        break;
    }
    return Qt::Dense6Pattern;
}

double ExchangeChart::scaleTop(double tallest)
{
    // Climbs 1, 2, 5, 10, 20, 50, 100 and so on to the first step that is high enough: 130 gives
    // 200. The result is at least 1, so `paintEvent` can divide by it.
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

ExchangeChart::Scale ExchangeChart::scaleFor(QList<double> times)
{
    if (times.isEmpty())
        return {};
    std::sort(times.begin(), times.end());
    const qsizetype n = times.size();
    const double tallest = times.constLast();
    // The rest: every time up to four times the median. When the tallest
    // stands more than four times above them and only a few do so, those
    // few are cut, so that the rest keep the height.
    const double median = std::max(times.at((n - 1) / 2), 1.0);
    // The longest time within four medians. The median is taken as at least 1 ms, so that tiny
    // times do not make ordinary ones look tall. The shortest time is always within the bound, so
    // there is an element to step back to.
    const double rest = *std::prev(std::upper_bound(times.cbegin(), times.cend(), std::max(4 * median, times.constFirst())));
    if (tallest > 4 * rest) {
        // With nineteen times of 20 ms and one of 900, the rest is 20, 900 is above 80, and 25
        // rounds up to a top of 50.
        const double top = scaleTop(rest * 1.25);
        const qsizetype above = times.cend() - std::upper_bound(times.cbegin(), times.cend(), top);
        // At most a tenth of the bars may be cut, or one when there are fewer than ten; of twenty,
        // two. With more above the top they are no exceptions, and the scale takes in the tallest.
        if (above <= std::max<qsizetype>(1, n / 10))
            return {top, true};
    }
    return {scaleTop(tallest), false};
}

QRect ExchangeChart::plotArea() const
{
    // Leaves a line of text above for the scale and the key, and a strip below for the failure
    // marks: in a widget 100 pixels high the plot ends at 95, and a mark fills 97 to 99.
    return rect().adjusted(0, fontMetrics().height() + 2, 0, -markHeight - 1);
}

ExchangeChart::Span ExchangeChart::spanAt(int x) const
{
    const QRect area = plotArea();
    const qsizetype n = m_exchanges;
    if (n == 0 || x < area.left() || x > area.right())
        return {};
    const int width = area.width();
    if (m_perBar == 1 && n * widestBar <= width) {
        // The gap to the right of a bar counts as part of it.
        const qsizetype i = (x - area.left()) / widestBar;
        return i < n ? Span{i, i} : Span{};
    }
    // Every bar in view: each column of pixels stands for a share of the
    // kept bars, and so for whole ones.
    const qsizetype kept = m_bars.size();
    // Column `c` covers the bars from `at(c)` up to, not including, `at(c + 1)`. For 300 bars on
    // 200 pixels, column 0 has bar 0 and column 1 has bars 1 and 2, so none is skipped.
    const auto at = [&](int column) { return qsizetype(double(column) * kept / width); };
    const int column = x - area.left();
    const qsizetype first = at(column);
    // With fewer bars than pixels both ends can fall on the same bar, and the larger of the two
    // keeps the span from coming out empty; the bar is then repeated over several columns.
    const qsizetype last = std::max(first, at(column + 1) - 1);
    // From bars back to exchanges: at four to a bar, bar 3 is exchanges 12 to 15. The end is held
    // to the last exchange, since the newest bar may still be filling.
    return {first * m_perBar, std::min(n - 1, (last + 1) * m_perBar - 1)};
}

std::pair<qsizetype, qsizetype> ExchangeChart::barsOf(Span span) const
{
    return {span.first / m_perBar, span.last / m_perBar};
}

const ExchangeChart::Bar &ExchangeChart::longestOf(Span span) const
{
    // The span must not be empty. Of equally long bars the first wins, as in `merged`. The
    // reference points into `m_bars` and holds until the list next changes.
    const auto [first, last] = barsOf(span);
    return *std::max_element(m_bars.cbegin() + first, m_bars.cbegin() + last + 1,
                             [](const Bar &a, const Bar &b) { return a.milliseconds < b.milliseconds; });
}

QString ExchangeChart::describe(Span span) const
{
    if (span.last < span.first)
        return {};
    const Bar &bar = longestOf(span);
    const QString when = QDateTime::fromMSecsSinceEpoch(bar.startedMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    const QString what = tr("%1 ms, %2%3")
                             .arg(bar.milliseconds, 0, 'f', 1)
                             .arg(Record::kindName(bar.kind), bar.passed ? QString() : tr(", failed"));
    const qsizetype number = bar.longest + 1;
    if (span.first == span.last)
        return tr("Exchange %1 at %2: %3").arg(number).arg(when, what);
    // Counted over the bars, which hold the failures of all exchanges merged into them.
    qsizetype failed = 0;
    const auto [first, last] = barsOf(span);
    for (qsizetype i = first; i <= last; ++i)
        failed += m_bars.at(i).failed;
    return tr("Exchanges %1 to %2, %3 failed; the longest, %4 at %5: %6")
        .arg(span.first + 1)
        .arg(span.last + 1)
        .arg(failed)
        .arg(number)
        .arg(when, what);
}

bool ExchangeChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // Only the horizontal position matters, so a short bar can be read from anywhere above it.
        const QString text = describe(spanAt(help->pos().x()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void ExchangeChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = plotArea();
    QList<double> times;
    times.reserve(m_bars.size());
    for (const Bar &bar : std::as_const(m_bars))
        times.append(bar.milliseconds);
    const Scale scale = scaleFor(times);
    const QColor text = palette().color(QPalette::Text);

    const qsizetype n = m_exchanges;
    // Must stay the exact opposite of the test in `spanAt`, or the tooltips would describe other
    // exchanges than those drawn under the pointer.
    const bool overview = m_perBar > 1 || n * widestBar > area.width();
    // Outside the overview each exchange has a bar of its own, so a column number is also an
    // exchange number.
    const int columns = overview ? area.width() : int(n);
    for (int c = 0; c < columns; ++c) {
        const Span span = overview ? spanAt(area.left() + c) : Span{c, c};
        if (span.last < span.first)
            continue;
        // A column of many stands for its longest, and shows a failure
        // among them.
        const Bar *tallest = &longestOf(span);
        bool failed = false;
        const auto [first, last] = barsOf(span);
        for (qsizetype i = first; i <= last; ++i)
            failed = failed || m_bars.at(i).failed > 0;
        const int x = overview ? area.left() + c : area.left() + c * widestBar;
        const int w = overview ? 1 : std::max(1, widestBar - 2);
        const bool cut = tallest->milliseconds > scale.top;
        // At least one pixel, so that an exchange of almost no time still shows. With a top of 50
        // and a plot 80 high, 20 ms gives 32 pixels.
        const int height = cut ? area.height()
                               : std::max(1, int(std::lround(tallest->milliseconds / scale.top * area.height())));
        fillBar(painter, QRect(x, area.bottom() + 1 - height, w, height), tallest->kind);
        // A cap in the text colour tells a cut bar from one that just reaches the top.
        if (cut)
            painter.fillRect(x, area.top(), w, 2, text);
        if (failed)
            painter.fillRect(x, area.bottom() + 2, w, markHeight, text);
    }

    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.setPen(text);
    const int textHeight = fontMetrics().height();
    const QString top = scale.cut ? tr("%1 ms, taller cut").arg(scale.top, 0, 'g', 6) : tr("%1 ms").arg(scale.top, 0, 'g', 6);
    painter.drawText(QRect(2, 0, width() - 4, textHeight), Qt::AlignLeft | Qt::AlignVCenter, top);

    // The key, right to left, for the kinds in the run.
    int right = width() - 2;
    // Going down through the kinds while moving left makes the key read in their declared order. A
    // kind numbered above `Cancelled` would not be listed.
    for (int k = int(Kind::Cancelled); k >= 0; --k) {
        if (!m_kinds[std::size_t(k)])
            continue;
        const QString word = keyWord(Kind(k));
        const int wordWidth = fontMetrics().horizontalAdvance(word);
        painter.drawText(QRect(right - wordWidth, 0, wordWidth, textHeight), Qt::AlignVCenter, word);
        // Room for the swatch, two thirds of the text's height wide, and three pixels between it
        // and its word.
        right -= wordWidth + 3 + textHeight * 2 / 3;
        fillBar(painter, QRect(right, textHeight / 6, textHeight * 2 / 3, textHeight * 2 / 3), Kind(k));
        right -= 8;
    }
}
