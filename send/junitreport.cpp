/*
 * Gathers test cases as XML fragments per port and assembles the JUnit document at the end.
 * addCase() and addError() raise a suite's counts and append the fragment to that suite's group in
 * the store; finish() then adds up the counts, writes each suite's opening element with its
 * figures and copies the group's fragments in behind it. A suite must be added before its cases,
 * and finish() comes last. JUnitRunReport fits this to the run's report interface, making one
 * suite per port and turning milliseconds into seconds.
 */
#include "junitreport.h"

#include <QDateTime>

namespace {

constexpr char16_t replacement = 0xFFFD;

// Fixed notation, since a very short time would otherwise come out with an exponent: 0.00001 gives
// 0.000010.
QString seconds(double value)
{
    return QString::number(value, 'f', 6);
}

// Jenkins reads dots in a class name as packages; a port name's dots are no
// such thing.
QString className(const QString &port)
{
    return QString(port).replace(u'.', u'_');
}

}

QString xmlEscaped(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A proper pair is one character beyond U+FFFF and passes whole; a half on its own falls
        // through to the check below and is replaced.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            escaped.append(text[i]);
            escaped.append(text[++i]);
            continue;
        }
        switch (c) {
        case u'&':
            escaped.append(QLatin1String("&amp;"));
            continue;
        case u'<':
            escaped.append(QLatin1String("&lt;"));
            continue;
        case u'>':
            escaped.append(QLatin1String("&gt;"));
            continue;
        case u'"':
            escaped.append(QLatin1String("&quot;"));
            continue;
        // As references, so that an attribute keeps them rather than
        // reading them as spaces.
        case u'\t':
            escaped.append(QLatin1String("&#9;"));
            continue;
        case u'\n':
            escaped.append(QLatin1String("&#10;"));
            continue;
        case u'\r':
            escaped.append(QLatin1String("&#13;"));
            continue;
        default:
            break;
        }
        // Tab, line feed and carriage return are dealt with above, so whatever is still below 0x20
        // here has no place in XML.
        const bool allowed = c >= 0x20 && !QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF;
        escaped.append(allowed ? QChar(c) : QChar(replacement));
    }
    return escaped;
}

bool JUnitReport::open(const QString &path)
{
    if (!m_file.open(path)) {
        m_error = m_file.errorString();
        return false;
    }
    if (!m_cases.open()) {
        m_error = m_cases.errorString();
        return false;
    }
    return true;
}

int JUnitReport::addSuite(const QString &port, qint64 startedMs, const Properties &properties)
{
    Suite suite;
    suite.port = port;
    suite.startedMs = startedMs;
    suite.properties = properties;
    suite.cases = m_cases.addGroup();
    m_suites.push_back(std::move(suite));
    return int(m_suites.size() - 1);
}

bool JUnitReport::write(Suite &suite, const QByteArray &xml)
{
    if (m_cases.append(suite.cases, xml))
        return true;
    m_error = m_cases.errorString();
    return false;
}

bool JUnitReport::addCase(int index, const Case &testCase)
{
    Suite &suite = m_suites[std::size_t(index)];
    ++suite.tests;
    suite.seconds += testCase.seconds;
    // One arg() call fills all the places at once, so a %2 inside a request's name stays text
    // instead of being filled in by a later call.
    QString xml = QStringLiteral("    <testcase classname=\"%1\" name=\"%2\" time=\"%3\"")
                      .arg(xmlEscaped(className(suite.port)), xmlEscaped(testCase.name), seconds(testCase.seconds));
    if (testCase.failure) {
        ++suite.failures;
        xml += QStringLiteral(">\n      <failure message=\"%1\" type=\"%2\">%3</failure>\n    </testcase>\n")
                   .arg(xmlEscaped(*testCase.failure), xmlEscaped(testCase.failureType), xmlEscaped(testCase.output));
    } else {
        xml += QStringLiteral("/>\n");
    }
    return write(suite, xml.toUtf8());
}

bool JUnitReport::addError(int index, const QString &name, const QString &message)
{
    Suite &suite = m_suites[std::size_t(index)];
    ++suite.tests;
    // An error is counted apart from the failures, yet still as a test, and adds no time.
    ++suite.errors;
    const QString xml = QStringLiteral("    <testcase classname=\"%1\" name=\"%2\" time=\"0\">\n"
                                       "      <error message=\"%3\" type=\"port-error\"/>\n    </testcase>\n")
                            .arg(xmlEscaped(className(suite.port)), xmlEscaped(name), xmlEscaped(message));
    return write(suite, xml.toUtf8());
}

bool JUnitReport::finish()
{
    // The root element comes first in the file yet carries the totals, so they are summed before
    // anything is written: suites of 3 and 2 tests give 5.
    qint64 tests = 0, failures = 0, errors = 0;
    double total = 0;
    for (const Suite &suite : m_suites) {
        tests += suite.tests;
        failures += suite.failures;
        errors += suite.errors;
        total += suite.seconds;
    }
    const auto put = [this](const QByteArray &bytes) { return m_file.write(bytes); };
    bool ok = put(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<testsuites name=\"q7265-send\" tests=\"%1\" failures=\"%2\" errors=\"%3\" time=\"%4\">\n")
                      .arg(tests)
                      .arg(failures)
                      .arg(errors)
                      .arg(seconds(total))
                      .toUtf8());
    for (Suite &suite : m_suites) {
        const QString timestamp =
            QDateTime::fromMSecsSinceEpoch(suite.startedMs, Qt::UTC).toString(Qt::ISODate);
        QString open =
            QStringLiteral("  <testsuite name=\"%1\" tests=\"%2\" failures=\"%3\" errors=\"%4\" time=\"%5\" timestamp=\"%6\">\n")
                .arg(xmlEscaped(suite.port), QString::number(suite.tests), QString::number(suite.failures),
                     QString::number(suite.errors), seconds(suite.seconds), timestamp);
        if (!suite.properties.empty()) {
            open += QStringLiteral("    <properties>\n");
            for (const auto &[name, value] : suite.properties)
                open += QStringLiteral("      <property name=\"%1\" value=\"%2\"/>\n").arg(xmlEscaped(name), xmlEscaped(value));
            open += QStringLiteral("    </properties>\n");
        }
        // After one failed step the rest are skipped, commit() included, so a partly written
        // report is never committed.
        ok = ok && put(open.toUtf8());
        ok = ok && m_cases.readBack(suite.cases, put);
        ok = ok && put("  </testsuite>\n");
    }
    ok = ok && put("</testsuites>\n") && m_file.commit();
    // readBack() can fail on either file, reading the store or writing through put, so the report
    // file's error is taken if there is one and the store's otherwise.
    if (!ok)
        m_error = m_file.errorString().isEmpty() ? m_cases.errorString() : m_file.errorString();
    return ok;
}

bool JUnitRunReport::open(const QString &path, const ReportContext &context)
{
    if (!m_report.open(path))
        return false;
    m_roundsNamed = context.roundsNamed;
    const qint64 started = QDateTime::fromString(context.identity.started, Qt::ISODateWithMs).toMSecsSinceEpoch();
    // Added in the order of the ports, so that the index addSuite() gives out equals the port's
    // place in the run and addCase() can pass its suite number straight on.
    for (qsizetype i = 0; i < context.ports.size(); ++i)
        m_report.addSuite(context.ports[i], started, context.identity.properties(context.units.value(i)));
    return true;
}

bool JUnitRunReport::addCase(int suite, const ReportCase &testCase)
{
    JUnitReport::Case junit;
    junit.name = testCase.name(m_roundsNamed);
    junit.seconds = testCase.ms / 1000;
    // Kind and outcome are handed over only with a failure; a passing case becomes a bare element
    // with its name and time.
    if (testCase.failure) {
        junit.failure = testCase.failure;
        junit.failureType = testCase.kind;
        junit.output = testCase.outcome;
    }
    return m_report.addCase(suite, junit);
}

bool JUnitRunReport::addError(int suite, const QString &name, const QString &message)
{
    return m_report.addError(suite, name, message);
}

bool JUnitRunReport::finish(int)
{
    return m_report.finish();
}
