#pragma once

#include <QFile>
#include <QString>
#include <QStringView>
#include <QTemporaryFile>

#include <memory>
#include <optional>
#include <vector>

// --junit FILE: the run as JUnit XML, the form CI systems read. One
// testsuite per port, one testcase per request and round. A port's cases
// wait in a temporary file of their own until the end, when the counts its
// testsuite element opens with are known, so memory stays flat however long
// the run.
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

    // Creates (or empties) the file now, so that one that cannot be written
    // is found before anything is sent.
    bool open(const QString &path);
    QString errorString() const { return m_error; }

    // A testsuite for the port; cases go to it by the index returned.
    int addSuite(const QString &port, qint64 startedMs);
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
        std::unique_ptr<QTemporaryFile> cases;
    };

    bool write(Suite &suite, const QByteArray &xml);

    QFile m_file;
    std::vector<Suite> m_suites;
    QString m_error;
};

// Text made safe for XML 1.0 in an attribute value or element content: the
// markup characters as references, and every character XML may not hold
// (most control characters, a lone surrogate) as U+FFFD, so that a request
// of any text still gives a report that parses.
QString xmlEscaped(QStringView text);
