/*
 * Lets the operator name the certificate files for TLS ports and puts them to use. The constructor
 * fills three path fields from the kept settings, and the browse buttons change only the text in a
 * field. Nothing takes effect until apply(), which loads the named files first and only after a
 * successful load stores the paths and emits applied() with the loaded configuration. The status
 * label carries the result of the last attempt.
 */
#include "frmtls.h"

#include "tlsoptions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

FrmTls::FrmTls()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmTls"));
    setWindowTitle(tr("  Q7265 TLS"));
    setModal(false);
    // Closing deletes the dialog, so it has to be created with new, and a plain pointer to it is
    // dangling once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);

    const TlsFiles kept = keptTlsFiles(QSettings());
    auto *form = new QFormLayout;
    // Captures by reference, which holds only because it is called within the constructor. The
    // click handler inside outlives these locals and so copies the field pointer and the name.
    const auto row = [&](const char *name, const QString &label, const QString &accessible, const QString &text,
                         const QString &placeholder) {
        auto *field = new QLineEdit(text);
        field->setObjectName(QLatin1String(name));
        field->setAccessibleName(accessible);
        field->setPlaceholderText(placeholder);
        auto *browse = new QPushButton(tr("…"));
        browse->setAccessibleName(tr("Choose the %1 file").arg(accessible));
        // Enter in a field presses a dialog's auto-default button. With that turned off here and
        // on Close, Apply is the one left to answer it.
        browse->setAutoDefault(false);
        connect(browse, &QPushButton::clicked, this, [this, field, accessible] { choose(field, accessible); });
        auto *line = new QHBoxLayout;
        line->addWidget(field, 1);
        line->addWidget(browse);
        // The label's letter takes the focus to its field.
        auto *caption = new QLabel(label);
        caption->setBuddy(field);
        form->addRow(caption, line);
        return field;
    };
    m_ca = row("txtCa", tr("&CA"), tr("CA"), kept.ca, tr("the system's CAs"));
    m_cert = row("txtCert", tr("Cer&tificate"), tr("Certificate"), kept.cert, tr("none"));
    m_key = row("txtKey", tr("&Key"), tr("Key"), kept.key, tr("none"));
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblTlsStatus"));
    m_status->setAccessibleName(tr("TLS state"));
    m_status->setWordWrap(true);

    auto *applyButton = new QPushButton(tr("&Apply"));
    applyButton->setObjectName(QStringLiteral("cmdApplyTls"));
    applyButton->setAccessibleDescription(tr("Use these files for TLS ports from the next connection, and keep them"));
    auto *close = new QPushButton(tr("Close"));
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    connect(applyButton, &QPushButton::clicked, this, &FrmTls::apply);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(460, sizeHint().height());
}

bool FrmTls::apply()
{
    // Blanks around a pasted path are dropped, and a field of blanks alone counts as empty.
    const TlsFiles files{m_ca->text().trimmed(), m_cert->text().trimmed(), m_key->text().trimmed()};
    const TlsLoad load = loadTlsFiles(files);
    // Returning here comes before the settings and the signal, so a failed load leaves the stored
    // paths as they were and the fields open for correction.
    if (load.error) {
        m_status->setText(tr("Not used: %1").arg(*load.error));
        m_status->setAccessibleDescription(m_status->text());
        return false;
    }
    QSettings settings;
    keepTlsFiles(settings, files);
    m_status->setText(files.isEmpty() ? tr("In use: the system's CAs, no client certificate.")
                                      : tr("In use from the next connection, and kept for the next run."));
    m_status->setAccessibleDescription(m_status->text());
    emit applied(load.configuration);
    return true;
}

void FrmTls::choose(QLineEdit *field, const QString &title)
{
    // Opened without a loop of its own; the choice comes back as a signal.
    const QString start = field->text().isEmpty() ? QDir::homePath() : QFileInfo(field->text()).path();
    auto *dialog = new QFileDialog(this, title, start, tr("PEM files (*.pem *.crt *.key);;All files (*)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog emits no fileSelected, so the field then keeps its text. A chosen file
    // replaces the text but still waits for Apply.
    connect(dialog, &QFileDialog::fileSelected, field, &QLineEdit::setText);
    dialog->open();
}
