#pragma once

#include "exchangerecord.h"
#include "outcome.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <array>
#include <utility>

// Each exchange of a repeat run as a bar, as tall as the exchange took,
// coloured and patterned by its outcome, the first at the left: the whole
// run is in view however long it grows, as a column for each pixel that
// stands for the longest of its exchanges once there are more bars than
// pixels. An exchange that failed has a mark under its bar. The scale is
// that of the tallest bar, rounded up to a figure that reads well; when a
// few bars stand far above the rest they are cut at a lower scale and
// marked, so that they do not flatten the others. The scale is written at
// the top left, the outcomes' key at the top right; a bar's tooltip says
// which exchange it is, when it started, how long it took and how it ended.
// A long run is kept in memory that does not grow with it: past so many
// bars, each two neighbours become one that stands for the longest of
// their exchanges, and a column of pixels stands for whole kept bars.
//
// A painted widget rather than a chart library: the window needs one kind
// of chart, and a library would be loaded at every start of the program,
// Repeat opened or not.
class ExchangeChart : public QWidget
{
    Q_OBJECT

public:
    explicit ExchangeChart(QWidget *parent = nullptr);

    void add(const ExchangeRecord &record, bool passed);
    void clear();

    static QColor colour(ExchangeOutcome::Kind kind);
    // Drawn over the colour, so that outcomes differ without it.
    static Qt::BrushStyle pattern(ExchangeOutcome::Kind kind);
    // The top of the scale for bars up to `tallest` ms: 1, 2 or 5 times a
    // power of ten, at least 1 ms.
    static double scaleTop(double tallest);

    struct Scale {
        double top = 1;
        bool cut = false;  // taller bars are cut at the top, and marked
        bool operator==(const Scale &) const = default;
    };
    // The scale for these times: cut below the tallest when a few (one,
    // or a tenth at most) stand more than four times above the rest.
    static Scale scaleFor(QList<double> times);

    // The bars a column of the chart stands for, first and last.
    struct Span {
        qsizetype first = 0;
        qsizetype last = -1;
    };
    Span spanAt(int x) const;
    QString describe(Span span) const;

    QSize sizeHint() const override { return {360, 150}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The exchanges a kept bar stands for, by the longest of them.
    struct Bar {
        ExchangeOutcome::Kind kind;
        double milliseconds;
        qint64 startedMs;
        bool passed;
        qsizetype longest = 0;  // the longest's number, from 0
        qsizetype failed = 0;
    };
    static constexpr qsizetype barsKept = 8192;
    static Bar merged(const Bar &first, const Bar &second);
    QRect plotArea() const;
    // The kept bars that hold a span's exchanges.
    std::pair<qsizetype, qsizetype> barsOf(Span span) const;
    const Bar &longestOf(Span span) const;

    QList<Bar> m_bars;
    qsizetype m_exchanges = 0;
    qsizetype m_perBar = 1;  // exchanges each kept bar stands for, the last may hold fewer
    std::array<bool, int(ExchangeOutcome::Kind::Cancelled) + 1> m_kinds{};  // those in the run, for the key
};
