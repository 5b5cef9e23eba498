// Whatever is typed or pasted into the request field: either a frame that
// carries exactly the typed bytes under a valid LRC, or a one-line refusal
// and nothing to send.

#include "fuzzcheck.h"
#include "lrc.h"
#include "reply.h"
#include "request.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

bool isHexDigitAnyCase(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The refusal the request deserves, or an empty text when it can be sent.
QString expectedRefusal(const QString &request)
{
    if (request.size() + 6 > Lrc::maxInput)
        return QStringLiteral("Invalid request - too long");
    for (qsizetype i = 0; i < request.size(); ++i) {
        if (isLineEnd(request[i]))
            return QStringLiteral("Invalid request - line end at position %1").arg(i + 1);
        if (!isHexDigitAnyCase(request[i]))
            return QStringLiteral("Invalid request - bad character at position %1").arg(i + 1);
    }
    if (request.size() % 2 != 0)
        return QStringLiteral("Invalid request - odd number of digits");
    return {};
}

void checkFrame(const QString &request, const RequestFrame &frame)
{
    const QByteArray typed = QByteArray::fromHex(request.toLatin1());
    const QByteArray &bytes = frame.bytes;
    FUZZ_REQUIRE(bytes.size() == 1 + typed.size() + 2);
    FUZZ_REQUIRE(bytes.front() == '\x01');
    FUZZ_REQUIRE(bytes.mid(1, typed.size()) == typed);

    quint8 x = 0;
    for (qsizetype i = 0; i + 2 < bytes.size(); ++i)
        x ^= quint8(bytes[i]);
    FUZZ_REQUIRE(quint8(bytes[bytes.size() - 2]) == x);
    FUZZ_REQUIRE(quint8(bytes[bytes.size() - 1]) == quint8(x ^ 0xFF));

    // Requests and replies share the block check: a frame we build must pass
    // the check we apply to what comes back.
    FUZZ_REQUIRE(Reply::outcome(bytes).kind != ExchangeOutcome::Kind::BadChecksum);
}

void check(const QString &request)
{
    const RequestCheck result = checkRequest(request);
    const QString refusal = expectedRefusal(request);
    if (!refusal.isEmpty()) {
        FUZZ_REQUIRE(!result.frame);
        FUZZ_REQUIRE(result.refusal == refusal);
        FUZZ_REQUIRE(isOneLine(result.refusal));
        return;
    }
    FUZZ_REQUIRE(result.frame && result.refusal.isEmpty());
    checkFrame(request, *result.frame);

    QString upper = request;
    for (QChar &c : upper) {
        if (c >= u'a' && c <= u'f')
            c = QChar(c.unicode() - 32);
    }
    FUZZ_REQUIRE(checkRequest(upper) == result);
}

}

// Text from outside keeps its hex digits in order and adds none: the digits
// it yields are the text's own with only separators taken out, a request
// written with separators between its pairs is the same request, and one
// with a separator inside a pair is refused.
void checkOutside(const QString &text)
{
    const OutsideText read = readOutsideText(text);
    if (read.fault) {
        FUZZ_REQUIRE(read.fault->position >= 1 && read.fault->position <= text.size());
        FUZZ_REQUIRE(read.digits.isEmpty());
        FUZZ_REQUIRE(checkRequest(text, RequestForm::Outside).refusal
                     == QStringLiteral("Invalid request - ") + read.fault->message());
        // The same text as an expected reply's pattern is refused with the
        // same words, unless it holds what only patterns allow.
        if (!text.contains(u'x', Qt::CaseInsensitive) && !text.contains(u'*')) {
            QByteArray bytes;
            QByteArray anyByte;
            FUZZ_REQUIRE(scanPairs(text, {true, true}, bytes, &anyByte).fault == read.fault);
        }
    } else {
        qsizetype at = 0;
        for (const QChar digit : read.digits) {
            while (at < text.size() && text[at].toUpper() != digit)
                ++at;
            FUZZ_REQUIRE(at < text.size());
            ++at;
        }
        FUZZ_REQUIRE(checkRequest(text, RequestForm::Outside) == checkRequest(read.digits));
    }

    if (expectedRefusal(text).isEmpty() && text.size() % 2 == 0) {
        QString separated;
        for (qsizetype i = 0; i < text.size(); i += 2)
            separated += QStringLiteral("0x") + text.mid(i, 2) + (i % 4 ? QStringLiteral(", ") : QStringLiteral(":\t"));
        FUZZ_REQUIRE(checkRequest(separated, RequestForm::Outside) == checkRequest(text));
        // A separator inside a pair never makes another request of it.
        if (!text.isEmpty()) {
            const QString split = text.first(1) + u' ' + text.sliced(1);
            FUZZ_REQUIRE(checkRequest(split, RequestForm::Outside).refusal
                         == QStringLiteral("Invalid request - separator inside a byte pair at position 2"));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(QString::fromLatin1(bytes));
    check(QString::fromUtf8(bytes));
    checkOutside(QString::fromLatin1(bytes));

    // Inputs far longer than the fuzzer makes: a leading FF pads the rest
    // with zeros to just below, at or just above the longest request.
    if (!bytes.isEmpty() && quint8(bytes.front()) == 0xFF) {
        const QString text = QString::fromLatin1(bytes.sliced(1));
        const qsizetype length = longestRequest - 1 + quint8(bytes.back()) % 3;
        check(text + QString(qMax<qsizetype>(0, length - text.size()), u'0'));
    }
    return 0;
}
