#include "request.h"

#include "mod2.h"

#include <array>

namespace {

// What a character below 128 is in request text: a digit's value (0-15),
// or one of these. One look-up per character: requests run to 32,760 digits.
constexpr quint8 notHex = 0x10;
constexpr quint8 space = 0x11;      // as QChar::isSpace() has it
constexpr quint8 separator = 0x12;  // allowed between byte pairs from outside

constexpr std::array<quint8, 128> asciiKinds = [] {
    std::array<quint8, 128> kinds{};
    for (auto &kind : kinds)
        kind = notHex;
    for (int c = '0'; c <= '9'; ++c)
        kinds[c] = quint8(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        kinds[c] = quint8(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        kinds[c] = quint8(c - 'a' + 10);
    for (const int c : {' ', '\t', '\n', '\v', '\f', '\r'})
        kinds[c] = space;
    for (const int c : {':', '-', ','})
        kinds[c] = separator;
    return kinds;
}();

quint8 kindOf(char16_t c)
{
    if (c < asciiKinds.size())
        return asciiKinds[c];
    return QChar::isSpace(c) ? space : notHex;
}

// What one pass over request text found: the position (from 1) of the
// first character that cannot stand where it does, if there is one, and a
// last digit still waiting for the second of its pair.
struct Scanned {
    std::optional<qsizetype> badPosition;
    int unpairedDigit = -1;
};

// One pass over request text: each byte pair's value goes to `pair`, in
// order. Outside text may have white space, a separator or a "0x" where a
// pair starts, never inside one.
template <typename Pair>
Scanned scan(QStringView text, RequestForm form, Pair pair)
{
    const bool outside = form == RequestForm::Outside;
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    int high = -1;
    for (qsizetype i = 0; i < size; ++i) {
        // Most text is nothing but pairs: two digits a byte, in one step.
        // ("0x" never passes here: x is no digit.)
        if (high < 0 && i + 1 < size && chars[i] < asciiKinds.size() && chars[i + 1] < asciiKinds.size()) {
            const quint8 first = asciiKinds[chars[i]];
            const quint8 second = asciiKinds[chars[i + 1]];
            if ((first | second) < 16) {
                pair(quint8(first << 4 | second));
                ++i;
                continue;
            }
        }
        const char16_t c = chars[i];
        const quint8 kind = kindOf(c);
        if (kind < 16) {
            if (outside && high < 0 && c == u'0' && i + 1 < size && (chars[i + 1] == u'x' || chars[i + 1] == u'X')) {
                ++i;
                continue;
            }
            if (high < 0) {
                high = kind;
            } else {
                pair(quint8(high << 4 | kind));
                high = -1;
            }
            continue;
        }
        // Between pairs only: "8 0 3 1 40" is not 80 31 40.
        if (outside && (kind == space || kind == separator) && high < 0)
            continue;
        return {i + 1, high};
    }
    return {std::nullopt, high};
}

RequestCheck refused(const QString &why)
{
    return {std::nullopt, QStringLiteral("Invalid request - ") + why};
}

}

OutsideText readOutsideText(QStringView text)
{
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    OutsideText read;
    read.digits.reserve(text.size());
    const Scanned scanned = scan(text, RequestForm::Outside, [&](quint8 byte) {
        read.digits.append(QChar(digits[byte >> 4]));
        read.digits.append(QChar(digits[byte & 0x0F]));
    });
    read.badPosition = scanned.badPosition;
    if (read.badPosition)
        read.digits.clear();
    else if (scanned.unpairedDigit >= 0)
        read.digits.append(QChar(digits[scanned.unpairedDigit]));
    return read;
}

RequestCheck checkRequest(const QString &request, RequestForm form)
{
    if (form == RequestForm::Typed && request.size() > longestRequest)
        return refused(QStringLiteral("too long"));

    // The frame is built in the same pass that checks the text: start byte,
    // then each pair's byte. Room for every pair the text could hold;
    // trimmed to what it held.
    QByteArray bytes(1 + request.size() / 2 + 2, Qt::Uninitialized);
    char *out = bytes.data();
    *out++ = char(0x01);
    const Scanned scanned = scan(request, form, [&](quint8 byte) { *out++ = char(byte); });
    const qsizetype digitCount = 2 * (out - bytes.constData() - 1) + (scanned.unpairedDigit < 0 ? 0 : 1);
    if (scanned.badPosition)
        return refused(QStringLiteral("bad character at position %1").arg(*scanned.badPosition));
    if (digitCount > longestRequest)
        return refused(QStringLiteral("too long"));
    if (digitCount % 2 != 0)
        return refused(QStringLiteral("odd number of digits"));

    bytes.truncate(out - bytes.constData());
    bytes += Mod2::lrc(bytes);
    return {RequestFrame{std::move(bytes)}, {}};
}
