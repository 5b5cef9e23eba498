// The bare window with a label and a line of text in it: what drawing text
// at all adds (the font set-up) before anything of the desktop program's.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("  Q7265 Utility"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Request")));
    layout->addWidget(new QLineEdit(QStringLiteral("0800030140")));
    window.resize(501, 530);
    window.show();
    return QApplication::exec();
}
