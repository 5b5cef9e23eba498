#include "seriallink.h"

#include <QFileInfo>

SerialLink::SerialLink(const PortName &name, QObject *parent) : ReaderLink(parent), m_name(name), m_port(this)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::announceReceived);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SerialLink::announceWritten);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
}

SerialLink::~SerialLink() = default;

void SerialLink::open()
{
    if (m_port.isOpen()) {
        emit opened();
        return;
    }
    m_port.setPortName(devicePath());
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        QString reason = m_port.errorString();
        if (m_name.device != m_name.text)
            reason = QStringLiteral("%1: %2").arg(m_name.device, reason);
        m_port.clearError();
        emit lost(reason);
        return;
    }
    m_port.setReadBufferSize(receiveCap);
    emit opened();
}

void SerialLink::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool SerialLink::isOpen() const
{
    return m_port.isOpen();
}

qint64 SerialLink::bytesAvailable() const
{
    return m_port.bytesAvailable();
}

QByteArray SerialLink::read(qint64 maxSize)
{
    const Call call(*this);
    return m_port.read(maxSize);
}

void SerialLink::clearInput()
{
    const Call call(*this);
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
}

void SerialLink::write(const QByteArray &bytes)
{
    const Call call(*this);
    m_port.write(bytes);
    // Out now rather than on the next turn of the event loop: a frame the
    // line takes whole leaves nothing to write by the time this returns.
    m_port.flush();
}

qint64 SerialLink::bytesToWrite() const
{
    return m_port.bytesToWrite();
}

void SerialLink::dropOutput()
{
    const Call call(*this);
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    // A port that would not open says why in open().
    if (!m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
    case QSerialPort::NotOpenError:
    case QSerialPort::UnknownError:
        return;
    default:
        fail(m_port.errorString());
        return;
    }
}

QString SerialLink::devicePath() const
{
    const QFileInfo device(m_name.device);
    return device.exists() ? device.canonicalFilePath() : m_name.device;
}
