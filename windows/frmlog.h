#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmLog;
}
class SessionLog;
struct ExchangeRecord;

// The session log as text, growing as exchanges end; it can be copied and
// saved. Like the About window it has no owner, is not modal, is deleted when
// closed and closes on Enter and Escape. The log it shows must outlive it:
// the main window, which holds the log, closes this window with itself.
class FrmLog : public QDialog
{
    Q_OBJECT

public:
    explicit FrmLog(const SessionLog &log);
    ~FrmLog() override;

    // Writes the log as shown; false with the reason on the window when the
    // file cannot be written.
    bool saveTo(const QString &path);

private:
    void add(const ExchangeRecord &record);
    void addMark(const QString &text);
    void addBlock(const QString &text);
    void copy();
    void chooseFile();

    std::unique_ptr<Ui::frmLog> ui;
    const SessionLog &m_log;
};
