// A console Qt program linking Core only, with nothing to do: the floor of a
// one-shot q7265-send, which is the same kind of program.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
