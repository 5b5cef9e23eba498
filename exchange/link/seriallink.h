#pragma once

#include "portname.h"
#include "readerlink.h"

#ifdef Q_OS_UNIX
#include "serialdevice.h"

#include <QSocketNotifier>
#else
#include <QSerialPort>
#endif

// A serial device at the reader's line settings: 9600 baud, 8N1, no flow
// control, the modem-control lines left alone. On Unix the link drives the
// terminal's descriptor itself (serialdevice.h); elsewhere it goes through
// Qt's serial port.
class SerialLink : public ReaderLink
{
    Q_OBJECT

public:
    explicit SerialLink(const PortName &name, QObject *parent = nullptr);
    ~SerialLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxSize) override;
    void clearInput() override;
    void write(const QByteArray &bytes) override;
    qint64 bytesToWrite() const override;
    void dropOutput() override;

private:
    QString devicePath() const;
#ifdef Q_OS_UNIX
    void onReadable();
    void dropInput();
    qint64 sendOutput();
    void onWritable();

    PortName m_name;
    SerialDevice m_device;
    // What came in and is not read yet: m_input from m_inputRead on, at most
    // receiveCap; while it is full the line is not read.
    QByteArray m_input;
    qsizetype m_inputRead = 0;
    QSocketNotifier m_readable{QSocketNotifier::Read, this};
    // The frame goes to the descriptor at once, as much as it takes, and
    // the rest from the write notifier, which is on only while some is left.
    QByteArray m_output;
    qsizetype m_outputSent = 0;
    QSocketNotifier m_writable{QSocketNotifier::Write, this};
#else
    void onError(QSerialPort::SerialPortError error);

    PortName m_name;
    QSerialPort m_port;
#endif
};
