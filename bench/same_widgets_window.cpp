// The desktop program's main window as its form lays it out, every widget of
// it, and none of the program's own code behind them: what showing those
// widgets costs this machine at least.
#include "ui_same_widgets_form.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Ui::frmMain form;
    form.setupUi(&window);
    window.show();
    return QApplication::exec();
}
