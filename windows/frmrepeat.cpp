/*
 * Repeats the main window's request and reports how the run goes. Start copies the request, its
 * name and its expectations through m_current into a plan for m_run, which then drives the window
 * by two signals. exchangeDone reaches take(), which adds a bar to the chart and arms a timer;
 * stateChanged reaches showState(), which sets the buttons and the state line. The timer leads to
 * showFigures(), which reads the whole tally afresh, so the labels may trail the chart by a
 * quarter of a second.
 */
#include "frmrepeat.h"

#include "announcer.h"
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

// Two decimals below 10 and one from there on: 3.456 gives "3.46", 12.34 gives "12.3".
QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

QString exchanges(qsizetype n)
{
    return n == 1 ? FrmRepeat::tr("1 exchange") : FrmRepeat::tr("%1 exchanges").arg(n);
}

// "1 timeout", "20 status replies": words for the kind, never a code.
QString outcomesOfKind(ExchangeOutcome::Kind kind, qsizetype n)
{
    using Kind = ExchangeOutcome::Kind;
    const bool one = n == 1;
    QString words;
    // There is no default: a kind without a case would leave words empty and come out as a bare
    // number. "refused" and "cancelled" serve for one and for many alike.
    switch (kind) {
    case Kind::Reply:
        words = one ? FrmRepeat::tr("status-00 reply") : FrmRepeat::tr("status-00 replies");
        break;
    case Kind::Status:
        words = one ? FrmRepeat::tr("status reply") : FrmRepeat::tr("status replies");
        break;
    case Kind::BadChecksum:
        words = one ? FrmRepeat::tr("bad checksum") : FrmRepeat::tr("bad checksums");
        break;
    case Kind::BadDevice:
        words = one ? FrmRepeat::tr("wrong device") : FrmRepeat::tr("wrong devices");
        break;
    case Kind::Timeout:
        words = one ? FrmRepeat::tr("timeout") : FrmRepeat::tr("timeouts");
        break;
    case Kind::Refused:
        words = FrmRepeat::tr("refused");
        break;
    case Kind::PortError:
        words = one ? FrmRepeat::tr("port error") : FrmRepeat::tr("port errors");
        break;
    case Kind::Cancelled:
        words = FrmRepeat::tr("cancelled");
        break;
    }
    return QStringLiteral("%1 %2").arg(n).arg(words);
}

}

FrmRepeat::FrmRepeat(ReaderExchange &exchange, std::function<Repeated()> current)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_run(exchange), m_current(std::move(current))
{
    setObjectName(QStringLiteral("frmRepeat"));
    setWindowTitle(tr("  Q7265 Repeat"));
    setModal(false);

    m_count = new QSpinBox;
    m_count->setObjectName(QStringLiteral("spnCount"));
    // 0 has to be the minimum: a spin box shows its special text in place of its lowest value, so
    // 0 reads "until stopped".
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
    m_stopOnFailure->setAccessibleDescription(
        tr("End the run at the first exchange that fails: not what the saved request expects, or not a status-00 reply"));

    m_start = new QPushButton(tr("&Start"));
    m_start->setObjectName(QStringLiteral("cmdStart"));
    m_start->setAccessibleDescription(tr("Start sending the main window's request again and again"));
    m_stop = new QPushButton(tr("S&top"));
    m_stop->setObjectName(QStringLiteral("cmdStop"));
    m_stop->setAccessibleDescription(tr("End the run now; a waiting exchange is cancelled"));
    m_resume = new QPushButton(tr("&Resume"));
    m_resume->setObjectName(QStringLiteral("cmdResume"));
    m_resume->setAccessibleDescription(tr("Go on with a run paused while the reader was lost, trying the port now"));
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
    // showFigures() puts coloured HTML squares here, so the words beside them have to be escaped.
    m_counts->setTextFormat(Qt::RichText);
    m_times = figure("lblTimes", tr("Exchange times"));
    m_state = figure("lblRunState", tr("Run state"));
    m_state->setWordWrap(true);
    m_announcer = new Announcer(this);
    m_chart = new ExchangeChart;
    m_chart->setObjectName(QStringLiteral("chart"));
    m_chart->setAccessibleName(tr("Exchange time chart"));
    m_chart->setAccessibleDescription(
        tr("One bar an exchange, as tall as it took, coloured and patterned by its outcome, a mark under those that failed; "
           "the whole run from left to right"));

    auto *form = new QFormLayout;
    form->addRow(tr("&Count"), m_count);
    form->addRow(tr("&Interval"), m_interval);
    form->addRow(QString(), m_stopOnFailure);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_resume);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(m_request);
    layout->addWidget(m_state);
    layout->addWidget(m_done);
    layout->addWidget(m_counts);
    layout->addWidget(m_times);
    layout->addWidget(m_chart, 1);

    connect(m_start, &QPushButton::clicked, this, &FrmRepeat::startRun);
    // Stop and Resume go straight to the run; the window changes when the run answers with
    // stateChanged, not on the click.
    connect(m_stop, &QPushButton::clicked, &m_run, &RepeatRun::stop);
    connect(m_resume, &QPushButton::clicked, &m_run, &RepeatRun::resume);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(&m_run, &RepeatRun::exchangeDone, this, &FrmRepeat::take);
    connect(&m_run, &RepeatRun::stateChanged, this, &FrmRepeat::showState);
    // Single shot, and started by take() when it is not already waiting: a run of 5 ms exchanges
    // redraws the labels about four times a second instead of 200.
    m_figures.setSingleShot(true);
    m_figures.setInterval(250ms);
    connect(&m_figures, &QTimer::timeout, this, &FrmRepeat::showFigures);

    // Comes after the widgets and the announcer exist, since showState() uses them. It also
    // reaches m_current through showRequest(), so that function has to be callable before the
    // constructor returns.
    showState(RepeatRun::State::Idle);
    showRequest();
    resize(420, 420);
}

void FrmRepeat::startRun()
{
    // Taken once, here: what the operator types in the main window during the run does not reach
    // the plan.
    const Repeated current = m_current();
    RepeatRun::Plan plan;
    plan.request = current.request;
    plan.name = current.name;
    plan.expected = current.expected;
    plan.count = m_count->value();
    plan.interval = std::chrono::milliseconds(m_interval->value());
    plan.stopOnFailure = m_stopOnFailure->isChecked();
    // Cleared before start(), so that no bar of the new run can be wiped with the old ones.
    m_chart->clear();
    m_run.start(plan);
    showFigures();
}

void FrmRepeat::showRequest()
{
    // While a run goes on the label keeps the request the run was started with.
    if (m_run.isRunning())
        return;
    const Repeated current = m_current();
    QString text = tr("Request %1").arg(current.request.isEmpty() ? tr("(empty)") : current.request);
    // A name equal to the request would say it twice. With request 01 09, name Poll and no
    // expectations the line reads "Request 01 09 (Poll), passing by a status-00 reply".
    if (!current.name.isEmpty() && current.name != current.request)
        text += tr(" (%1)").arg(current.name);
    text += current.expected.isEmpty() ? tr(", passing by a status-00 reply")
                                       : tr(", expecting %1").arg(current.expected.join(QStringLiteral("; ")));
    m_request->setText(text);
    m_request->setAccessibleDescription(text);
}

void FrmRepeat::showEvent(QShowEvent *event)
{
    showRequest();
    QDialog::showEvent(event);
}

void FrmRepeat::closeEvent(QCloseEvent *event)
{
    // Stopped before the base class closes the window, so that the run does not go on sending with
    // no Stop button in sight.
    m_run.stop();
    QDialog::closeEvent(event);
}

void FrmRepeat::take(const ExchangeRecord &record, bool passed)
{
    m_chart->add(record, passed);
    // A timer already waiting is left alone: restarting it at each exchange would put the figures
    // off for as long as exchanges come faster than 250 ms.
    if (!m_figures.isActive())
        m_figures.start();
}

// Paused counts as running here: Stop stays enabled, and the count, the interval and the check box
// stay locked, since the run goes on with the plan it began with.
void FrmRepeat::showState(RepeatRun::State state)
{
    using State = RepeatRun::State;
    const bool running = state != State::Idle;
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_resume->setEnabled(state == State::Paused);
    m_count->setEnabled(!running);
    m_interval->setEnabled(!running);
    m_stopOnFailure->setEnabled(!running);
    // take() may have left the timer waiting; the last exchanges are shown at once rather than up
    // to 250 ms after the end.
    if (!running) {
        m_figures.stop();
        showFigures();
    }

    const auto &last = m_run.last();
    const qint64 number = m_run.tally().requests;
    const QString outcome = last ? last->outcome.text.trimmed() : QString();
    QString text;
    switch (state) {
    case State::Idle:
        // Ending::None leaves the text empty, so a window that has run nothing shows and says
        // nothing.
        switch (m_run.ending()) {
        case RepeatRun::Ending::None:
            break;
        case RepeatRun::Ending::Done:
            text = tr("Done.");
            break;
        case RepeatRun::Ending::Stopped:
            text = tr("Stopped after exchange %1.").arg(number);
            break;
        case RepeatRun::Ending::Failed:
            // The wording follows the plan: with expectations the reply missed them, without any
            // it was not a status-00 reply. Outcome and expectations go into one arg() call, so a
            // percent sign in the outcome is not taken for a place marker.
            text = m_run.plan().expected.isEmpty()
                       ? tr("Stopped at the first failure, exchange %1: %2, not a status-00 reply.").arg(number).arg(outcome)
                       : tr("Stopped at the first failure, exchange %1: %2, not as expected (%3).")
                             .arg(number)
                             .arg(outcome, m_run.plan().expected.join(QStringLiteral("; ")));
            break;
        }
        // showRequest() did nothing during the run, so a request changed meanwhile appears now.
        showRequest();
        break;
    case State::Running:
        text = tr("Running.");
        break;
    case State::Paused:
        text = tr("Reader lost, waiting… (exchange %1: %2). The run goes on when the port is open again; Resume tries now, Stop ends it.")
                   .arg(number)
                   .arg(outcome);
        break;
    }
    m_state->setText(text);
    m_state->setAccessibleDescription(text);
    // A run that pauses or ends is said, wherever the focus is.
    if (state != State::Running && !text.isEmpty())
        m_announcer->say(text);
}

void FrmRepeat::showFigures()
{
    // Each label's accessible name says what it is; what it shows goes to
    // a screen reader as its description.
    const auto show = [](QLabel *label, const QString &text, const QString &spoken) {
        label->setText(text);
        label->setAccessibleDescription(spoken);
    };
    const RunTally &tally = m_run.tally();
    // The box is locked while a run goes on, so it still holds the count read at Start. With 100
    // planned and 37 made the line reads "37 of 100 exchanges done"; for an endless or ended run
    // it is "37 exchanges done".
    const int planned = m_count->value();
    // "1 exchange", "2 exchanges"; and how many failed, once any did.
    QString done = planned > 0 && m_run.isRunning() ? tr("%1 of %2 done").arg(tally.requests).arg(exchanges(planned))
                                                    : tr("%1 done").arg(exchanges(tally.requests));
    if (m_run.failures() > 0)
        done += tr(", %1 failed").arg(m_run.failures());
    show(m_done, done, done);
    // Two lists kept in step: counts holds HTML for the label, spoken the same words without
    // markup for the screen reader.
    QStringList counts;
    QStringList spoken;
    // Walks the kinds by number and so relies on Cancelled being the last of them: a kind added
    // after it would be missing from the counts. Kinds with no exchange are left out.
    for (int k = 0; k <= int(ExchangeOutcome::Kind::Cancelled); ++k) {
        const auto kind = ExchangeOutcome::Kind(k);
        if (const qint64 n = tally.count(kind)) {
            // The square in the chart's colour for the kind, as a key.
            // The square in the chart's colour for the kind, as a key; the
            // count first, so that "20 status replies" reads as no code.
            counts.append(QStringLiteral("<span style=\"color:%1\">&#9632;</span> %2")
                              .arg(ExchangeChart::colour(kind).name(), outcomesOfKind(kind, n).toHtmlEscaped()));
            spoken.append(outcomesOfKind(kind, n));
        }
    }
    if (counts.isEmpty())
        show(m_counts, tr("no outcomes yet"), tr("no outcomes yet"));
    else
        show(m_counts, counts.join(QStringLiteral("&nbsp;&nbsp; ")), spoken.join(QStringLiteral(", ")));
    const auto spread = tally.spread();
    const QString times = spread ? tr("min %1, median %2, 95th percentile %3, max %4 ms")
                                       .arg(ms(spread->min), ms(spread->median), ms(spread->p95), ms(spread->max))
                                 : tr("no times yet");
    show(m_times, times, times);
}
