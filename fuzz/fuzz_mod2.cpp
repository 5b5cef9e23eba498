// The hex conversions and the LRC on any text, checked against the plain
// arithmetic they stand for.

#include "fuzzcheck.h"
#include "mod2.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

void checkDigit(QChar c)
{
    const bool letter = c >= u'A' && c <= u'F';
    FUZZ_REQUIRE(Mod2::digitValue(c) == (letter ? c.unicode() - 'A' + 10 : c.unicode() - '0'));
}

void checkPair(QChar high, QChar low)
{
    const auto byte = Mod2::pairByte(high, low);
    const auto inByteRange = [](int v) { return v >= 0 && v <= 255; };
    const int highPart = Mod2::digitValue(high) * 16;
    const int lowPart = Mod2::digitValue(low);
    FUZZ_REQUIRE(byte.has_value() == (inByteRange(highPart) && inByteRange(lowPart) && inByteRange(highPart + lowPart)));
    if (byte)
        FUZZ_REQUIRE(*byte == highPart + lowPart);

    const QString pair = QString(high) + low;
    if (isUpperHex(pair))
        FUZZ_REQUIRE(byte == pair.toInt(nullptr, 16));
}

// What CalcLRC must produce for `text`, worked out pair by pair.
std::optional<int> expectedLrcByte(QStringView text)
{
    if (text.size() > Mod2::maxLrcInput || text.size() % 2 != 0)
        return std::nullopt;
    int x = 0;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const auto byte = Mod2::pairByte(text[i], text[i + 1]);
        if (!byte)
            return std::nullopt;
        x ^= *byte;
    }
    return x;
}

void checkLrc(QStringView text)
{
    const QString untouched = QStringLiteral("left alone");
    QString lrc = untouched;
    Mod2::CalcLRC(text, lrc);
    const auto x = expectedLrcByte(text);
    if (!x) {
        FUZZ_REQUIRE(lrc == untouched);
        return;
    }
    FUZZ_REQUIRE(lrc.size() == 4 && isUpperHex(lrc));
    FUZZ_REQUIRE(lrc == Mod2::byteToHex(*x) + Mod2::byteToHex(*x ^ 0xFF));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The request field can hold any character, so the text is read both as
    // 8-bit characters and as UTF-16, where codes far above 255 appear.
    const QString latin = QString::fromLatin1(bytes);
    QString wide(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(wide.data(), bytes.constData(), size_t(wide.size()) * sizeof(QChar));
    for (const QString &text : {latin, wide}) {
        for (QChar c : text)
            checkDigit(c);
        for (qsizetype i = 0; i + 1 < text.size(); ++i)
            checkPair(text[i], text[i + 1]);
        checkLrc(text);
    }

    const QString hex = Mod2::bytesToHex(bytes);
    FUZZ_REQUIRE(hex.size() == 2 * bytes.size() && isUpperHex(hex));
    int x = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int byte = quint8(bytes[i]);
        const QString two = Mod2::byteToHex(byte);
        FUZZ_REQUIRE(two == hex.mid(2 * i, 2));
        FUZZ_REQUIRE(Mod2::pairByte(two[0], two[1]) == byte);
        x ^= byte;
    }
    if (hex.size() <= Mod2::maxLrcInput) {
        QString lrc;
        Mod2::CalcLRC(hex, lrc);
        FUZZ_REQUIRE(lrc == Mod2::byteToHex(x) + Mod2::byteToHex(x ^ 0xFF));
    }
    return 0;
}
