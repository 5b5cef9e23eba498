#pragma once

#include "portname.h"
#include "readerlink.h"

#include <QSerialPort>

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

    PortName m_name;
    QSerialPort m_port;
};
