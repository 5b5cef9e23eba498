/*
 * Writes a run's results as TAP text, line by line as they are decided. After open() has put down
 * the version line and a comment naming the run, addCase() and addError() each build a description
 * and YAML lines and hand them to point(), which numbers and writes them. The running count it
 * keeps becomes the plan in finish(), so finish() has to come last. Free text goes through
 * described() on a TAP line and through scalar() inside YAML.
 */
#include "tapreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// A description ends at a line's end, and an unescaped # would start a
// directive (SKIP, TODO).
QString described(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        // The backslash is escaped too, so that one already in the text is not read as an escape:
        // a#1 becomes a\#1, and a\b becomes a\\b.
        if (c == u'\\' || c == u'#')
            escaped += u'\\';
        escaped += c.unicode() < 0x20 ? QChar(u' ') : c;
    }
    return escaped;
}

// A YAML scalar that reads back as the text, whatever it holds: a JSON
// string is a YAML double-quoted one.
QString scalar(const QString &text)
{
    // QJsonDocument takes an array, not a bare string, at its top; the brackets are cut off again.
    // For a"b the array is 8 bytes, ["a\"b"], and the middle 6 are the quoted string.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}

bool TapReport::open(const QString &path, const ReportContext &context)
{
    m_context = context;
    if (!m_file.open(path))
        return false;
    const RunIdentity &who = context.identity;
    return m_file.write("TAP version 14\n") && m_file.write(("# " + described(who.summaryLine()) + '\n').toUtf8());
}

bool TapReport::point(bool ok, const QString &description, const QStringList &yaml)
{
    // Counted before it is written, so numbers start at 1 and the last one equals the plan.
    ++m_points;
    // The description is filled in last, so a %1 within it is not taken for a placeholder.
    QString text = QStringLiteral("%1 %2 - %3\n").arg(ok ? QStringLiteral("ok") : QStringLiteral("not ok")).arg(m_points).arg(described(description));
    if (!yaml.isEmpty())
        text += QStringLiteral("  ---\n") + yaml.join(QString()) + QStringLiteral("  ...\n");
    return m_file.write(text.toUtf8());
}

bool TapReport::addCase(int suite, const ReportCase &testCase)
{
    const QString port = m_context.ports.value(suite);
    const QString unit = m_context.units.value(suite);
    const QString name = port + u' ' + testCase.name(m_context.roundsNamed);
    QStringList values;
    if (!testCase.measurements.empty())
        values.append(QStringLiteral("  measurements:\n"));
    for (const MeasuredValue &value : testCase.measurements) {
        values.append(QStringLiteral("    %1: {value: %2, unit: %3, low: %4, high: %5, verdict: %6}\n")
                          .arg(scalar(value.name),
                               value.value ? QString::number(*value.value, 'g', 12) : QStringLiteral("null"),
                               scalar(value.unit), QString::number(value.low, 'g', 12),
                               QString::number(value.high, 'g', 12), value.verdict));
    }
    // A marginal pass says which value came near its limits.
    if (!testCase.failure && testCase.verdict == u"marginal")
        return point(true, name, QStringList{QStringLiteral("  message: \"marginal\"\n"), QStringLiteral("  severity: marginal\n")} + values);
    // Any other pass is the bare test point; its measurements are left out.
    if (!testCase.failure)
        return point(true, name, {});
    // From here on the failure is set, so it can be dereferenced.
    QStringList yaml{
        QStringLiteral("  message: %1\n").arg(scalar(*testCase.failure)),
        QStringLiteral("  severity: fail\n"),
        QStringLiteral("  at:\n"),
        QStringLiteral("    port: %1\n").arg(scalar(port)),
        QStringLiteral("    line: %1\n").arg(testCase.line),
        QStringLiteral("    round: %1\n").arg(testCase.round),
        QStringLiteral("  data:\n"),
        QStringLiteral("    unit: %1\n").arg(unit.isEmpty() ? QStringLiteral("null") : scalar(unit)),
        QStringLiteral("    request: %1\n").arg(scalar(testCase.request)),
        QStringLiteral("    kind: %1\n").arg(scalar(testCase.kind)),
        QStringLiteral("    outcome: %1\n").arg(scalar(testCase.outcome)),
        QStringLiteral("    ms: %1\n").arg(testCase.ms, 0, 'f', 3),
        QStringLiteral("    time: %1\n").arg(scalar(testCase.time)),
    };
    return point(false, name, yaml + values);
}

bool TapReport::addError(int suite, const QString &name, const QString &message)
{
    return point(false, name, {QStringLiteral("  message: %1\n").arg(scalar(message)), QStringLiteral("  severity: error\n"),
                               QStringLiteral("  at:\n"),
                               QStringLiteral("    port: %1\n").arg(scalar(m_context.ports.value(suite)))});
}

// After three points the plan reads 1..3. The file is committed only once the plan is written, and
// the exit status does not appear in the report.
bool TapReport::finish(int)
{
    return m_file.write(QStringLiteral("1..%1\n").arg(m_points).toUtf8()) && m_file.commit();
}
