// Hex text and the LRC on any bytes, checked against the plain arithmetic
// they stand for.

#include "fuzzcheck.h"
#include "mod2.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString hex = Mod2::bytesToHex(bytes);
    FUZZ_REQUIRE(hex.size() == 2 * bytes.size() && isUpperHex(hex));
    FUZZ_REQUIRE(QByteArray::fromHex(hex.toLatin1()) == bytes);
    int x = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int byte = quint8(bytes[i]);
        FUZZ_REQUIRE(Mod2::byteToHex(byte) == hex.mid(2 * i, 2));
        x ^= byte;
    }
    const QByteArray lrc = Mod2::lrc(bytes);
    FUZZ_REQUIRE(lrc.size() == 2 && quint8(lrc[0]) == x && quint8(lrc[1]) == (x ^ 0xFF));
    // A frame with its LRC appended checks out to zero, then to FF.
    FUZZ_REQUIRE(Mod2::lrc(bytes + lrc.first(1)) == QByteArray::fromHex("00FF"));
    return 0;
}
