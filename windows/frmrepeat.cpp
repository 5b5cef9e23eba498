#include "frmrepeat.h"

#include "exchangechart.h"
#include "readerexchange.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

}

FrmRepeat::FrmRepeat(ReaderExchange &exchange, std::function<QString()> currentRequest)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_run(exchange), m_currentRequest(std::move(currentRequest))
{
    setObjectName(QStringLiteral("frmRepeat"));
    setWindowTitle(tr("  Q7265 Repeat"));
    setModal(false);

    m_count = new QSpinBox;
    m_count->setObjectName(QStringLiteral("spnCount"));
    m_count->setRange(0, 10'000'000);
    m_count->setValue(100);
    m_count->setSpecialValueText(tr("until stopped"));
    m_count->setAccessibleName(tr("Repeat count"));
    m_count->setAccessibleDescription(tr("How many exchanges the run makes; 0 runs until stopped"));
    m_interval = new QSpinBox;
    m_interval->setObjectName(QStringLiteral("spnInterval"));
    m_interval->setRange(0, 3'600'000);
    m_interval->setSuffix(tr(" ms"));
    m_interval->setValue(100);
    m_interval->setAccessibleName(tr("Interval"));
    m_interval->setAccessibleDescription(tr("The least time from the start of one exchange to the start of the next, in milliseconds"));
    m_stopOnFailure = new QCheckBox(tr("Stop on the first &failure"));
    m_stopOnFailure->setObjectName(QStringLiteral("chkStopOnFailure"));
    m_stopOnFailure->setAccessibleDescription(tr("End the run at the first outcome that is not a status-00 reply"));

    m_start = new QPushButton(tr("&Start"));
    m_start->setObjectName(QStringLiteral("cmdStart"));
    m_start->setAccessibleDescription(tr("Start sending the main window's request again and again"));
    m_stop = new QPushButton(tr("S&top"));
    m_stop->setObjectName(QStringLiteral("cmdStop"));
    m_stop->setAccessibleDescription(tr("End the run now; a waiting exchange is cancelled"));
    auto *close = new QPushButton(tr("Close"));
    close->setObjectName(QStringLiteral("cmdClose"));

    const auto figure = [](const char *name, const QString &accessible) {
        auto *label = new QLabel;
        label->setObjectName(QLatin1String(name));
        label->setAccessibleName(accessible);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_request = figure("lblRepeatRequest", tr("Repeated request"));
    m_done = figure("lblDone", tr("Exchanges done"));
    m_counts = figure("lblCounts", tr("Outcomes"));
    m_counts->setWordWrap(true);
    m_counts->setTextFormat(Qt::RichText);
    m_times = figure("lblTimes", tr("Exchange times"));
    m_chart = new ExchangeChart;
    m_chart->setObjectName(QStringLiteral("chart"));
    m_chart->setAccessibleName(tr("Exchange time chart"));
    m_chart->setAccessibleDescription(tr("One bar an exchange, as tall as it took, coloured by its outcome; the newest at the right"));

    auto *form = new QFormLayout;
    form->addRow(tr("&Count"), m_count);
    form->addRow(tr("&Interval"), m_interval);
    form->addRow(QString(), m_stopOnFailure);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(m_request);
    layout->addWidget(m_done);
    layout->addWidget(m_counts);
    layout->addWidget(m_times);
    layout->addWidget(m_chart, 1);

    connect(m_start, &QPushButton::clicked, this, &FrmRepeat::startRun);
    connect(m_stop, &QPushButton::clicked, &m_run, &RepeatRun::stop);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(&m_run, &RepeatRun::exchangeDone, this, &FrmRepeat::take);
    connect(&m_run, &RepeatRun::runningChanged, this, &FrmRepeat::showRunning);
    m_figures.setSingleShot(true);
    m_figures.setInterval(250ms);
    connect(&m_figures, &QTimer::timeout, this, &FrmRepeat::showFigures);

    showRunning(false);
    showFigures();
    resize(420, 380);
}

void FrmRepeat::startRun()
{
    RepeatRun::Plan plan;
    plan.request = m_currentRequest();
    plan.count = m_count->value();
    plan.interval = std::chrono::milliseconds(m_interval->value());
    plan.stopOnFailure = m_stopOnFailure->isChecked();
    m_chart->clear();
    m_request->setText(tr("Request %1").arg(plan.request.isEmpty() ? tr("(empty)") : plan.request));
    m_request->setAccessibleDescription(m_request->text());
    m_run.start(plan);
    showFigures();
}

void FrmRepeat::closeEvent(QCloseEvent *event)
{
    m_run.stop();
    QDialog::closeEvent(event);
}

void FrmRepeat::take(const ExchangeRecord &record)
{
    m_chart->add(record.outcome.kind, record.milliseconds);
    if (!m_figures.isActive())
        m_figures.start();
}

void FrmRepeat::showRunning(bool running)
{
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_count->setEnabled(!running);
    m_interval->setEnabled(!running);
    m_stopOnFailure->setEnabled(!running);
    if (!running) {
        m_figures.stop();
        showFigures();
    }
}

void FrmRepeat::showFigures()
{
    // Each label's accessible name says what it is; what it shows goes to
    // a screen reader as its description.
    const auto show = [](QLabel *label, const QString &text, const QString &spoken) {
        label->setText(text);
        label->setAccessibleDescription(spoken);
    };
    const RepeatStats &stats = m_run.stats();
    const int planned = m_count->value();
    const QString done = planned > 0 && m_run.isRunning() ? tr("%1 of %2 exchanges done").arg(stats.count()).arg(planned)
                                                          : tr("%1 exchanges done").arg(stats.count());
    show(m_done, done, done);
    QStringList counts;
    QStringList spoken;
    for (int k = 0; k < RepeatStats::kinds; ++k) {
        const auto kind = ExchangeOutcome::Kind(k);
        if (const qsizetype n = stats.count(kind)) {
            // The square in the chart's colour for the kind, as a key.
            counts.append(QStringLiteral("<span style=\"color:%1\">&#9632;</span> %2 %3")
                              .arg(ExchangeChart::colour(kind).name(), Record::kindName(kind))
                              .arg(n));
            spoken.append(QStringLiteral("%1 %2").arg(Record::kindName(kind)).arg(n));
        }
    }
    if (counts.isEmpty())
        show(m_counts, tr("no outcomes yet"), tr("no outcomes yet"));
    else
        show(m_counts, counts.join(QStringLiteral("&nbsp;&nbsp; ")), spoken.join(QStringLiteral(", ")));
    const auto spread = stats.spread();
    const QString times = spread ? tr("min %1, median %2, 95th percentile %3, max %4 ms")
                                       .arg(ms(spread->min), ms(spread->median), ms(spread->p95), ms(spread->max))
                                 : tr("no times yet");
    show(m_times, times, times);
}
