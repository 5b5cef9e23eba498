#include "frmrequests.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

QPushButton *button(const QString &text, const char *name, const QString &description)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleDescription(description);
    b->setAutoDefault(false);
    return b;
}

QLineEdit *field(const char *name, const QString &accessible)
{
    auto *f = new QLineEdit;
    f->setObjectName(QLatin1String(name));
    f->setAccessibleName(accessible);
    return f;
}

QString shown(const SavedRequest &saved)
{
    return saved.name == saved.request ? saved.request : QStringLiteral("%1  —  %2").arg(saved.name, saved.request);
}

}

FrmRequests::FrmRequests(const QString &path, std::function<QString()> currentRequest)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_path(path), m_currentRequest(std::move(currentRequest))
{
    setObjectName(QStringLiteral("frmRequests"));
    setWindowTitle(tr("  Q7265 Requests"));
    setModal(false);

    m_recent = new QListWidget;
    m_recent->setObjectName(QStringLiteral("lstRecent"));
    m_recent->setAccessibleName(tr("Recent requests"));
    m_recent->setAccessibleDescription(tr("Requests sent before, newest first; click or Enter puts one in the request field"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("lstSaved"));
    m_list->setAccessibleName(tr("Saved requests"));
    m_list->setAccessibleDescription(tr("Requests kept under a name; click or Enter puts one in the request field"));
    m_name = field("txtName", tr("Name"));
    m_note = field("txtNote", tr("Note"));
    m_expected = field("txtExpected", tr("Expected reply"));
    m_expected->setPlaceholderText(tr("hex bytes, XX for any byte"));
    m_expected->setAccessibleDescription(tr("The reply the request should get, as hex bytes with XX where any byte may stand"));
    auto *save = button(tr("&Save request"), "cmdSaveCurrent", tr("Keep the main window's request under the name given"));
    m_delete = button(tr("&Delete"), "cmdDelete", tr("Remove the selected saved request"));
    m_up = button(tr("&Up"), "cmdUp", tr("Move the selected saved request up"));
    m_down = button(tr("Do&wn"), "cmdDown", tr("Move the selected saved request down"));
    auto *open = button(tr("&Open…"), "cmdOpen", tr("Use the saved requests of another script file"));
    auto *saveAs = button(tr("Save &as…"), "cmdSaveAs", tr("Write the saved requests to another script file"));
    auto *close = button(tr("Close"), "cmdClose", QString());
    m_file = new QLabel;
    m_file->setObjectName(QStringLiteral("lblFile"));
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);

    auto *recentBox = new QGroupBox(tr("&Recent"));
    (new QVBoxLayout(recentBox))->addWidget(m_recent);
    auto *savedBox = new QGroupBox(tr("Sa&ved"));
    auto *savedLayout = new QVBoxLayout(savedBox);
    savedLayout->addWidget(m_list, 1);
    auto *moves = new QHBoxLayout;
    for (QPushButton *b : {m_up, m_down, m_delete})
        moves->addWidget(b);
    moves->addStretch();
    savedLayout->addLayout(moves);
    auto *fields = new QFormLayout;
    fields->addRow(tr("&Name"), m_name);
    fields->addRow(tr("No&te"), m_note);
    fields->addRow(tr("&Expected reply"), m_expected);
    savedLayout->addLayout(fields);
    savedLayout->addWidget(save);
    auto *lists = new QHBoxLayout;
    lists->addWidget(recentBox, 2);
    lists->addWidget(savedBox, 3);
    auto *files = new QHBoxLayout;
    files->addWidget(open);
    files->addWidget(saveAs);
    files->addWidget(m_file, 1);
    files->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addWidget(m_status);
    layout->addLayout(files);

    const auto recallRecent = [this](QListWidgetItem *item) {
        if (item)
            emit recalled(item->data(Qt::UserRole).toString(), QString());
    };
    const auto recallSaved = [this](QListWidgetItem *item) {
        const int row = item ? m_list->row(item) : -1;
        if (row >= 0 && row < m_saved.size())
            emit recalled(m_saved.at(row).request, m_saved.at(row).expected);
    };
    connect(m_recent, &QListWidget::itemClicked, this, recallRecent);
    connect(m_recent, &QListWidget::itemActivated, this, recallRecent);
    connect(m_list, &QListWidget::itemClicked, this, recallSaved);
    connect(m_list, &QListWidget::itemActivated, this, recallSaved);
    connect(m_list, &QListWidget::currentRowChanged, this, &FrmRequests::showSelected);
    for (QLineEdit *f : {m_name, m_note, m_expected})
        connect(f, &QLineEdit::editingFinished, this, &FrmRequests::editSelected);
    connect(save, &QPushButton::clicked, this, [this] { saveCurrent(m_name->text()); });
    connect(m_delete, &QPushButton::clicked, this, &FrmRequests::remove);
    connect(m_up, &QPushButton::clicked, this, [this] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { move(1); });
    connect(open, &QPushButton::clicked, this, &FrmRequests::chooseOpen);
    connect(saveAs, &QPushButton::clicked, this, &FrmRequests::chooseSaveAs);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // A file that is not there yet is an empty set, to be made at the
    // first save.
    if (QFile::exists(m_path))
        openFile(m_path);
    else
        refill(-1);
    resize(620, 380);
}

void FrmRequests::showRecent(const QStringList &newestFirst)
{
    m_recent->clear();
    for (const QString &request : newestFirst) {
        auto *item = new QListWidgetItem(request.isEmpty() ? tr("(empty)") : request, m_recent);
        item->setData(Qt::UserRole, request);
    }
}

bool FrmRequests::openFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_status->setText(tr("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    const RequestScript::Reading reading = RequestScript::read(QString::fromUtf8(file.readAll()));
    if (!reading.error.isEmpty()) {
        m_status->setText(tr("Not opened, %1: %2").arg(QDir::toNativeSeparators(path), reading.error));
        return false;
    }
    m_saved = reading.requests;
    const bool changed = m_path != path;
    m_path = path;
    m_status->clear();
    refill(m_saved.isEmpty() ? -1 : 0);
    if (changed)
        emit fileChanged(m_path);
    return true;
}

bool FrmRequests::saveFile(const QString &path)
{
    const QString before = m_path;
    m_path = path;
    if (!write()) {
        m_path = before;
        return false;
    }
    refill(selectedRow());
    if (before != m_path)
        emit fileChanged(m_path);
    return true;
}

void FrmRequests::saveCurrent(const QString &name)
{
    const QString request = m_currentRequest();
    if (request.isEmpty()) {
        // A blank line to a script, which q7265-send passes over.
        m_status->setText(tr("Not saved: the request field is empty, and a script has no line for that."));
        return;
    }
    const QString given = name.trimmed();
    if (const QString why = m_expected->text().trimmed().isEmpty() ? QString() : RequestScript::checkExpected(m_expected->text().trimmed());
        !why.isEmpty()) {
        m_status->setText(tr("Not saved, the expected reply: %1.").arg(why));
        return;
    }
    m_saved.append({given.isEmpty() ? request : given, request, m_note->text().trimmed(), m_expected->text().trimmed()});
    if (write())
        m_status->setText(tr("Saved %1.").arg(m_saved.constLast().name));
    refill(int(m_saved.size() - 1));
}

void FrmRequests::refill(int selectRow)
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const SavedRequest &saved : m_saved) {
        auto *item = new QListWidgetItem(shown(saved), m_list);
        item->setToolTip(saved.note);
    }
    m_list->setCurrentRow(selectRow);
    m_file->setText(QDir::toNativeSeparators(m_path));
    showSelected();
}

void FrmRequests::showSelected()
{
    const int row = selectedRow();
    const bool any = row >= 0;
    if (any) {
        const SavedRequest &saved = m_saved.at(row);
        m_name->setText(saved.name);
        m_note->setText(saved.note);
        m_expected->setText(saved.expected);
    }
    m_delete->setEnabled(any);
    m_up->setEnabled(any && row > 0);
    m_down->setEnabled(any && row + 1 < m_saved.size());
}

void FrmRequests::editSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    SavedRequest edited = m_saved.at(row);
    edited.name = m_name->text().trimmed().isEmpty() ? edited.request : m_name->text().trimmed();
    edited.note = m_note->text().trimmed();
    const QString expected = m_expected->text().trimmed();
    if (!expected.isEmpty()) {
        if (const QString why = RequestScript::checkExpected(expected); !why.isEmpty()) {
            m_status->setText(tr("Not changed, the expected reply: %1.").arg(why));
            return;
        }
    }
    edited.expected = expected;
    if (edited == m_saved.at(row))
        return;
    m_saved[row] = edited;
    if (write())
        m_status->clear();
    refill(row);
}

void FrmRequests::remove()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_saved.removeAt(row);
    write();
    refill(std::min(row, int(m_saved.size()) - 1));
}

void FrmRequests::move(int by)
{
    const int row = selectedRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= m_saved.size())
        return;
    m_saved.move(row, to);
    write();
    refill(to);
}

bool FrmRequests::write()
{
    QSaveFile file(m_path);
    const QByteArray text = RequestScript::write(m_saved).toUtf8();
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text) == text.size() && file.commit())
        return true;
    m_status->setText(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
    return false;
}

void FrmRequests::chooseOpen()
{
    // Opened without a loop of its own; the choice comes back as a signal.
    auto *dialog = new QFileDialog(this, tr("Open saved requests"), QFileInfo(m_path).path(),
                                   tr("Scripts (*.txt *.q7265);;All files (*)"));
    dialog->setObjectName(QStringLiteral("openRequests"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &FrmRequests::openFile);
    dialog->open();
}

void FrmRequests::chooseSaveAs()
{
    auto *dialog = new QFileDialog(this, tr("Save the saved requests as"), QFileInfo(m_path).path(),
                                   tr("Scripts (*.txt *.q7265);;All files (*)"));
    dialog->setObjectName(QStringLiteral("saveRequests"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    connect(dialog, &QFileDialog::fileSelected, this, &FrmRequests::saveFile);
    dialog->open();
}

int FrmRequests::selectedRow() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_saved.size() ? row : -1;
}
