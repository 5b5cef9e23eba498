/*
 * Holds the exchanges of a run and their verdicts in two lists that grow together, so one index
 * finds both halves. Marks sit in a third list with the number of records that came before them,
 * which is how the full text puts them back in their place. The JSON and the full text are built
 * from these lists when asked for.
 */
#include "sessionlog.h"

#include "hextext.h"
#include "outcomenote.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

namespace {

QString hexOrNone(const QByteArray &bytes, const QString &none)
{
    return bytes.isEmpty() ? none : HexText::fromBytes(bytes);
}

}

void SessionLog::append(const ExchangeRecord &record, const Verdict &verdict)
{
    // Both lists are filled before the signal goes out, so a slot that calls lastJson() gets this
    // record with its own verdict.
    m_records.append(record);
    m_verdicts.append(verdict);
    emit appended(m_records.constLast());
}

void SessionLog::mark(const QString &text)
{
    // With two records stored the mark gets 2, and text() puts it ahead of the record at index 2.
    m_marks.append({m_records.size(), text});
    emit marked(text);
}

QJsonObject SessionLog::lastJson() const
{
    // Needs an append() before it: constLast() must not be called on an empty list.
    QJsonObject object = Record::toJson(m_records.constLast());
    const Verdict &verdict = m_verdicts.constLast();
    if (!verdict.name.isEmpty())
        object.insert(QStringLiteral("name"), verdict.name);
    object.insert(QStringLiteral("expect"), QJsonArray::fromStringList(verdict.expected));
    // Whether there is a value is asked first: a stored false gives "fail", and only a missing
    // value gives null.
    object.insert(QStringLiteral("verdict"), verdict.passed ? QJsonValue(*verdict.passed ? QStringLiteral("pass") : QStringLiteral("fail"))
                                                            : QJsonValue(QJsonValue::Null));
    return object;
}

QString SessionLog::text(const ExchangeRecord &record, const Verdict &verdict)
{
    // Local time, as the operator's clock reads it.
    const QString when = QDateTime::fromMSecsSinceEpoch(record.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString sent = record.frame ? hexOrNone(*record.frame, QString())
        : record.outcome.kind == ExchangeOutcome::Kind::Refused ? QStringLiteral("nothing (refused)")
                                                                : QStringLiteral("nothing");
    QString text = QStringLiteral("%1  %2\n").arg(when, record.port);
    if (!verdict.name.isEmpty())
        text += QStringLiteral("  name      %1\n").arg(verdict.name);
    // One arg() call with all the strings fills the markers in a single pass, so a request that
    // itself holds %2 is shown as typed.
    text += QStringLiteral("  request   %1\n"
                           "  sent      %2\n"
                           "  received  %3\n"
                           "  outcome   %4\n"
                           "  reading   %5\n"
                           "  took      %6 ms\n")
                .arg(record.request, sent, hexOrNone(record.received, QStringLiteral("nothing")), record.outcome.text,
                     outcomeNote(Reply::read(record.received), record.outcome), QString::number(record.milliseconds, 'f', 1));
    if (!verdict.expected.isEmpty())
        text += QStringLiteral("  expected  %1\n").arg(verdict.expected.join(QStringLiteral("; ")));
    if (verdict.passed)
        text += QStringLiteral("  verdict   %1\n").arg(*verdict.passed ? QStringLiteral("pass") : QStringLiteral("fail"));
    // What the link noted since the exchange before: the settings a relay
    // kept, a TLS server's own words.
    for (const QString &note : record.link)
        text += QStringLiteral("  link      %1\n").arg(note);
    return text;
}

QString SessionLog::markText(const QString &text)
{
    return QStringLiteral("---- %1 ----\n").arg(text);
}

QString SessionLog::text() const
{
    QStringList blocks;
    blocks.reserve(m_records.size() + m_marks.size());
    qsizetype mark = 0;
    // Goes one step past the last record, for marks set after it. Marks are stored in record
    // order, so `mark` only has to move forward.
    for (qsizetype i = 0; i <= m_records.size(); ++i) {
        for (; mark < m_marks.size() && m_marks.at(mark).before == i; ++mark)
            blocks.append(markText(m_marks.at(mark).text));
        if (i < m_records.size())
            blocks.append(text(m_records.at(i), m_verdicts.at(i)));
    }
    // Each block ends its own last line, so one more line end makes the blank line.
    return blocks.join(u'\n');
}
