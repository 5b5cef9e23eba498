#pragma once

#include "reportfile.h"
#include "runreport.h"

#include <QJsonObject>

// --report ocp:FILE: the run in the Open Compute diagnostic output form,
// line-delimited JSON: the schema version, the run's start with the unit's
// information, one test step per request and round (its start, the
// exchange time and each value measured, a diagnosis, its end), the run's
// end with its status and result. A stream without the end line was cut.
class OcpReport : public RunReport
{
public:
    bool open(const QString &path, const ReportContext &context) override;
    bool addCase(int suite, const ReportCase &testCase) override;
    bool addError(int suite, const QString &name, const QString &message) override;
    bool finish(int exitStatus) override;
    QString errorString() const override { return m_file.errorString(); }

private:
    bool artifact(const QString &kind, const QJsonObject &content, const QString &time = {});
    bool step(const QString &name, const QString &time, const std::vector<QJsonObject> &artifacts, const QString &status);

    ReportFile m_file;
    ReportContext m_context;
    qint64 m_sequence = 0;
    qint64 m_steps = 0;
};
