/*
 * Fills a non-modal dialog from its generated form, then puts it on the screen.
 */
#include "frmabout.h"

#include "screenplace.h"
#include "ui_frmabout.h"

FrmAbout::FrmAbout() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
    ui(std::make_unique<Ui::frmAbout>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    placeOnScreen(this, {166, 317});
}

// Defined here, where the form's class is complete, as unique_ptr needs.
FrmAbout::~FrmAbout() = default;
