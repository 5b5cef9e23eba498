/*
 * Picks the default serial port name at compile time, by platform.
 */
#include "readerport.h"

namespace ReaderPort {

QString defaultName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("/dev/ttyS0");
#endif
}

}
