#pragma once

#include "repeatrun.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class Announcer;
class ExchangeChart;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Repeat: the main window's request sent again and again through its
// exchange, with what the run has come to shown as it goes: exchanges done,
// a count for each kind of outcome, the spread of the times and a chart of
// every exchange's time. Made when first opened, so that a session that
// never repeats pays nothing for it; closing it stops a run.
class FrmRepeat : public QDialog
{
    Q_OBJECT

public:
    // What a run would repeat now: the main window's request, and what it
    // expects when it is a saved request recalled as it is.
    struct Repeated {
        QString request;
        QString name;          // the saved request's, else empty
        QStringList expected;  // as after `expect`
    };

    FrmRepeat(ReaderExchange &exchange, std::function<Repeated()> current);

    RepeatRun &run() { return m_run; }

    void startRun();
    // Says what Start would repeat; the main window calls it as its
    // request changes.
    void showRequest();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void take(const ExchangeRecord &record, bool passed);
    void showState(RepeatRun::State state);
    void showFigures();

    RepeatRun m_run;
    std::function<Repeated()> m_current;
    QSpinBox *m_count;
    QSpinBox *m_interval;
    QCheckBox *m_stopOnFailure;
    QPushButton *m_start;
    QPushButton *m_stop;
    QPushButton *m_resume;
    QLabel *m_state;
    Announcer *m_announcer;
    QLabel *m_request;
    QLabel *m_done;
    QLabel *m_counts;
    QLabel *m_times;
    ExchangeChart *m_chart;
    QTimer m_figures;  // the figures at most a few times a second, however fast the run
};
