// The frame-length rule and the reply checks on any bytes a reader or a
// noisy line can deliver, against the same rules worked out on the bytes.

#include "fuzzcheck.h"
#include "hextext.h"
#include "reply.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

using Kind = ExchangeOutcome::Kind;

int byteAt(const QByteArray &bytes, qsizetype i)
{
    return quint8(bytes[i]);
}

void checkFrameLength(const QByteArray &bytes)
{
    const int length = Reply::frameLength(bytes);
    FUZZ_REQUIRE(length >= 0 && length <= 4095);
    // Only the low digit of the length's high byte counts.
    const int low = bytes.size() > 1 ? byteAt(bytes, 1) : 0;
    const int high = bytes.size() > 2 ? byteAt(bytes, 2) & 0x0F : 0;
    FUZZ_REQUIRE(length == low + 256 * high);
}

bool lrcMatches(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    if (n < 2)
        return false;
    quint8 x = 0;
    for (qsizetype i = 0; i < n - 2; ++i)
        x ^= quint8(bytes[i]);
    return byteAt(bytes, n - 2) == x && byteAt(bytes, n - 1) == (x ^ 0xFF);
}

void checkOutcome(const QByteArray &bytes, const QString &hex)
{
    const ExchangeOutcome outcome = Reply::outcome(bytes);
    FUZZ_REQUIRE(isOneLine(outcome.text));

    if (!lrcMatches(bytes)) {
        FUZZ_REQUIRE(outcome.kind == Kind::BadChecksum && outcome.text == QStringLiteral(" Bad Checksum"));
        return;
    }
    const QString device = bytes.size() > 3 ? HexText::fromByte(byteAt(bytes, 3)) : QString();
    if (device != u"03") {
        FUZZ_REQUIRE(outcome.kind == Kind::BadDevice && outcome.text == QStringLiteral(" Bad Device  - ") + device);
        return;
    }
    const QString status = bytes.size() > 6 ? HexText::fromByte(byteAt(bytes, 6)) : QString();
    if (status == u"00") {
        FUZZ_REQUIRE(outcome.kind == Kind::Reply && outcome.text == hex);
        return;
    }
    const QString message = Reply::statusMessage(status);
    FUZZ_REQUIRE(message.startsWith(u' ') && message.endsWith(u" ("));
    FUZZ_REQUIRE(outcome.kind == Kind::Status && outcome.text == message + status + u')');
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkFrameLength(bytes);
    // The line shown for a reply is its bytes as hex text, upper case.
    checkOutcome(bytes, QString::fromLatin1(bytes.toHex().toUpper()));
    return 0;
}
