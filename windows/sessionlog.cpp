#include "sessionlog.h"

#include "outcomenote.h"

#include <QDateTime>
#include <QStringList>

namespace {

QString hexOrNone(const QByteArray &bytes, const QString &none)
{
    return bytes.isEmpty() ? none : QString::fromLatin1(bytes.toHex().toUpper());
}

}

void SessionLog::append(const ExchangeRecord &record)
{
    m_records.append(record);
    emit appended(m_records.constLast());
}

QString SessionLog::text(const ExchangeRecord &record)
{
    // Local time, as the operator's clock reads it.
    const QString when = QDateTime::fromMSecsSinceEpoch(record.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString sent = record.frame ? hexOrNone(*record.frame, QString())
        : record.outcome.kind == ExchangeOutcome::Kind::Refused ? QStringLiteral("nothing (refused)")
                                                                : QStringLiteral("nothing");
    QString block = QStringLiteral("%1  %2\n"
                                   "  request   %3\n"
                                   "  sent      %4\n"
                                   "  received  %5\n"
                                   "  outcome   %6\n"
                                   "  reading   %7\n"
                                   "  took      %8 ms\n")
                        .arg(when, record.port, record.request, sent, hexOrNone(record.received, QStringLiteral("nothing")),
                             record.outcome.text, outcomeNote(Reply::read(record.received), record.outcome),
                             QString::number(record.milliseconds, 'f', 1));
    // What the link noted since the exchange before: the settings a relay
    // kept, a TLS server's own words.
    for (const QString &note : record.link)
        block += QStringLiteral("  link      %1\n").arg(note);
    return block;
}

QString SessionLog::text() const
{
    QStringList blocks;
    blocks.reserve(m_records.size());
    for (const ExchangeRecord &record : m_records)
        blocks.append(text(record));
    return blocks.join(u'\n');
}
