#pragma once

#include "exchangerecord.h"

#include <QByteArray>
#include <QString>

namespace TestRecords {

// The record of an exchange on line 1 that ended as `kind` after
// `receivedHex` came, for checks that read a record and nothing else.
inline ExchangeRecord endedAs(ExchangeOutcome::Kind kind, const QByteArray &receivedHex, const QString &text = {})
{
    ExchangeRecord record;
    record.line = 1;
    record.outcome = {kind, text};
    record.received = QByteArray::fromHex(receivedHex);
    return record;
}

}
