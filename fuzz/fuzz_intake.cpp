// The reply's intake with bytes arriving in any chunks and the waits running
// out at any moment, driven the way the exchange drives it from readyRead
// and its wait timer.
//
// Input: one byte n, then n schedule bytes, then the bytes on the line. A
// schedule byte k > 0 delivers the next k bytes; 0 lets the current wait run
// out. Whatever is left is delivered at the end, and then the waits run out.

#include "fuzzcheck.h"
#include "reply.h"
#include "replyintake.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using Kind = ExchangeOutcome::Kind;

// The receive side of a port: bytes the line has delivered, of which the
// intake has read a prefix.
struct Line {
    QByteArray bytes;
    qsizetype delivered = 0;
    qsizetype read = 0;

    qint64 waiting() const { return delivered - read; }
};

// One turn of the exchange: read as long as the intake asks for bytes.
void take(ReplyIntake &intake, Line &line, bool waitExpired)
{
    for (;;) {
        const ReplyIntake::Phase before = intake.phase();
        const auto size = intake.readSize(line.waiting(), waitExpired);
        if (intake.phase() == ReplyIntake::Phase::Done) {
            FUZZ_REQUIRE(!size);
            return;
        }
        if (!size)
            return;
        FUZZ_REQUIRE(*size >= 0 && *size <= line.waiting());
        intake.accept(line.bytes.mid(line.read, *size));
        line.read += *size;
        // A new phase starts a new wait.
        if (intake.phase() != before)
            waitExpired = false;
    }
}

struct Result {
    ExchangeOutcome outcome;
    qsizetype read;
};

// Runs the waits out until the intake has decided; each phase has one wait,
// so two are always enough.
Result finish(ReplyIntake &intake, Line &line)
{
    line.delivered = line.bytes.size();
    take(intake, line, false);
    for (int wait = 0; wait < 2 && intake.phase() != ReplyIntake::Phase::Done; ++wait)
        take(intake, line, true);
    FUZZ_REQUIRE(intake.phase() == ReplyIntake::Phase::Done);
    return {intake.outcome(), line.read};
}

void checkOutcome(const Result &result, const QByteArray &bytes, const ReplyIntake &intake)
{
    FUZZ_REQUIRE(isOneLine(result.outcome.text));
    const QByteArray reply = bytes.first(result.read);
    FUZZ_REQUIRE(intake.reply() == reply);
    if (reply.size() < ReplyIntake::shortestHeader) {
        FUZZ_REQUIRE(result.outcome.kind == Kind::Timeout);
        return;
    }
    FUZZ_REQUIRE(result.outcome == Reply::outcome(reply));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    if (input.empty())
        return 0;
    const size_t scheduleSize = std::min<size_t>(input[0], input.size() - 1);
    const auto schedule = input.subspan(1, scheduleSize);
    const auto wire = input.subspan(1 + scheduleSize);
    const QByteArray bytes(reinterpret_cast<const char *>(wire.data()), qsizetype(wire.size()));

    ReplyIntake whole;
    Line wholeLine{bytes};
    const Result expected = finish(whole, wholeLine);
    checkOutcome(expected, bytes, whole);

    ReplyIntake chunked;
    Line chunkedLine{bytes};
    bool waitRanOut = false;
    for (uint8_t step : schedule) {
        if (step == 0) {
            waitRanOut = true;
            take(chunked, chunkedLine, true);
            continue;
        }
        chunkedLine.delivered = std::min(chunkedLine.delivered + step, bytes.size());
        take(chunked, chunkedLine, false);
    }
    const Result result = finish(chunked, chunkedLine);
    checkOutcome(result, bytes, chunked);

    // A frame that is complete before any wait runs out comes out the same
    // however it was cut up. Below a length of 7 there is no body to wait
    // for and the body read takes whatever has arrived by then, so there
    // the cut matters by design.
    const qsizetype frame = bytes.size() >= ReplyIntake::headerSize
        ? Reply::frameLength(bytes.first(ReplyIntake::headerSize))
        : 0;
    if (frame <= ReplyIntake::headerSize)
        return 0;
    // Bytes past the frame stay on the line for the next exchange to drop.
    FUZZ_REQUIRE(result.read <= frame);
    FUZZ_REQUIRE(expected.read == std::min(frame, bytes.size()));
    if (!waitRanOut) {
        FUZZ_REQUIRE(result.outcome == expected.outcome);
        FUZZ_REQUIRE(result.read == expected.read);
    }
    return 0;
}
