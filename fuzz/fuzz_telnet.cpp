// The telnet codec and the Com Port Control client on any stream a relay
// or a broken line can deliver, cut into any pieces.
//
// Input: one byte n, then n piece lengths, then the stream. Each piece
// length k delivers the next k bytes in one call (0 makes an empty call);
// whatever is left comes in a last call.

#include "comportclient.h"
#include "fuzzcheck.h"
#include "telnetcodec.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using Kind = Telnet::Command::Kind;

bool isNegotiation(const Telnet::Command &command)
{
    return command.kind == Kind::Will || command.kind == Kind::Wont || command.kind == Kind::Do
        || command.kind == Kind::Dont;
}

template <typename Feed>
void inPieces(const QByteArray &stream, std::span<const uint8_t> pieces, Feed feed)
{
    qsizetype from = 0;
    for (uint8_t length : pieces) {
        const qsizetype take = std::min<qsizetype>(length, stream.size() - from);
        feed(QByteArrayView(stream).sliced(from, take));
        from += take;
    }
    feed(QByteArrayView(stream).sliced(from));
}

// Data sent escaped comes out as it went in, and no 0xFF of it becomes a
// command, whatever stood before it in the stream as long as that had ended.
void checkEscapedData(Telnet::Decoder decoder, const QByteArray &data)
{
    if (decoder.midCommand())
        return;
    const auto out = decoder.decode(ComPortClient::encode(data));
    FUZZ_REQUIRE(out.data == data);
    FUZZ_REQUIRE(out.commands.empty());
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    if (input.empty())
        return 0;
    const size_t piecesSize = std::min<size_t>(input[0], input.size() - 1);
    const auto pieces = input.subspan(1, piecesSize);
    const auto wire = input.subspan(1 + piecesSize);
    const QByteArray stream(reinterpret_cast<const char *>(wire.data()), qsizetype(wire.size()));

    Telnet::Decoder whole;
    const auto expected = whole.decode(stream);
    FUZZ_REQUIRE(expected.data.size() <= stream.size());

    Telnet::Decoder cut;
    Telnet::Decoder::Output result;
    inPieces(stream, pieces, [&](QByteArrayView piece) { cut.decode(piece, result); });
    FUZZ_REQUIRE(result.data == expected.data);
    FUZZ_REQUIRE(result.commands == expected.commands);
    FUZZ_REQUIRE(cut.midCommand() == whole.midCommand());

    checkEscapedData(Telnet::Decoder(), stream);
    checkEscapedData(whole, stream);
    checkEscapedData(whole, QByteArray::fromHex("ff01ffff02fffb03fffa2cfff0ff"));

    // The client answers the same however the stream is cut, and at most
    // once per negotiation it received: it never starts a loop.
    ComPortClient client;
    client.opening();
    const auto answered = client.decode(stream);
    ComPortClient cutClient;
    cutClient.opening();
    QByteArray cutData;
    QByteArray cutReplies;
    inPieces(stream, pieces, [&](QByteArrayView piece) {
        const auto out = cutClient.decode(piece);
        cutData += out.data;
        cutReplies += out.replies;
    });
    FUZZ_REQUIRE(answered.data == expected.data);
    FUZZ_REQUIRE(cutData == expected.data);
    FUZZ_REQUIRE(cutReplies == answered.replies);
    const auto negotiations = std::count_if(expected.commands.begin(), expected.commands.end(), isNegotiation);
    FUZZ_REQUIRE(answered.replies.size() <= 3 * negotiations);
    // What the relay's acknowledgements say does not depend on the cuts either.
    FUZZ_REQUIRE(client.heardTelnet() == !expected.commands.empty());
    FUZZ_REQUIRE(cutClient.settingsAnswered() == client.settingsAnswered());
    FUZZ_REQUIRE(cutClient.settingsTrouble() == client.settingsTrouble());
    return 0;
}
