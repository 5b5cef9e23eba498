#include "csvreport.h"

namespace {

const QStringList header{
    QStringLiteral("time"),    QStringLiteral("run"),     QStringLiteral("station"), QStringLiteral("port"),
    QStringLiteral("unit"),    QStringLiteral("line"),    QStringLiteral("round"),   QStringLiteral("request"),
    QStringLiteral("ms"),      QStringLiteral("kind"),    QStringLiteral("outcome"), QStringLiteral("verdict"),
    QStringLiteral("failure"), QStringLiteral("measurements"),
};

// "rssi=-61 dBm pass; temp=40.5 C marginal": every value of the row in one
// field, so that the columns stay the same whatever the script measures.
QString measurementsText(const std::vector<MeasuredValue> &values)
{
    QStringList parts;
    for (const MeasuredValue &value : values) {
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
    return row({testCase.time, m_context.identity.runId, m_context.identity.station, m_context.ports.value(suite),
                m_context.units.value(suite), QString::number(testCase.line), QString::number(testCase.round),
                testCase.request, QString::number(testCase.ms, 'f', 3), testCase.kind, testCase.outcome,
                testCase.verdict, testCase.failure.value_or(QString()), measurementsText(testCase.measurements)});
}

bool CsvReport::addError(int suite, const QString &, const QString &message)
{
    return row({m_context.identity.started, m_context.identity.runId, m_context.identity.station,
                m_context.ports.value(suite), m_context.units.value(suite), QString(), QString(), QString(), QString(),
                QStringLiteral("port-error"), message, QStringLiteral("fail"), message, QString()});
}

bool CsvReport::finish(int)
{
    return m_file.commit();
}
