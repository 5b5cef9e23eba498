#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

// A property that fails is a finding like a crash: say which one and abort,
// so the fuzzer keeps the input that broke it.
#define FUZZ_REQUIRE(condition) \
    ((condition) ? void() : fuzzFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void fuzzFailed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    std::abort();
}

// The response field shows an outcome as one line; a line break in it would
// make q7265-send print two lines for one exchange.
inline bool isOneLine(const QString &text)
{
    return !text.isEmpty() && !text.contains(u'\n') && !text.contains(u'\r');
}

inline bool isUpperHex(const QString &text)
{
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return text.size() % 2 == 0;
}
