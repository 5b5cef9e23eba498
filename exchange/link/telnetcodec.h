#pragma once

// The telnet byte stream, split into data and commands. A relay that speaks
// telnet interleaves its commands with the reader's bytes and doubles every
// 0xFF of data; this codec undoes both, keeping its place across calls so
// that however the network cuts the stream the outcome is the same.

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace Telnet {

inline constexpr quint8 iac = 255;
inline constexpr quint8 dont = 254;
inline constexpr quint8 doOption = 253;
inline constexpr quint8 wont = 252;
inline constexpr quint8 will = 251;
inline constexpr quint8 sb = 250;
inline constexpr quint8 se = 240;
// Codes 241 to 249 (NOP, data mark, break, ..., go ahead) are the
// commands without an argument.
inline constexpr quint8 nop = 241;

inline constexpr quint8 binaryOption = 0;
inline constexpr quint8 echoOption = 1;
inline constexpr quint8 suppressGoAheadOption = 3;
inline constexpr quint8 comPortOption = 44;

struct Command {
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation, Other };

    Kind kind = Kind::Other;
    // The option of a negotiation or subnegotiation; for Other, the byte
    // that followed IAC (NOP, go ahead, or a byte no command has).
    quint8 code = 0;
    // A subnegotiation's bytes between the option and IAC SE, undoubled.
    QByteArray payload;

    friend bool operator==(const Command &, const Command &) = default;
};

// Data with every 0xFF doubled, ready to send.
QByteArray escape(QByteArrayView data);

// The bytes of IAC SB <option> <payload> IAC SE, 0xFF in the payload doubled.
QByteArray subnegotiation(quint8 option, QByteArrayView payload);

QByteArray negotiation(quint8 verb, quint8 option);

class Decoder
{
public:
    // More than any subnegotiation a serial relay sends; bytes past it are
    // dropped so that an IAC SB without its IAC SE cannot grow without end.
    static constexpr qsizetype maxPayload = 1024;

    struct Output {
        QByteArray data;
        std::vector<Command> commands;
    };

    // Appends what `bytes` completes to `out`: the data bytes in order, and
    // each command once its last byte is in.
    void decode(QByteArrayView bytes, Output &out);
    Output decode(QByteArrayView bytes);

    // True while a command has started and not ended: the bytes so far are
    // neither data nor a command yet.
    bool midCommand() const { return m_state != State::Data; }

private:
    enum class State { Data, Iac, Negotiation, SubOption, SubData, SubIac };

    void afterIac(quint8 byte, Output &out);
    void appendPayload(quint8 byte);

    State m_state = State::Data;
    Command::Kind m_verb = Command::Kind::Other;
    Command m_sub;
};

}
