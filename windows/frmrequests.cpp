/*
 * Edits the saved requests of a script file, beside a list of those sent lately. m_set holds the
 * entries, m_onDisk the bytes the file is known to hold, and m_target the entry the fields belong
 * to, which need not be the selected one. Apply, Delete, Up and Down change m_set, then write()
 * saves it and refill() rebuilds the list. write() and checkDisk() compare the file with m_onDisk
 * to notice changes from elsewhere. While m_notRead holds a reason, write() refuses; opening a
 * file or saving under a name clears it.
 */
#include "frmrequests.h"

#include "announcer.h"
#include "boundedread.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// Several expectations share the one field, as in "status 00; 01 09 *":
// no expectation a script reads holds this character.
constexpr QChar expectationSeparator = u';';

QPushButton *button(const QString &text, const char *name, const QString &description)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleDescription(description);
    // Enter in a field means Apply here; with auto-default on, Qt would also press one of the
    // dialog's buttons.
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

// An entry whose name is its request is listed once; a named one shows both, as Poll and then 01
// 09.
QString shown(const SavedRequest &saved)
{
    if (saved.kind == SavedRequest::Kind::Pause)
        return FrmRequests::tr("pause %1 ms (q7265-send waits here; nothing to send)").arg(saved.pauseMs);
    return saved.name == saved.request ? saved.request : QStringLiteral("%1  —  %2").arg(saved.name, saved.request);
}

// Empty parts are dropped and blanks trimmed: "status 00; ; 01 09 *" gives the two expectations
// "status 00" and "01 09 *", and an empty field gives an empty list.
QStringList expectationsIn(const QString &text)
{
    QStringList expected;
    for (const QString &part : text.split(expectationSeparator)) {
        if (!part.trimmed().isEmpty())
            expected.append(part.trimmed());
    }
    return expected;
}

// The file's text, or why the window cannot keep it as it is: invalid
// UTF-8 would come back changed.
std::optional<QString> decoded(const QByteArray &bytes)
{
    // A byte-order mark stays in the text, to be written back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    // The conversion happens at this assignment, so hasError() has to be asked after it. Stateless
    // makes a sequence cut off at the end of the bytes an error instead of something to finish in
    // a next call.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

const QString notUtf8 = QStringLiteral("it is not UTF-8 text throughout, and the window would not write it back as it is");

// Beside the file, named for when the other change was found.
QString keptCopyPath(const QString &path)
{
    const QFileInfo info(path);
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    // For set.v2.txt the copy is named "set.v2 (as found on disk …).txt": the base name keeps its
    // inner dots, and the suffix stays last, so the copy still fits the Open dialog's filter. The
    // time is written with dots because Windows allows no colon in a file name.
    return info.dir().filePath(QStringLiteral("%1 (as found on disk %2)%3").arg(info.completeBaseName(), when, suffix));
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
    m_recent->setAccessibleDescription(tr("Requests sent before, newest first; double-click or Enter puts one in the request field"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("lstSaved"));
    m_list->setAccessibleName(tr("Saved requests"));
    m_list->setAccessibleDescription(tr("Requests kept under a name; double-click or Enter puts one in the request field"));
    m_editing = new QLabel;
    m_editing->setObjectName(QStringLiteral("lblEditing"));
    m_editing->setWordWrap(true);
    m_name = field("txtName", tr("Name"));
    m_request = field("txtSavedRequest", tr("Saved request"));
    m_request->setAccessibleDescription(tr("The request as hex digits, as a script line holds it"));
    m_note = field("txtNote", tr("Note"));
    m_expected = field("txtExpected", tr("Expected reply"));
    m_expected->setPlaceholderText(tr("hex bytes (XX any byte), status CC or a kind; several with ;"));
    m_expected->setAccessibleDescription(
        tr("What the reply should be, as after expect in a script: hex bytes with XX for any byte, status and a code, "
           "or an outcome's kind; several parted by semicolons"));
    auto *create = button(tr("&New"), "cmdNew", tr("A new saved request, starting from the main window's request"));
    m_apply = button(tr("A&pply"), "cmdApply", tr("Keep what the fields say, and write the file"));
    m_revert = button(tr("Re&vert"), "cmdRevert", tr("Put back what the fields said before they were changed"));
    m_send = button(tr("Sen&d"), "cmdSendSaved", tr("Put the selected saved request in the request field and send it"));
    m_delete = button(tr("De&lete"), "cmdDelete", tr("Remove the selected saved request"));
    m_up = button(tr("&Up"), "cmdUp", tr("Move the selected saved request up"));
    m_down = button(tr("Do&wn"), "cmdDown", tr("Move the selected saved request down"));
    auto *open = button(tr("&Open…"), "cmdOpen", tr("Use the saved requests of another script file"));
    auto *saveAs = button(tr("Save &as…"), "cmdSaveAs", tr("Write the saved requests to another script file"));
    auto *close = button(tr("&Close"), "cmdClose", QString());
    m_file = new QLabel;
    m_file->setObjectName(QStringLiteral("lblFile"));
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is shortened to the room there is, rather than widening
    // the window past the screen.
    m_file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_file->setMinimumWidth(fontMetrics().averageCharWidth() * 12);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setAccessibleName(tr("Saved requests' state"));
    m_announcer = new Announcer(this);
    m_status->setWordWrap(true);

    auto *recentBox = new QGroupBox(tr("&Recent"));
    (new QVBoxLayout(recentBox))->addWidget(m_recent);
    auto *savedBox = new QGroupBox(tr("&Saved"));
    auto *savedLayout = new QVBoxLayout(savedBox);
    savedLayout->addWidget(m_list, 1);
    auto *moves = new QHBoxLayout;
    for (QPushButton *b : {m_send, m_up, m_down, m_delete})
        moves->addWidget(b);
    moves->addStretch();
    savedLayout->addLayout(moves);
    savedLayout->addWidget(m_editing);
    auto *fields = new QFormLayout;
    fields->addRow(tr("Na&me"), m_name);
    fields->addRow(tr("Re&quest"), m_request);
    fields->addRow(tr("No&te"), m_note);
    fields->addRow(tr("&Expected reply"), m_expected);
    savedLayout->addLayout(fields);
    auto *edits = new QHBoxLayout;
    for (QPushButton *b : {create, m_apply, m_revert})
        edits->addWidget(b);
    edits->addStretch();
    savedLayout->addLayout(edits);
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

    // A click only selects; what the operator typed stays until a request
    // is asked for by a double-click, Enter or Send.
    connect(m_recent, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (item)
            emit recalled(item->data(Qt::UserRole).toString(), {}, {});
    });
    connect(m_list, &QListWidget::itemActivated, this, [this] { recallSelected(false); });
    connect(m_send, &QPushButton::clicked, this, [this] { recallSelected(true); });
    connect(m_list, &QListWidget::currentRowChanged, this, &FrmRequests::selectionChanged);
    for (QLineEdit *f : {m_name, m_request, m_note, m_expected}) {
        connect(f, &QLineEdit::textChanged, this, &FrmRequests::updateButtons);
        connect(f, &QLineEdit::returnPressed, this, &FrmRequests::apply);
    }
    connect(create, &QPushButton::clicked, this, &FrmRequests::newEntry);
    connect(m_apply, &QPushButton::clicked, this, &FrmRequests::apply);
    connect(m_revert, &QPushButton::clicked, this, &FrmRequests::revert);
    connect(m_delete, &QPushButton::clicked, this, &FrmRequests::remove);
    connect(m_up, &QPushButton::clicked, this, [this] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { move(1); });
    connect(open, &QPushButton::clicked, this, &FrmRequests::chooseOpen);
    connect(saveAs, &QPushButton::clicked, this, &FrmRequests::chooseSaveAs);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // One change can raise both signals, and the window's own saves raise them too; checkDisk()
    // then finds the file equal to m_onDisk and leaves the entries alone.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FrmRequests::checkDisk);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FrmRequests::checkDisk);

    // A file that is not there yet is an empty set, to be made at the
    // first change; one that is there and cannot be read is not written
    // over.
    m_set = RequestScript::emptySet();
    // A missing file skips openFile(), so the status and m_notRead stay empty and the first change
    // may create the file. A file that fails to open leaves its reason in the status, which is
    // copied to m_notRead and blocks write().
    if (readBounded(m_path, largestFile).result == BoundedRead::Result::Missing || !openFile(m_path)) {
        if (!m_status->text().isEmpty()) {
            m_notRead = m_status->text();
            showStatus(tr("%1. Nothing is written to it; Save as… keeps the saved requests in another file.").arg(m_notRead));
        }
        refill(-1);
        watch();
    }
    m_list->setFocus(Qt::OtherFocusReason);
    resize(620, 420);
}

void FrmRequests::showStatus(const QString &text)
{
    // Said to a screen reader too: the focus stays on the field or button
    // the operator used.
    m_status->setText(text);
    m_status->setAccessibleDescription(text);
    if (!text.isEmpty())
        m_announcer->say(text);
}

void FrmRequests::showRecent(const QStringList &newestFirst)
{
    m_recent->clear();
    for (const QString &request : newestFirst) {
        auto *item = new QListWidgetItem(request.isEmpty() ? tr("(empty)") : request, m_recent);
        // The text shown may be "(empty)", so the request itself is kept in UserRole, from where
        // the activation handler takes it.
        item->setData(Qt::UserRole, request);
    }
}

// Takes over a file once it has been read, decoded and parsed: each failure returns before the
// first of these members is changed, so the window keeps the set, path and fields it had.
bool FrmRequests::openFile(const QString &path)
{
    const BoundedRead read = readBounded(path, largestFile);
    const QString where = QDir::toNativeSeparators(path);
    if (read.result != BoundedRead::Result::Read) {
        showStatus(tr("Cannot open %1: %2")
                              .arg(where, read.result == BoundedRead::Result::Missing ? tr("there is no such file") : read.error));
        return false;
    }
    const std::optional<QString> text = decoded(read.bytes);
    const RequestScript::Reading reading = text ? RequestScript::read(*text) : RequestScript::Reading{{}, notUtf8};
    if (!reading.error.isEmpty()) {
        showStatus(tr("Not opened, %1: %2").arg(where, reading.error));
        return false;
    }
    m_set = reading.set;
    // The raw bytes, not the decoded text: write() and checkDisk() compare them with what the file
    // holds later.
    m_onDisk = read.bytes;
    m_notRead.clear();
    const bool changed = m_path != path;
    m_path = path;
    showStatus({});
    // m_target is a row of the old set, so it is dropped before refill() and updateButtons() index
    // the new one.
    loadEditor(std::nullopt);
    refill(m_set.entries.isEmpty() ? -1 : 0);
    watch();
    if (changed)
        emit fileChanged(m_path);
    return true;
}

bool FrmRequests::saveFile(const QString &path)
{
    // Asked for by name, so whatever is there goes: as it was found is all
    // that write() needs to know.
    const BoundedRead there = readBounded(path, largestFile);
    if (there.result == BoundedRead::Result::Refused) {
        showStatus(tr("Not written over %1: %2").arg(QDir::toNativeSeparators(path), there.error));
        return false;
    }
    const QString path0 = m_path;
    const auto onDisk0 = m_onDisk;
    const QString notRead0 = m_notRead;
    // m_onDisk takes what the chosen file holds now, so write() sees no change from elsewhere and
    // replaces it without keeping a copy. m_notRead is cleared because it would stop the write.
    m_path = path;
    m_onDisk = there.result == BoundedRead::Result::Read ? std::optional(there.bytes) : std::nullopt;
    m_notRead.clear();
    if (write() == Written::No) {
        // write() fails before it touches the watcher, so putting these three back leaves the
        // window wholly on its former file.
        m_path = path0;
        m_onDisk = onDisk0;
        m_notRead = notRead0;
        return false;
    }
    showStatus(tr("Saved as %1.").arg(QDir::toNativeSeparators(m_path)));
    refill(selectedRow());
    watch();
    if (path0 != m_path)
        emit fileChanged(m_path);
    return true;
}

void FrmRequests::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    showFileName();
}

void FrmRequests::showFileName()
{
    const QString path = QDir::toNativeSeparators(m_path);
    // Cut to the width the label has at the moment, hence the call on each resize; the whole path
    // stays in the tooltip.
    m_file->setText(m_file->fontMetrics().elidedText(path, Qt::ElideMiddle, m_file->width()));
    m_file->setToolTip(path);
    m_file->setAccessibleName(tr("File"));
    m_file->setAccessibleDescription(path);
}

void FrmRequests::refill(int selectRow)
{
    {
        // clear() and setCurrentRow() can each raise currentRowChanged, and selectionChanged()
        // would then run on a half-built list; it is called once at the end instead.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        for (const SavedRequest &saved : m_set.entries) {
            auto *item = new QListWidgetItem(shown(saved), m_list);
            item->setToolTip(saved.note);
        }
        m_list->setCurrentRow(selectRow);
    }
    showFileName();
    selectionChanged();
}

void FrmRequests::selectionChanged()
{
    // Fields that hold changes keep them, for the entry they were made
    // to, until Apply or Revert; otherwise they follow the selection.
    if (!isEdited()) {
        const int row = selectedRow();
        loadEditor(row >= 0 ? std::optional(row) : std::nullopt);
    }
    updateButtons();
}

void FrmRequests::loadEditor(std::optional<int> target)
{
    // m_target goes first because targetFields() reads it. The name warned about is forgotten, so
    // a clash in the newly loaded fields is told again.
    m_target = target;
    m_duplicateWarned.clear();
    const Fields fields = targetFields();
    for (auto [f, text] : {std::pair{m_name, fields.name}, {m_request, fields.request}, {m_note, fields.note},
                           {m_expected, fields.expected.join(QStringLiteral("; "))}}) {
        // Unblocked, each setText() would call updateButtons() while other fields still hold the
        // former entry, and isEdited() would be true for a moment.
        const QSignalBlocker blocker(f);
        f->setText(text);
    }
    updateButtons();
}

FrmRequests::Fields FrmRequests::editorFields() const
{
    // Trimmed and split into the form targetFields() gives, so that blanks added at the ends do
    // not count as an edit.
    return {m_name->text().trimmed(), m_request->text().trimmed(), m_note->text().trimmed(), expectationsIn(m_expected->text())};
}

FrmRequests::Fields FrmRequests::targetFields() const
{
    // Without a target, or with a pause as target, the fields are compared with empty ones: a new
    // entry counts as edited once something is typed, and a pause with its blank fields does not.
    if (!m_target || *m_target >= m_set.entries.size())
        return {};
    const SavedRequest &saved = m_set.entries.at(*m_target);
    if (saved.kind == SavedRequest::Kind::Pause)
        return {};
    return {saved.name == saved.request ? QString() : saved.name, saved.request, saved.note, saved.expected};
}

bool FrmRequests::isEdited() const
{
    return editorFields() != targetFields();
}

void FrmRequests::updateButtons()
{
    // Two rows matter here: Send, Delete, Up and Down act on the selected one, while Apply, Revert
    // and the fields follow m_target. They differ when edits are pending and the selection has
    // moved on.
    const int row = selectedRow();
    const bool any = row >= 0;
    const bool pause = m_target && *m_target < m_set.entries.size()
                       && m_set.entries.at(*m_target).kind == SavedRequest::Kind::Pause;
    const bool edited = isEdited();
    m_send->setEnabled(any && m_set.entries.at(row).kind == SavedRequest::Kind::Request);
    m_delete->setEnabled(any);
    m_up->setEnabled(any && row > 0);
    m_down->setEnabled(any && row + 1 < m_set.entries.size());
    m_apply->setEnabled(edited && !pause);
    m_revert->setEnabled(edited);
    for (QLineEdit *f : {m_name, m_request, m_note, m_expected})
        f->setEnabled(!pause);

    QString what;
    if (pause)
        what = tr("A pause: q7265-send waits here, the window has nothing to send. Up, Down and Delete move or remove it.");
    else if (!m_target)
        what = edited ? tr("A new saved request: Apply adds it.") : tr("New starts a saved request from the main window's request.");
    else
        what = edited ? tr("Changes to \"%1\", not applied yet: Apply or Revert.").arg(m_set.entries.at(*m_target).name)
                      : tr("Editing \"%1\".").arg(m_set.entries.at(*m_target).name);
    m_editing->setText(what);
}

void FrmRequests::newEntry()
{
    // The target is dropped first, so the request filled in next counts as an edit and enables
    // Apply at once, unless the main window's request is blank.
    loadEditor(std::nullopt);
    const QString request = m_currentRequest();
    m_request->setText(request);
    showStatus({});
    m_name->setFocus(Qt::OtherFocusReason);
}

void FrmRequests::apply()
{
    // Enter in a field comes here too, also when there is nothing to apply.
    if (!m_apply->isEnabled())
        return;
    const Fields fields = editorFields();
    // The checks return a reason, or an empty string when they have none. They come before m_set
    // is touched, so a refused entry leaves the set and the fields as they are.
    if (const QString why = RequestScript::checkRequest(fields.request); !why.isEmpty()) {
        showStatus(tr("Not applied, the request: %1.").arg(why));
        return;
    }
    for (const QString &expected : fields.expected) {
        if (const QString why = RequestScript::checkExpected(expected); !why.isEmpty()) {
            showStatus(tr("Not applied, the expected reply \"%1\": %2.").arg(expected, why));
            return;
        }
    }
    SavedRequest entry = m_target ? RequestScript::edited(m_set.entries.at(*m_target), fields.name, fields.request, fields.note, fields.expected)
                                  : RequestScript::made(fields.name, fields.request, fields.note, fields.expected);
    // Two entries of one name are told apart by their place alone: said
    // once, and kept at the next Apply.
    for (qsizetype i = 0; i < m_set.entries.size(); ++i) {
        // The first Apply with a taken name stores it in m_duplicateWarned and stops; the second
        // finds it there and goes through. Changing to another taken name warns again. The entry's
        // own row is skipped, or each edit would clash with itself.
        if (m_target != i && m_set.entries.at(i).name == entry.name && m_duplicateWarned != entry.name) {
            m_duplicateWarned = entry.name;
            showStatus(tr("\"%1\" is the name of another saved request too. Apply again to keep both under it, or give another name.")
                                  .arg(entry.name));
            return;
        }
    }
    // A new entry's row is the size before appending: with 3 entries it becomes row 3.
    const int row = m_target ? *m_target : int(m_set.entries.size());
    if (m_target)
        m_set.entries[row] = entry;
    else
        m_set.entries.append(entry);
    // From here the fields belong to the stored entry, so applying a new one twice changes it
    // instead of adding it again.
    m_target = row;
    const Written written = write();
    // The other two results have put their own message in the status, which this one would cover.
    if (written == Written::Yes)
        showStatus(tr("Kept %1.").arg(entry.name));
    refill(row);
}

void FrmRequests::revert()
{
    // The changes dropped, the fields follow the selection again.
    const int row = selectedRow();
    loadEditor(row >= 0 ? std::optional(row) : std::nullopt);
    showStatus({});
    // A change on disk waited for the fields.
    checkDisk();
}

void FrmRequests::recallSelected(bool andSend)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const SavedRequest &saved = m_set.entries.at(row);
    if (saved.kind != SavedRequest::Kind::Request) {
        showStatus(tr("A pause has no request to send."));
        return;
    }
    // recalled goes first, so that the request is handed over before sendRequested asks for it to
    // be sent.
    emit recalled(saved.request, saved.expected, saved.name);
    if (andSend)
        emit sendRequested();
}

void FrmRequests::remove()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_set.entries.removeAt(row);
    // Rows after the removed one move up by one, and the target with them: with target 4, removing
    // row 2 makes it 3. Removing the target itself drops its fields, pending changes included.
    if (m_target == row)
        loadEditor(std::nullopt);
    else if (m_target && *m_target > row)
        m_target = *m_target - 1;
    write();
    // Selects the entry that moved into the gap, or the new last one: removing row 2 of 3 entries
    // selects row 1, and removing the sole entry gives -1.
    refill(std::min(row, int(m_set.entries.size()) - 1));
}

void FrmRequests::move(int by)
{
    const int row = selectedRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= m_set.entries.size())
        return;
    m_set.entries.move(row, to);
    // With a step of one the two entries change places, so a target on either follows its entry. A
    // longer step would shift the rows between as well, which this does not cover.
    if (m_target == row)
        m_target = to;
    else if (m_target == to)
        m_target = row;
    write();
    refill(to);
}

// Each way out with No leaves the file as it was and the reason in the status; m_set keeps its
// change in the window.
FrmRequests::Written FrmRequests::write()
{
    const QString where = QDir::toNativeSeparators(m_path);
    if (!m_notRead.isEmpty()) {
        showStatus(tr("Not written: %1 was not read (%2), and what it holds would be lost. "
                             "Save as… keeps the saved requests in another file.")
                              .arg(where, m_notRead));
        return Written::No;
    }
    // Read again right before writing, as the watcher's signal for a change elsewhere may not have
    // arrived yet.
    const BoundedRead now = readBounded(m_path, largestFile);
    if (now.result == BoundedRead::Result::Refused) {
        showStatus(tr("Not written: %1 is no longer a file the window reads (%2). Save as… keeps the saved requests in another file.")
                              .arg(where, now.error));
        return Written::No;
    }
    // Changed by another window or an editor since it was read: what it
    // holds now is kept beside it, and said.
    QString keptAs;
    // An empty m_onDisk differs from any bytes, so a file that turned up where there was none is
    // kept as well. Bytes the window last read or wrote compare equal and need no copy.
    if (now.result == BoundedRead::Result::Read && now.bytes != m_onDisk) {
        keptAs = keptCopyPath(m_path);
        QSaveFile copy(keptAs);
        // The copy has to be complete before the file is replaced; if it fails, writing on would
        // lose the other's changes.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(now.bytes) != now.bytes.size() || !copy.commit()) {
            showStatus(tr("Not written: %1 changed on disk, and a copy of it cannot be kept: %2").arg(where, copy.errorString()));
            return Written::No;
        }
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure partway
    // leaves the old contents.
    QSaveFile file(m_path);
    const QByteArray text = RequestScript::write(m_set).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        showStatus(tr("Cannot write %1: %2").arg(where, file.errorString()));
        return Written::No;
    }
    // Lets the watcher's signals for this very save find the file equal to m_onDisk.
    m_onDisk = text;
    watch();
    if (keptAs.isEmpty())
        return Written::Yes;
    showStatus(tr("%1 had been changed elsewhere meanwhile: what it held then is kept in %2, and the window's saved requests are in %1.")
                          .arg(where, QDir::toNativeSeparators(keptAs)));
    return Written::AfterKeepingTheOther;
}

void FrmRequests::checkDisk()
{
    // A file replaced by a rename (as an editor saves) leaves the watch.
    watch();
    if (!m_notRead.isEmpty())
        return;
    const BoundedRead now = readBounded(m_path, largestFile);
    const std::optional<QByteArray> onDisk =
        now.result == BoundedRead::Result::Read ? std::optional(now.bytes) : std::nullopt;
    // Equality covers a file that is still missing, since two empty values are equal. A Refused
    // read is passed over here; write() reports it at the next change.
    if (now.result == BoundedRead::Result::Refused || onDisk == m_onDisk)
        return;
    const QString where = QDir::toNativeSeparators(m_path);
    if (isEdited()) {
        // m_onDisk is left as it was: Revert calls this again and still finds the difference, and
        // Apply makes write() keep the other version as a copy.
        showStatus(tr("%1 changed on disk: it is read again after Revert; Apply keeps both.").arg(where));
        return;
    }
    if (!onDisk) {
        showStatus(tr("%1 is gone from the disk: the saved requests are still here, and the next change writes it again.").arg(where));
        // From here a missing file counts as known and is not reported again, and one that comes
        // back differs and is read.
        m_onDisk.reset();
        return;
    }
    const std::optional<QString> text = decoded(*onDisk);
    const RequestScript::Reading reading = text ? RequestScript::read(*text) : RequestScript::Reading{{}, notUtf8};
    if (!reading.error.isEmpty()) {
        // Makes write() refuse from here on, while the entries stay in the window.
        m_notRead = reading.error;
        showStatus(tr("%1 changed on disk and cannot be read now (%2): nothing is written to it. "
                             "Save as… keeps the saved requests shown here in another file.")
                              .arg(where, reading.error));
        return;
    }
    // Asked before m_set changes, because selectedRow() checks against its size. Row 4 of a file
    // that now has 3 entries ends up as row 2, and a file without entries gives -1.
    const int row = selectedRow();
    m_set = reading.set;
    m_onDisk = onDisk;
    loadEditor(std::nullopt);
    showStatus(tr("Read again: %1 changed on disk.").arg(where));
    refill(std::min(row, int(m_set.entries.size()) - 1));
}

void FrmRequests::watch()
{
    // The folder too: a file made, removed or renamed into place.
    const QStringList wanted{m_path, QFileInfo(m_path).absolutePath()};
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    for (const QString &path : wanted) {
        // A missing file cannot be watched; the folder's watch brings checkDisk() back here when
        // it appears.
        if (QFileInfo::exists(path))
            m_watcher.addPath(path);
    }
}

void FrmRequests::chooseOpen()
{
    // Opened without a loop of its own; the choice comes back as a signal.
    auto *dialog = new QFileDialog(this, tr("Open saved requests"), QFileInfo(m_path).path(),
                                   tr("Scripts (*.txt *.q7265);;All files (*)"));
    dialog->setObjectName(QStringLiteral("openRequests"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog sends no fileSelected, so the window keeps its file; the dialog deletes
    // itself on closing either way.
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
    // The list can be longer than m_set between a change and refill(): after removing the last of
    // 3 entries, current row 2 meets 2 entries and gives -1, not an index past the end.
    const int row = m_list->currentRow();
    return row >= 0 && row < m_set.entries.size() ? row : -1;
}
