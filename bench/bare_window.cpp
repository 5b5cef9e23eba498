// A window of the same size and kind as the desktop program's main window,
// with nothing in it: what showing a window costs this machine at least.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("  Q7265 Utility"));
    window.resize(501, 530);
    window.show();
    return QApplication::exec();
}
