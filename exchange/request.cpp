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

// One pass over request text: each hex digit's value goes to `digit`, in
// order; the result is the position (from 1) of the first character that
// cannot stand where it does, if there is one.
template <typename Digit>
std::optional<qsizetype> scan(QStringView text, RequestForm form, Digit digit)
{
    const bool outside = form == RequestForm::Outside;
    bool betweenPairs = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const quint8 kind = kindOf(c);
        if (kind < 16) {
            if (outside && betweenPairs && c == u'0' && i + 1 < text.size()
                && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
                ++i;
                continue;
            }
            digit(kind);
            betweenPairs = !betweenPairs;
            continue;
        }
        if (outside && (kind == space || (kind == separator && betweenPairs)))
            continue;
        return i + 1;
    }
    return std::nullopt;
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
    read.badPosition = scan(text, RequestForm::Outside, [&](int value) { read.digits.append(QChar(digits[value])); });
    if (read.badPosition)
        read.digits.clear();
    return read;
}

RequestCheck checkRequest(const QString &request, RequestForm form)
{
    if (form == RequestForm::Typed && request.size() > longestRequest)
        return refused(QStringLiteral("too long"));

    // The frame is built in the same pass that checks the text: start byte,
    // each pair's byte, and their exclusive-or for the LRC.
    // Room for every pair the text could hold; trimmed to what it held.
    QByteArray bytes(1 + request.size() / 2 + 2, Qt::Uninitialized);
    char *out = bytes.data();
    *out++ = char(0x01);
    quint8 x = 0x01;
    int high = -1;  // the first digit of a pair, until its second comes
    const auto bad = scan(request, form, [&](int value) {
        if (high < 0) {
            high = value;
            return;
        }
        const auto byte = quint8(high * 16 + value);
        high = -1;
        *out++ = char(byte);
        x ^= byte;
    });
    const qsizetype digitCount = 2 * (out - bytes.constData() - 1) + (high < 0 ? 0 : 1);
    if (bad)
        return refused(QStringLiteral("bad character at position %1").arg(*bad));
    if (digitCount > longestRequest)
        return refused(QStringLiteral("too long"));
    if (digitCount % 2 != 0)
        return refused(QStringLiteral("odd number of digits"));

    const quint8 check = x ^ 0xFF;
    *out++ = char(x);
    *out++ = char(check);
    bytes.truncate(out - bytes.constData());
    return {RequestFrame{Mod2::byteToHex(x) + Mod2::byteToHex(check), std::move(bytes)}, {}};
}
