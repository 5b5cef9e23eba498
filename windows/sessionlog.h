#pragma once

#include "exchangerecord.h"

#include <QList>
#include <QObject>
#include <QString>

// The exchanges of this run, in memory only, for the log window; written
// nowhere unless the operator saves them or the program was given a log
// file.
class SessionLog : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void append(const ExchangeRecord &record);
    const QList<ExchangeRecord> &records() const { return m_records; }

    // One exchange as the log window shows it: when, on which port, the
    // request, what went out and came back, the outcome line and what it
    // means, and how long it took.
    static QString text(const ExchangeRecord &record);
    // Every exchange, a blank line between them.
    QString text() const;

signals:
    void appended(const ExchangeRecord &record);

private:
    QList<ExchangeRecord> m_records;
};
