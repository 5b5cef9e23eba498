// Text cut into lines: the same lines whatever pieces it comes in, none
// holding a line end, none past the limit, and, joined again with LF,
// the text itself once its CR LF and CR are written as LF.

#include "fuzzcheck.h"
#include "linesplitter.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr qsizetype longest = 24;
constexpr qsizetype kept = 5;

struct Cut {
    QList<QByteArray> lines;
    QList<bool> tooLong;
};

// The pieces' sizes come from `sizes`, one byte each, round and round.
Cut cut(QByteArrayView text, QByteArrayView sizes)
{
    Cut result;
    LineSplitter splitter(longest, kept);
    const LineSplitter::Take take = [&](QByteArrayView line, bool tooLong) {
        result.lines.append(line.toByteArray());
        result.tooLong.append(tooLong);
        return true;
    };
    qsizetype at = 0;
    for (qsizetype k = 0; at < text.size(); ++k) {
        const qsizetype size = sizes.isEmpty() ? text.size() : 1 + quint8(sizes[k % sizes.size()]) % 40;
        const qsizetype piece = std::min(size, text.size() - at);
        FUZZ_REQUIRE(splitter.add(text.sliced(at, piece), take));
        at += piece;
    }
    FUZZ_REQUIRE(splitter.finish(take));
    return result;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first 8 bytes say how to cut, the rest is the text.
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArrayView sizes = input.first(std::min<qsizetype>(8, input.size()));
    const QByteArrayView text = input.sliced(sizes.size());

    const Cut whole = cut(text, {});
    const Cut pieces = cut(text, sizes);
    FUZZ_REQUIRE(pieces.lines == whole.lines && pieces.tooLong == whole.tooLong);

    bool anyTooLong = false;
    for (qsizetype i = 0; i < whole.lines.size(); ++i) {
        const QByteArray &line = whole.lines[i];
        FUZZ_REQUIRE(!line.contains('\n') && !line.contains('\r'));
        FUZZ_REQUIRE(line.size() <= (whole.tooLong[i] ? kept : longest));
        anyTooLong = anyTooLong || whole.tooLong[i];
    }
    if (!anyTooLong) {
        QByteArray written = text.toByteArray();
        written.replace("\r\n", "\n").replace('\r', '\n');
        QByteArray joined = whole.lines.join('\n');
        if (written.endsWith('\n'))
            joined += '\n';
        FUZZ_REQUIRE(joined == written);
    }
    return 0;
}
