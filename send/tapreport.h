#pragma once

#include "reportfile.h"
#include "runreport.h"

// --report tap:FILE: TAP version 14, one test point per request and round
// in the order they were decided, a YAML block under each that failed, the
// plan at the end (the count is known only then).
class TapReport : public RunReport
{
public:
    bool open(const QString &path, const ReportContext &context) override;
    bool addCase(int suite, const ReportCase &testCase) override;
    bool addError(int suite, const QString &name, const QString &message) override;
    bool finish(int exitStatus) override;
    QString errorString() const override { return m_file.errorString(); }

private:
    bool point(bool ok, const QString &description, const QStringList &yaml);

    ReportFile m_file;
    ReportContext m_context;
    qint64 m_points = 0;
};
