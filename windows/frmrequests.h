#pragma once

#include "savedrequests.h"

#include <QDialog>
#include <QFileSystemWatcher>

#include <functional>
#include <optional>

class Announcer;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The requests at hand: the recent ones (the request history, newest
// first) and the saved ones, each under a name with an optional note and
// expected replies. A click selects; a double-click or Enter puts that
// request into the main window's request field, and Send sends it too.
// Saved requests live in a script file that q7265-send runs as it is: the
// fields below the list change nothing until Apply, which writes the file
// at once. A file the window could not read is never written over, and a
// file changed on disk meanwhile is read again, or kept as a copy when the
// window has changes of its own.
class FrmRequests : public QDialog
{
    Q_OBJECT

public:
    // `currentRequest` gives the main window's request, for New.
    FrmRequests(const QString &path, std::function<QString()> currentRequest);

    // The most a saved set's file may hold to be read.
    static constexpr qint64 largestFile = 1024 * 1024;

    void showRecent(const QStringList &newestFirst);

    QString path() const { return m_path; }
    const QList<SavedRequest> &saved() const { return m_set.entries; }

    // The set in `path` from now on; false with the reason on the window
    // when it cannot be read, and the set shown stays as it was.
    bool openFile(const QString &path);
    // The set written to `path`, which is its file from now on.
    bool saveFile(const QString &path);

signals:
    // `expected` holds the saved request's expectations; empty for none;
    // `name` is the saved request's, empty for a recent one.
    void recalled(const QString &request, const QStringList &expected, const QString &name);
    // After recalled(), for Send: the request is to go out now.
    void sendRequested();
    // Its file changed: the main window remembers it for the next run.
    void fileChanged(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Fields {
        QString name;
        QString request;
        QString note;
        QStringList expected;
        bool operator==(const Fields &) const = default;
    };
    enum class Written { Yes, AfterKeepingTheOther, No };

    void showStatus(const QString &text);
    void refill(int selectRow);
    void selectionChanged();
    void loadEditor(std::optional<int> target);
    Fields editorFields() const;
    Fields targetFields() const;
    bool isEdited() const;
    void updateButtons();
    void newEntry();
    void apply();
    void revert();
    void recallSelected(bool andSend);
    void remove();
    void move(int by);
    Written write();
    void checkDisk();
    void watch();
    void showFileName();
    void chooseOpen();
    void chooseSaveAs();
    int selectedRow() const;

    QString m_path;
    SavedSet m_set;
    // What the file held when last read or written (none: no file), to
    // tell a change made elsewhere from the window's own.
    std::optional<QByteArray> m_onDisk;
    // Why the file is not written to: it was there and could not be read.
    QString m_notRead;
    // The entry the fields edit; none for a new one.
    std::optional<int> m_target;
    QString m_duplicateWarned;  // a name already warned of, taken at the next Apply
    std::function<QString()> m_currentRequest;
    QFileSystemWatcher m_watcher;
    QListWidget *m_recent;
    QListWidget *m_list;
    QLabel *m_editing;
    QLineEdit *m_name;
    QLineEdit *m_request;
    QLineEdit *m_note;
    QLineEdit *m_expected;
    QPushButton *m_apply;
    QPushButton *m_revert;
    QPushButton *m_send;
    QPushButton *m_delete;
    QPushButton *m_up;
    QPushButton *m_down;
    QLabel *m_file;
    QLabel *m_status;
    Announcer *m_announcer;
};
