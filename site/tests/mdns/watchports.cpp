// The window's view of the ports advertised by mDNS: an
// AdvertisedPortsWatch, as the port list uses it, until it has COUNT ports
// or 10 s have passed; then each as a line of the port list's fields
// (port, description, USB, serial number), tab-separated, by name.
// Usage: watchports COUNT

#include "advertisedportswatch.h"
#include "serialports.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int wanted = argc > 1 ? QByteArray(argv[1]).toInt() : 1;
    AdvertisedPortsWatch watch;
    const auto print = [&watch] {
        for (const PortEntry &entry : watch.entries()) {
            const QString line = QStringList{entry.device, entry.description, entry.usbId, entry.serialNumber}.join(u'\t');
            std::printf("%s\n", qPrintable(line));
        }
    };
    QObject::connect(&watch, &AdvertisedPortsWatch::changed, &app, [&] {
        if (watch.entries().size() >= wanted)
            app.exit(0);
    });
    QTimer::singleShot(10000, &app, [&] { app.exit(1); });
    watch.start();
    const int status = app.exec();
    print();
    return status;
}
