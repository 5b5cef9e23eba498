/*
 * Shows the session log as text and keeps it growing while the window is open. The constructor
 * takes the whole log once; after that the log's two signals each bring one block, which goes in
 * at the end of the text. Copying and saving both read the text box rather than the log, so they
 * give what is shown, and both report on the same label.
 */
#include "frmlog.h"

#include "sessionlog.h"
#include "ui_frmlog.h"

#include <QClipboard>
#include <QDateTime>
#include <QShortcut>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScrollBar>

FrmLog::FrmLog(const SessionLog &log)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frmLog>()), m_log(log)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    QFont font = ui->txtLog->font();
    font.setStyleHint(QFont::Monospace);
    ui->txtLog->setFont(font);
    ui->txtLog->setAccessibleName(tr("Session log"));
    ui->txtLog->setAccessibleDescription(tr("Every exchange of this session, oldest first"));

    // What the log already holds goes in before the signals are connected; nothing runs between
    // the two, so no exchange is missed or shown twice.
    ui->txtLog->setPlainText(m_log.text());
    connect(&m_log, &SessionLog::appended, this, &FrmLog::add);
    connect(&m_log, &SessionLog::marked, this, &FrmLog::addMark);
    // To the newest, wherever the focus is in the window.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), this), &QShortcut::activated, this, [this] {
        QScrollBar *bar = ui->txtLog->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
    connect(ui->cmdCopy, &QPushButton::clicked, this, &FrmLog::copy);
    connect(ui->cmdSave, &QPushButton::clicked, this, &FrmLog::chooseFile);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    ui->cmdClose->setFocus();
}

FrmLog::~FrmLog() = default;

// The verdict is found by the record's number, so the record is read back from the end of the log
// instead of from the argument. This needs the log to hold the record before it signals.
void FrmLog::add(const ExchangeRecord &)
{
    const qsizetype last = m_log.records().size() - 1;
    addBlock(SessionLog::text(m_log.records().at(last), m_log.verdict(last)));
}

void FrmLog::addMark(const QString &text)
{
    addBlock(SessionLog::markText(text));
}

void FrmLog::addBlock(const QString &text)
{
    // The newest exchange in view, unless the operator has scrolled up to
    // read an older one; Ctrl+End follows again.
    QScrollBar *bar = ui->txtLog->verticalScrollBar();
    // Asked before the insertion, which can raise the maximum and make a view at the end look
    // scrolled up.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor end(ui->txtLog->document());
    end.movePosition(QTextCursor::End);
    // The newline goes before the block, so the text neither starts nor ends with an empty line of
    // its making.
    end.insertText((ui->txtLog->document()->isEmpty() ? QString() : QStringLiteral("\n")) + text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void FrmLog::copy()
{
    QGuiApplication::clipboard()->setText(ui->txtLog->toPlainText());
    // Counts the log's exchanges, not blocks of text: three exchanges and a mark read as 3.
    const qsizetype n = m_log.records().size();
    ui->lblSaved->setText(n == 1 ? tr("Copied 1 exchange.") : tr("Copied %1 exchanges.").arg(n));
}

void FrmLog::chooseFile()
{
    // Opened without a loop of its own; the choice comes back as a signal.
    auto *dialog = new QFileDialog(this, tr("Save the session log"), QDir::homePath(), tr("Text (*.txt);;All files (*)"));
    dialog->setObjectName(QStringLiteral("saveLog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix, such as "bench", is saved as "bench.txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    // Named for when it was saved, so that the logs of a bench day differ.
    dialog->selectFile(QStringLiteral("q7265-log-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmm"))));
    connect(dialog, &QFileDialog::fileSelected, this, &FrmLog::saveTo);
    dialog->open();
}

bool FrmLog::saveTo(const QString &path)
{
    QSaveFile file(path);
    const QByteArray text = ui->txtLog->toPlainText().toUtf8();
    // Each step runs only if the one before succeeded. The size compared is in UTF-8 bytes, not
    // characters. QSaveFile writes to a temporary file that takes the place of the target at
    // commit, so a failed save leaves an older file as it was.
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text) == text.size() && file.commit();
    ui->lblSaved->setText(saved ? tr("Saved to %1").arg(QDir::toNativeSeparators(path))
                                : tr("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return saved;
}
