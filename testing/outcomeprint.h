#pragma once

#include "outcome.h"

#include <QTest>

// Lets a failed comparison of outcomes show both lines, kind and text.
inline char *toString(const ExchangeOutcome &outcome)
{
    return QTest::toString(QStringLiteral("%1: \"%2\"").arg(int(outcome.kind)).arg(outcome.text));
}
