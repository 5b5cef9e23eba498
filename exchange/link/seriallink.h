#pragma once

#include "portname.h"
#include "readerlink.h"

#include <QSerialPort>
#include <QSocketNotifier>

// A serial device at the reader's line settings: 9600 baud, 8N1, no flow
// control. The modem-control lines are left alone, so that a
// pseudo-terminal, which has none, opens like a real port.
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
    void onError(QSerialPort::SerialPortError error);
    void checkLine();
    QString devicePath() const;
    QString openFailure() const;
    bool lockDevice(QString &reason);
#ifdef Q_OS_UNIX
    qint64 sendOutput();
    void onWritable();
    void stopOutput();
#endif

    PortName m_name;
    QSerialPort m_port;
#ifdef Q_OS_UNIX
    // The frame goes to the descriptor itself rather than through the
    // port's buffer, which hands the system one piece a turn of the event
    // loop and reports it a turn later.
    QByteArray m_output;
    qsizetype m_outputSent = 0;
    QSocketNotifier m_writable{QSocketNotifier::Write};
#endif
};
