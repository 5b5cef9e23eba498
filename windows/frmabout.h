#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmAbout;
}

// Names the program and its version. It has no owner, is not modal, and is
// deleted when closed; Enter and Escape close it, as OK does.
class FrmAbout : public QDialog
{
    Q_OBJECT

public:
    FrmAbout();
    ~FrmAbout() override;

private:
    std::unique_ptr<Ui::frmAbout> ui;
};
