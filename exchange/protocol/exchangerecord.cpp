/*
 * Turns one exchange into a JSON object, or into that object as a line of text. The status is read
 * afresh from the received bytes through Reply::read, while the kind and the outcome text come
 * from the record. Values that do not apply are written as null, so their keys stay present; only
 * the link notes are left out when empty.
 */
#include "exchangerecord.h"

#include "hextext.h"
#include "reply.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace Record {

namespace {

// A missing value becomes null, but an empty array becomes an empty string, so the two stay
// distinct.
QJsonValue hexOrNull(const std::optional<QByteArray> &bytes)
{
    return bytes ? QJsonValue(HexText::fromBytes(*bytes)) : QJsonValue(QJsonValue::Null);
}

}

QString kindName(ExchangeOutcome::Kind kind)
{
    using Kind = ExchangeOutcome::Kind;
    switch (kind) {
    case Kind::Reply:
        return QStringLiteral("reply");
    case Kind::Status:
        return QStringLiteral("status");
    case Kind::BadChecksum:
        return QStringLiteral("bad-checksum");
    case Kind::BadDevice:
        return QStringLiteral("bad-device");
    case Kind::Timeout:
        return QStringLiteral("timeout");
    case Kind::Refused:
        return QStringLiteral("refused");
    case Kind::PortError:
        return QStringLiteral("port-error");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

std::optional<QString> statusCode(const ExchangeRecord &record)
{
    const auto kind = record.outcome.kind;
    // Reply::outcome gives these two kinds only after the LRC and the device code have passed;
    // under the other kinds the status byte tells nothing.
    if (kind != ExchangeOutcome::Kind::Reply && kind != ExchangeOutcome::Kind::Status)
        return std::nullopt;
    const auto status = Reply::read(record.received).status;
    return status ? std::optional<QString>(HexText::fromByte(*status)) : std::nullopt;
}

QJsonObject toJson(const ExchangeRecord &record)
{
    const auto status = statusCode(record);
    // The ms value is rounded to three decimals: 12.34567 becomes 12346 / 1000 = 12.346.
    // QJsonObject sorts its keys, so the order here is not the order written out.
    QJsonObject object{
        {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(record.startedMs, Qt::UTC).toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), record.port},
        {QStringLiteral("line"), record.line ? QJsonValue(*record.line) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("request"), record.request},
        {QStringLiteral("frame"), hexOrNull(record.frame)},
        {QStringLiteral("received"), HexText::fromBytes(record.received)},
        {QStringLiteral("kind"), kindName(record.outcome.kind)},
        {QStringLiteral("status"), status ? QJsonValue(*status) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("outcome"), record.outcome.text},
        {QStringLiteral("ms"), qRound64(record.milliseconds * 1000) / 1000.0},
        {QStringLiteral("dropped"), record.dropped},
        {QStringLiteral("noisy"), record.noisy},
    };
    // Only where there is something: most links never have a word to add.
    if (!record.link.isEmpty())
        object.insert(QStringLiteral("link"), QJsonArray::fromStringList(record.link));
    return object;
}

QByteArray toJsonLine(const ExchangeRecord &record)
{
    // Compact JSON escapes line ends inside strings, so the newline added here is the only one and
    // a record stays one line.
    return QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact) + '\n';
}

}
