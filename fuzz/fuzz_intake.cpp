// The reply's intake with bytes arriving in any chunks and the waits running
// out at any moment.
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

// Delivers bytes [from, to) of `bytes` and lets the intake take what it
// will, the way the exchange does on readyRead and when a wait runs out.
// Nothing handed in is lost: what was taken and what is left are, in
// order, what came.
void deliver(ReplyIntake &intake, const QByteArray &bytes, qsizetype &delivered, qsizetype to, bool waitExpired)
{
    intake.arrive(QByteArrayView(bytes).sliced(delivered, to - delivered));
    delivered = to;
    const qsizetype before = intake.reply().size();
    qsizetype taken = 0;
    for (const QByteArray &piece : intake.take(waitExpired))
        taken += piece.size();
    FUZZ_REQUIRE(intake.reply().size() == before + taken);
    FUZZ_REQUIRE(intake.reply() + intake.unread() == bytes.first(delivered));
}

struct Result {
    ExchangeOutcome outcome;
    qsizetype read;
};

// Runs the waits out until the intake has decided; the header and the body
// have one wait each, so two are always enough.
Result finish(ReplyIntake &intake, const QByteArray &bytes, qsizetype &delivered)
{
    deliver(intake, bytes, delivered, bytes.size(), false);
    for (int wait = 0; wait < 2 && intake.progress() != ReplyIntake::Progress::Done; ++wait)
        deliver(intake, bytes, delivered, bytes.size(), true);
    FUZZ_REQUIRE(intake.progress() == ReplyIntake::Progress::Done);
    FUZZ_REQUIRE(intake.take(true).isEmpty());
    return {intake.outcome(), intake.reply().size()};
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
    qsizetype wholeDelivered = 0;
    const Result expected = finish(whole, bytes, wholeDelivered);
    checkOutcome(expected, bytes, whole);

    ReplyIntake chunked;
    qsizetype delivered = 0;
    bool waitRanOut = false;
    for (uint8_t step : schedule) {
        if (step == 0) {
            waitRanOut = true;
            deliver(chunked, bytes, delivered, delivered, true);
            continue;
        }
        deliver(chunked, bytes, delivered, std::min(delivered + step, bytes.size()), false);
    }
    const Result result = finish(chunked, bytes, delivered);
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
    // Bytes past the frame are never part of the reply.
    FUZZ_REQUIRE(result.read <= frame);
    FUZZ_REQUIRE(expected.read == std::min(frame, bytes.size()));
    if (!waitRanOut) {
        FUZZ_REQUIRE(result.outcome == expected.outcome);
        FUZZ_REQUIRE(result.read == expected.read);
    }
    return 0;
}
