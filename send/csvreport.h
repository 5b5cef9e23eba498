#pragma once

#include "reportfile.h"
#include "runreport.h"

// --report csv:FILE: one row per exchange as RFC 4180 has it (a header
// row, CR LF line ends, a field that holds a comma, a quote or a line end
// in quotes, quotes doubled), for a spreadsheet or a database import; each
// row carries the run's who and where too, so that rows stand alone.
class CsvReport : public RunReport
{
public:
    bool open(const QString &path, const ReportContext &context) override;
    bool addCase(int suite, const ReportCase &testCase) override;
    bool addError(int suite, const QString &name, const QString &message) override;
    bool finish(int exitStatus) override;
    QString errorString() const override { return m_file.errorString(); }

private:
    bool row(const QStringList &fields);

    ReportFile m_file;
    ReportContext m_context;
};

// A field as RFC 4180 writes it.
QString csvField(const QString &text);
