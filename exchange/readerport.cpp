/*
 * Gives the platform's default port name and opens a named port with its line settings already in
 * place; a failed open comes back as false.
 */
#include "readerport.h"

#include <QSerialPort>

namespace ReaderPort {

QString defaultName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("/dev/ttyS0");
#endif
}

bool open(QSerialPort &port)
{
    port.setBaudRate(QSerialPort::Baud9600);
    port.setParity(QSerialPort::NoParity);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return port.open(QIODevice::ReadWrite);
}

}
