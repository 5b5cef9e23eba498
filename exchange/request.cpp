#include "request.h"

#include "mod2.h"

namespace {

int nibble(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

bool isPairSeparator(QChar c)
{
    return c == u':' || c == u'-' || c == u',';
}

// One pass over request text: each hex digit's value goes to `digit`, in
// order; the result is the position (from 1) of the first character that
// cannot stand where it does, if there is one.
template <typename Digit>
std::optional<qsizetype> scan(QStringView text, RequestForm form, Digit digit)
{
    bool betweenPairs = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (form == RequestForm::Outside) {
            if (c.isSpace() || (betweenPairs && isPairSeparator(c)))
                continue;
            if (betweenPairs && c == u'0' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
                ++i;
                continue;
            }
        }
        const int value = nibble(c.unicode());
        if (value < 0)
            return i + 1;
        digit(value);
        betweenPairs = !betweenPairs;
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
    qsizetype digitCount = 0;
    int high = 0;
    const auto bad = scan(request, form, [&](int value) {
        if (digitCount++ % 2 == 0) {
            high = value;
            return;
        }
        const auto byte = quint8(high * 16 + value);
        *out++ = char(byte);
        x ^= byte;
    });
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
