// Hex text and the LRC on any bytes, checked against the plain arithmetic
// they stand for.

#include "fuzzcheck.h"
#include "hextext.h"
#include "lrc.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString hex = HexText::fromBytes(bytes);
    FUZZ_REQUIRE(hex.size() == 2 * bytes.size() && isUpperHex(hex));
    FUZZ_REQUIRE(QByteArray::fromHex(hex.toLatin1()) == bytes);
    FUZZ_REQUIRE(HexText::fromBytes(bytes, u' ') == QString::fromLatin1(bytes.toHex(' ').toUpper()));
    int x = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int byte = quint8(bytes[i]);
        FUZZ_REQUIRE(HexText::fromByte(byte) == hex.mid(2 * i, 2));
        x ^= byte;
    }
    const QByteArray lrc = Lrc::of(bytes);
    FUZZ_REQUIRE(lrc.size() == 2 && quint8(lrc[0]) == x && quint8(lrc[1]) == (x ^ 0xFF));
    // A frame with its LRC appended checks out to zero, then to FF.
    FUZZ_REQUIRE(Lrc::of(bytes + lrc.first(1)) == QByteArray::fromHex("00FF"));
    return 0;
}
