#pragma once

#include "casestore.h"
#include "reportfile.h"
#include "runreport.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <optional>
#include <vector>

// --junit FILE: the run as JUnit XML, the form CI systems read. One
// testsuite per port, one testcase per request and round. The cases wait in
// one temporary file until the end, when the counts each testsuite element
// opens with are known, so memory stays flat however long the run.
class JUnitReport
{
public:
    struct Case {
        QString name;                    // "line 3: 0800030140", with the round when there are several
        double seconds = 0;
        std::optional<QString> failure;  // the failed expectation and the outcome
        QString failureType;             // the outcome's kind
        QString output;                  // the outcome line, for the failure's text
    };
    using Properties = std::vector<std::pair<QString, QString>>;

    // Takes the file and the room for the cases now, so that a report that
    // cannot be written is found before anything is sent; the file itself
    // is replaced only by finish().
    bool open(const QString &path);
    QString errorString() const { return m_error; }

    // A testsuite for the port, with the properties it carries (the run's
    // and the unit's); cases go to it by the index returned.
    int addSuite(const QString &port, qint64 startedMs, const Properties &properties = {});
    bool addCase(int suite, const Case &testCase);
    // A port that never opened: one case in error.
    bool addError(int suite, const QString &name, const QString &message);

    // Writes the whole report; false with errorString() when it fails.
    bool finish();

private:
    struct Suite {
        QString port;
        qint64 startedMs = 0;
        qint64 tests = 0;
        qint64 failures = 0;
        qint64 errors = 0;
        double seconds = 0;
        Properties properties;
        int cases = -1;
    };

    bool write(Suite &suite, const QByteArray &xml);

    ReportFile m_file;
    CaseStore m_cases;
    std::vector<Suite> m_suites;
    QString m_error;
};

// The JUnit report as one of the run's reports: a testsuite per port of
// the run, with the run's and the unit's properties.
class JUnitRunReport : public RunReport
{
public:
    bool open(const QString &path, const ReportContext &context) override;
    bool addCase(int suite, const ReportCase &testCase) override;
    bool addError(int suite, const QString &name, const QString &message) override;
    bool finish(int exitStatus) override;
    QString errorString() const override { return m_report.errorString(); }

private:
    JUnitReport m_report;
    bool m_roundsNamed = false;
};

// Text made safe for XML 1.0 in an attribute value or element content: the
// markup characters as references, and every character XML may not hold
// (most control characters, a lone surrogate) as U+FFFD, so that a request
// of any text still gives a report that parses.
QString xmlEscaped(QStringView text);
