/*
 * Turns FORMAT:FILE texts into open report writers and hands each result to them in the order they
 * were asked for. read() checks and splits the text, open() makes and opens a writer for each,
 * addCase() and addError() pass results on, and finish() ends them. Adding stops at the first
 * report that refuses, so the ones after it do not get that result.
 */
#include "reportset.h"

#include "csvreport.h"
#include "junitreport.h"
#include "ocpreport.h"
#include "tapreport.h"

namespace {

// The last return takes whatever is not matched above, so a format added to formats() but not here
// would come out as OCP.
std::unique_ptr<RunReport> reportIn(const QString &format)
{
    if (format == u"junit")
        return std::make_unique<JUnitRunReport>();
    if (format == u"tap")
        return std::make_unique<TapReport>();
    if (format == u"csv")
        return std::make_unique<CsvReport>();
    return std::make_unique<OcpReport>();
}

// As the messages name a report: "the JUnit report", "the TAP report".
QString titleOf(const QString &format)
{
    return format == u"junit" ? QStringLiteral("JUnit") : format.toUpper();
}

}

QString ReportCase::name(bool roundsNamed) const
{
    QString text = QStringLiteral("line %1: %2").arg(line).arg(request);
    if (roundsNamed)
        text += QStringLiteral(", round %1").arg(round);
    return text;
}

QStringList ReportSet::formats()
{
    return {QStringLiteral("junit"), QStringLiteral("tap"), QStringLiteral("csv"), QStringLiteral("ocp")};
}

std::optional<ReportSet::Wanted> ReportSet::read(const QString &text, QString &error)
{
    // The first colon splits, so the path may hold more of them: "CSV:C:/a.csv" gives csv and
    // C:/a.csv. Without a colon left(-1) is the whole text, and the colon < 0 test refuses even a
    // bare "csv".
    const qsizetype colon = text.indexOf(u':');
    const QString format = text.left(colon).toLower();
    if (colon < 0 || !formats().contains(format)) {
        error = QStringLiteral("%1: FORMAT:FILE was expected, FORMAT one of %2").arg(text, formats().join(QStringLiteral(", ")));
        return std::nullopt;
    }
    if (colon + 1 >= text.size()) {
        error = QStringLiteral("%1: no file after the format").arg(text);
        return std::nullopt;
    }
    return Wanted{format, text.sliced(colon + 1)};
}

std::optional<QString> ReportSet::open(const std::vector<Wanted> &wanted, const ReportContext &context)
{
    for (const Wanted &one : wanted) {
        Open report{one, reportIn(one.format)};
        if (!report.report->open(one.path, context))
            return QStringLiteral("cannot write the %1 report %2: %3")
                .arg(titleOf(one.format), one.path, report.report->errorString());
        // Kept only once it is open, so a report that could not be opened gets no cases; those
        // opened before it stay in the set.
        m_reports.push_back(std::move(report));
    }
    return std::nullopt;
}

bool ReportSet::failed(const Open &report, const QString &reason)
{
    m_failure = QStringLiteral("cannot write the %1 report %2: %3").arg(titleOf(report.wanted.format), report.wanted.path, reason);
    return false;
}

bool ReportSet::addCase(int suite, const ReportCase &testCase)
{
    for (const Open &report : m_reports) {
        if (!report.report->addCase(suite, testCase))
            return failed(report, report.report->errorString());
    }
    return true;
}

bool ReportSet::addError(int suite, const QString &name, const QString &message)
{
    for (const Open &report : m_reports) {
        if (!report.report->addError(suite, name, message))
            return failed(report, report.report->errorString());
    }
    return true;
}

bool ReportSet::finish(int exitStatus)
{
    bool ok = true;
    // Each is finished, whatever became of the one before.
    for (const Open &report : m_reports) {
        // The call stands before ok so that it is made even after a failure; ok then keeps the
        // first failure's message.
        if (!report.report->finish(exitStatus) && ok)
            ok = failed(report, report.report->errorString());
    }
    return ok;
}
