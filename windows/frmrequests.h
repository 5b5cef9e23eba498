#pragma once

#include "savedrequests.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The requests at hand: the recent ones (the request history, newest
// first) and the saved ones, each under a name with an optional note and
// expected reply. A click or Enter on either list puts that request into
// the main window's request field. Saved requests live in a script file
// that q7265-send runs as it is; every change is written to it at once.
class FrmRequests : public QDialog
{
    Q_OBJECT

public:
    // `currentRequest` gives the main window's request, for Save.
    FrmRequests(const QString &path, std::function<QString()> currentRequest);

    void showRecent(const QStringList &newestFirst);

    QString path() const { return m_path; }
    const QList<SavedRequest> &saved() const { return m_saved; }

    // The set in `path` from now on; false with the reason on the window
    // when it cannot be read, and the set shown stays as it was.
    bool openFile(const QString &path);
    // The set written to `path`, which is its file from now on.
    bool saveFile(const QString &path);

    // The main window's request kept under `name`.
    void saveCurrent(const QString &name);

signals:
    // `expected` is the saved request's expected reply; empty for none.
    void recalled(const QString &request, const QString &expected);
    // Its file changed: the main window remembers it for the next run.
    void fileChanged(const QString &path);

private:
    void refill(int selectRow);
    void showSelected();
    void editSelected();
    void remove();
    void move(int by);
    bool write();
    void chooseOpen();
    void chooseSaveAs();
    int selectedRow() const;

    QString m_path;
    QList<SavedRequest> m_saved;
    std::function<QString()> m_currentRequest;
    QListWidget *m_recent;
    QListWidget *m_list;
    QLineEdit *m_name;
    QLineEdit *m_note;
    QLineEdit *m_expected;
    QPushButton *m_delete;
    QPushButton *m_up;
    QPushButton *m_down;
    QLabel *m_file;
    QLabel *m_status;
};
