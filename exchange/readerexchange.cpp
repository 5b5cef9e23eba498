#include "readerexchange.h"

#include "readerport.h"
#include "request.h"

namespace {

ExchangeOutcome portError(const QSerialPort &port)
{
    return {ExchangeOutcome::Kind::PortError, QStringLiteral("Port error - ") + port.errorString()};
}

bool isFatal(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return true;
    default:
        return false;
    }
}

}

ReaderExchange::ReaderExchange(QSerialPort *port, Waits waits, QObject *parent)
    : QObject(parent), m_port(port), m_waits(waits)
{
    m_waitTimer.setSingleShot(true);
    // A coarse timer may end a 5 s wait a quarter of a second early, and
    // a reader answering late in its allowed time would be cut off.
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] { takeWaiting(true); });
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        if (m_running)
            takeWaiting(false);
    });
    connect(m_port, &QSerialPort::errorOccurred, this, &ReaderExchange::onPortError);
}

void ReaderExchange::start(const QString &request)
{
    if (m_running)
        return;
    m_running = true;
    m_decided = false;
    ++m_serial;
    m_intake = {};

    const RequestCheck check = checkRequest(request);
    if (!check.frame) {
        finish({ExchangeOutcome::Kind::Refused, check.refusal});
        return;
    }
    if (!m_port->isOpen() && !ReaderPort::open(*m_port)) {
        failPort();
        return;
    }

    m_port->clear(QSerialPort::Input);
    emit requestSent(check.frame->lrc, check.frame->bytes);
    if (m_port->write(check.frame->bytes) != check.frame->bytes.size()) {
        failPort();
        return;
    }
    // Out now rather than on the next turn of the event loop.
    m_port->flush();
    if (!m_decided)
        m_waitTimer.start(m_waits.header);
}

void ReaderExchange::cancel()
{
    m_waitTimer.stop();
    m_running = false;
    m_decided = true;
    ++m_serial;
}

void ReaderExchange::takeWaiting(bool waitExpired)
{
    while (!m_decided) {
        const auto size = m_intake.readSize(m_port->bytesAvailable(), waitExpired);
        if (!size)
            return;
        const ReplyIntake::Phase before = m_intake.phase();
        const QByteArray bytes = m_port->read(*size);
        if (!bytes.isEmpty())
            emit replyRead(bytes);
        m_intake.accept(bytes);
        if (m_intake.phase() == ReplyIntake::Phase::Done) {
            finish(m_intake.outcome());
            return;
        }
        if (m_intake.phase() != before) {
            waitExpired = false;
            m_waitTimer.start(m_waits.body);
        }
    }
}

void ReaderExchange::onPortError(QSerialPort::SerialPortError error)
{
    if (!isFatal(error))
        return;
    // A port that has gone away keeps reporting it as fast as the event loop
    // turns until it is closed, whether or not an exchange is running.
    if (m_running && !m_decided)
        failPort();
    else if (m_port->isOpen())
        m_port->close();
}

void ReaderExchange::failPort()
{
    const ExchangeOutcome outcome = portError(*m_port);
    if (m_port->isOpen())
        m_port->close();
    finish(outcome);
}

void ReaderExchange::finish(const ExchangeOutcome &outcome)
{
    if (m_decided)
        return;
    m_decided = true;
    m_waitTimer.stop();
    QMetaObject::invokeMethod(
        this,
        [this, outcome, serial = m_serial] {
            if (serial != m_serial)
                return;
            m_running = false;
            emit finished(outcome);
        },
        Qt::QueuedConnection);
}
