#pragma once

#include "exchangerecord.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The exchanges of this run, in memory only, for the log window; written
// nowhere unless the operator saves them or the program was given a log
// file. Each exchange keeps what it was held against: the saved request's
// name and expectations and the verdict, as q7265-send's records carry
// them; and the log marks where a repeat run started and ended.
class SessionLog : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    struct Verdict {
        QString name;          // the saved request's; empty for none
        QStringList expected;  // as after `expect`
        std::optional<bool> passed;  // none when nothing was expected
        bool operator==(const Verdict &) const = default;
    };

    void append(const ExchangeRecord &record, const Verdict &verdict = {});
    // A line of its own between exchanges, as "repeat run started".
    void mark(const QString &text);

    const QList<ExchangeRecord> &records() const { return m_records; }
    const Verdict &verdict(qsizetype index) const { return m_verdicts.at(index); }

    // The last exchange as the log file holds it: the record's JSON with
    // "name" (when there is one), "expect" and "verdict" ("pass", "fail"
    // or null), as q7265-send writes them.
    QJsonObject lastJson() const;

    // One exchange as the log window shows it: when, on which port, the
    // request, what went out and came back, the outcome line and what it
    // means, how long it took, and its verdict when it had expectations.
    static QString text(const ExchangeRecord &record, const Verdict &verdict = {});
    static QString markText(const QString &text);
    // Every exchange and mark, a blank line between them.
    QString text() const;

signals:
    void appended(const ExchangeRecord &record);
    void marked(const QString &text);

private:
    QList<ExchangeRecord> m_records;
    QList<Verdict> m_verdicts;  // one a record
    struct Mark {
        qsizetype before;  // the number of records before it
        QString text;
    };
    QList<Mark> m_marks;
};
