#include "bytepairs.h"

#include <array>

namespace {

// What a character below 128 is in byte-pair text: a digit's value (0-15),
// or one of these. One look-up per character: requests run to 32,760 digits.
constexpr quint8 notHex = 0x10;
constexpr quint8 space = 0x11;      // as QChar::isSpace() has it, line ends aside
constexpr quint8 separator = 0x12;  // ':' '-' ','
constexpr quint8 wildcard = 0x13;   // X or x
constexpr quint8 star = 0x14;
constexpr quint8 lineEnd = 0x15;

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
    for (const int c : {' ', '\t'})
        kinds[c] = space;
    for (const int c : {'\n', '\v', '\f', '\r'})
        kinds[c] = lineEnd;
    for (const int c : {':', '-', ','})
        kinds[c] = separator;
    kinds['X'] = kinds['x'] = wildcard;
    kinds['*'] = star;
    return kinds;
}();

quint8 kindOf(char16_t c)
{
    if (c < asciiKinds.size())
        return asciiKinds[c];
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return lineEnd;
    return QChar::isSpace(c) ? space : notHex;
}

// 1 for a line end, as kindOf() has them, else 0; in plain arithmetic, with
// no branch, so that a loop of it goes many characters a step.
unsigned lineEndBit(char16_t c)
{
    return unsigned(char16_t(c - u'\n') <= char16_t(u'\r' - u'\n')) | unsigned(c == 0x85) | unsigned(char16_t(c | 1) == 0x2029);
}

// Whether any character of the text is a line end. Asked of blocks of a
// fixed size with no way out inside, which the compiler does many
// characters a step; a character at a time, this was a tenth of the time
// of sending long requests.
bool anyLineEnd(QStringView text)
{
    constexpr qsizetype block = 32;
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    for (; i + block <= size; i += block) {
        unsigned any = 0;
        for (qsizetype k = 0; k < block; ++k)
            any |= lineEndBit(chars[i + k]);
        if (any)
            return true;
    }
    unsigned any = 0;
    for (; i < size; ++i)
        any |= lineEndBit(chars[i]);
    return any;
}

// The high half of a pair that is a wildcard rather than a digit.
constexpr int wildHigh = 0x10;

}

QString PairFault::message(qsizetype offset) const
{
    const qsizetype at = offset + position;
    switch (kind) {
    case Kind::BadCharacter:
        return QStringLiteral("bad character at position %1").arg(at);
    case Kind::SeparatorInsidePair:
        return QStringLiteral("separator inside a byte pair at position %1").arg(at);
    case Kind::BadWildcard:
        return QStringLiteral("bad wildcard at position %1").arg(at);
    case Kind::StarBeforeEnd:
        return QStringLiteral("* before the end at position %1").arg(at);
    case Kind::LineEnd:
        return QStringLiteral("line end at position %1").arg(at);
    }
    return {};
}

QString PairScan::error(qsizetype offset) const
{
    if (fault)
        return fault->message(offset);
    if (unpairedDigit >= 0)
        return QStringLiteral("odd number of digits");
    return {};
}

PairScan scanPairs(QStringView text, PairRules rules, QByteArray &bytes, QByteArray *anyByte)
{
    const bool wildcards = rules.wildcards && anyByte;
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    // Written in place, room made first for every pair the text could
    // hold and trimmed to what it held: requests run to 16,380 pairs.
    const qsizetype bytesBefore = bytes.size();
    bytes.resize(bytesBefore + size / 2 + 1);
    char *out = bytes.data() + bytesBefore;
    char *anyOut = nullptr;
    if (wildcards) {
        const qsizetype anyBefore = anyByte->size();
        anyByte->resize(anyBefore + size / 2 + 1);
        anyOut = anyByte->data() + anyBefore;
    }
    PairScan scan;
    const auto done = [&] {
        bytes.truncate(out - bytes.constData());
        if (wildcards)
            anyByte->truncate(anyOut - anyByte->constData());
        return scan;
    };
    const auto fault = [&](PairFault::Kind kind, qsizetype index) {
        scan.fault = PairFault{kind, index + 1};
        return done();
    };
    const auto pair = [&](int byte, bool any) {
        *out++ = char(byte);
        if (wildcards)
            *anyOut++ = any ? '\1' : '\0';
    };
    int high = -1;  // the first half of a pair, while its second is awaited
    qsizetype highAt = 0;
    for (qsizetype i = 0; i < size; ++i) {
        // Most text is nothing but pairs: for as long as it is, two digits
        // a byte in a loop of its own, with nothing else to ask.
        // ("0x" never passes here: x is no digit.)
        if (high < 0) {
            for (; i + 1 < size; i += 2) {
                const char16_t a = chars[i];
                const char16_t b = chars[i + 1];
                if (char16_t(a | b) >= asciiKinds.size())
                    break;
                const quint8 first = asciiKinds[a];
                const quint8 second = asciiKinds[b];
                if ((first | second) >= 16)
                    break;
                pair(first << 4 | second, false);
            }
            if (i == size)
                break;
        }
        const char16_t c = chars[i];
        const quint8 kind = kindOf(c);
        if (kind < 16) {
            if (high == wildHigh)
                return fault(PairFault::Kind::BadWildcard, highAt);
            if (high >= 0) {
                pair(high << 4 | kind, false);
                high = -1;
            } else if (rules.separators && c == u'0' && i + 1 < size && (chars[i + 1] == u'x' || chars[i + 1] == u'X')) {
                ++i;
            } else {
                high = kind;
                highAt = i;
            }
            continue;
        }
        if ((kind == space || kind == separator) && rules.separators) {
            // Between pairs only: "8 0 3 1 40" is not 80 31 40.
            if (high < 0)
                continue;
            return fault(PairFault::Kind::SeparatorInsidePair, i);
        }
        if (kind == wildcard && wildcards) {
            if (high < 0) {
                high = wildHigh;
                highAt = i;
                continue;
            }
            if (high != wildHigh)
                return fault(PairFault::Kind::BadWildcard, i);
            pair(0, true);
            high = -1;
            continue;
        }
        if (kind == star && wildcards) {
            if (i + 1 < size)
                return fault(PairFault::Kind::StarBeforeEnd, i);
            if (high == wildHigh)
                return fault(PairFault::Kind::BadWildcard, highAt);
            scan.anyRest = true;
            break;
        }
        if (kind == lineEnd)
            return fault(PairFault::Kind::LineEnd, i);
        return fault(PairFault::Kind::BadCharacter, i);
    }
    if (high == wildHigh)
        return fault(PairFault::Kind::BadWildcard, highAt);
    scan.unpairedDigit = high;
    return done();
}

bool isLineEnd(QChar c)
{
    return kindOf(c.unicode()) == lineEnd;
}

std::optional<QStringView> singleLine(QStringView text)
{
    // Nearly every text is one line with no line end in it at all: found
    // so in one pass the compiler can do many characters a step, before
    // any character is asked what it is.
    if (!anyLineEnd(text))
        return text;
    const auto blank = [](QChar c) { return c.isSpace(); };  // line ends are white space too
    qsizetype first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    if (first == text.size())
        return text.first(0);
    qsizetype last = text.size() - 1;
    while (blank(text[last]))
        --last;
    for (qsizetype i = first; i < last; ++i) {
        if (isLineEnd(text[i]))
            return std::nullopt;
    }
    // The line runs from the line end before its first character to the
    // one after its last, white space at either end included.
    qsizetype start = first;
    while (start > 0 && !isLineEnd(text[start - 1]))
        --start;
    qsizetype end = last + 1;
    while (end < text.size() && !isLineEnd(text[end]))
        ++end;
    return text.sliced(start, end - start);
}
