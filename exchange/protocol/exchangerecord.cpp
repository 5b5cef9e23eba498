#include "exchangerecord.h"

#include "hextext.h"
#include "reply.h"

namespace Record {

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
    if (kind != ExchangeOutcome::Kind::Reply && kind != ExchangeOutcome::Kind::Status)
        return std::nullopt;
    const auto status = Reply::read(record.received).status;
    return status ? std::optional<QString>(HexText::fromByte(*status)) : std::nullopt;
}

}
