#pragma once

#include "outcome.h"

#include <QColor>
#include <QList>
#include <QWidget>

// Each exchange of a repeat run as a bar, as tall as the exchange took and
// coloured by its outcome, the newest at the right; older bars scroll off
// the left edge. The scale is that of the tallest bar in view, rounded up
// to a figure that reads well, and is written at the top left.
//
// A painted widget rather than a chart library: the window needs one kind
// of chart, and a library would be loaded at every start of the program,
// Repeat opened or not.
class ExchangeChart : public QWidget
{
    Q_OBJECT

public:
    explicit ExchangeChart(QWidget *parent = nullptr);

    void add(ExchangeOutcome::Kind kind, double milliseconds);
    void clear();

    static QColor colour(ExchangeOutcome::Kind kind);
    // The top of the scale for bars up to `tallest` ms: 1, 2 or 5 times a
    // power of ten, at least 1 ms.
    static double scaleTop(double tallest);

    // Bars that fit across the widget as it is now.
    int barsInView() const;

    QSize sizeHint() const override { return {360, 140}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Bar {
        ExchangeOutcome::Kind kind;
        double milliseconds;
    };
    static constexpr int barWidth = 3;
    static constexpr qsizetype kept = 4096;  // wider than any screen's worth of bars

    QList<Bar> m_bars;
};
