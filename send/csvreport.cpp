/*
 * Turns each exchange into a CSV row and writes it at once, keeping none back. Once open() has
 * stored the context and written the header, addCase() and addError() each build twelve fields,
 * append the nine from runFields() and hand them to row(), which quotes, joins and writes them.
 * The suite number picks the port and unit from the context. Fields are matched to columns by
 * position alone, so the header and these builders have to change together.
 */
#include "csvreport.h"

namespace {

const QStringList header{
    QStringLiteral("time"),     QStringLiteral("port"),          QStringLiteral("unit"),
    QStringLiteral("line"),     QStringLiteral("round"),         QStringLiteral("request"),
    QStringLiteral("ms"),       QStringLiteral("kind"),          QStringLiteral("outcome"),
    QStringLiteral("verdict"),  QStringLiteral("failure"),       QStringLiteral("measurements"),
    QStringLiteral("run"),      QStringLiteral("run_started"),   QStringLiteral("station"),
    QStringLiteral("operator"), QStringLiteral("lot"),           QStringLiteral("slot"),
    QStringLiteral("version"),  QStringLiteral("script"),        QStringLiteral("script_sha256"),
};

// The run's columns, the same on every row, last so that a row reads from
// the exchange outwards.
QStringList runFields(const RunIdentity &who)
{
    // A slot of 0 is written as 0; only an unset one leaves the field empty.
    return {who.runId,        who.started, who.station,    who.operatorName, who.lot,
            who.slot ? QString::number(*who.slot) : QString(), who.version, who.scriptPath, who.scriptSha256};
}

// "rssi=-61 dBm pass; temp=40.5 C marginal": every value of the row in one
// field, so that the columns stay the same whatever the script measures.
QString measurementsText(const std::vector<MeasuredValue> &values)
{
    QStringList parts;
    for (const MeasuredValue &value : values) {
        // Twelve significant digits leave 40.5 as it is, where a fixed count of decimals would pad
        // it; a missing value reads "none".
        QString part = value.name + u'=' + (value.value ? QString::number(*value.value, 'g', 12) : QStringLiteral("none"));
        if (!value.unit.isEmpty())
            part += u' ' + value.unit;
        parts.append(part + u' ' + value.verdict);
    }
    return parts.join(QStringLiteral("; "));
}

}

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    // The inner quotes are doubled before the outer ones go on: a"b becomes "a""b", and 3,5
    // becomes "3,5".
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool CsvReport::open(const QString &path, const ReportContext &context)
{
    m_context = context;
    return m_file.open(path) && row(header);
}

bool CsvReport::row(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted.append(csvField(field));
    return m_file.write((quoted.join(u',') + QStringLiteral("\r\n")).toUtf8());
}

bool CsvReport::addCase(int suite, const ReportCase &testCase)
{
    return row(QStringList{testCase.time, m_context.ports.value(suite), m_context.units.value(suite),
                           QString::number(testCase.line), QString::number(testCase.round), testCase.request,
                           QString::number(testCase.ms, 'f', 3), testCase.kind, testCase.outcome, testCase.verdict,
                           testCase.failure.value_or(QString()), measurementsText(testCase.measurements)}
               + runFields(m_context.identity));
}

bool CsvReport::addError(int suite, const QString &, const QString &message)
{
    // No exchange took place, so line, round, request and ms stay empty and the run's start stands
    // in for the time; the message fills both outcome and failure.
    return row(QStringList{m_context.identity.started, m_context.ports.value(suite), m_context.units.value(suite),
                           QString(), QString(), QString(), QString(), QStringLiteral("port-error"), message,
                           QStringLiteral("fail"), message, QString()}
               + runFields(m_context.identity));
}

bool CsvReport::finish(int)
{
    return m_file.commit();
}
