#pragma once

// The client side of a telnet link with Com Port Control (RFC 2217): what to
// send on connecting so that the relay's serial device runs at the reader's
// line settings, and what to answer to the relay's option negotiation. Pure:
// the link writes opening() when connected, feeds every received chunk to
// decode(), writes its replies, and takes its data as the reader's bytes.

#include "telnetcodec.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <vector>

// In the coding Com Port Control uses on the wire.
struct ComPortSettings {
    quint32 baudRate = 9600;
    quint8 dataSize = 8;
    quint8 parity = 1;   // 1 none, 2 odd, 3 even, 4 mark, 5 space
    quint8 stopSize = 1; // 1 one, 2 two, 3 one and a half
    quint8 control = 1;  // 1 no flow control, 2 XON/XOFF, 3 hardware
};

class ComPortClient
{
public:
    // Client-to-relay subnegotiation commands; the relay's acknowledgement
    // of each carries the same code plus 100.
    enum SetCommand : quint8 {
        setBaudRate = 1,
        setDataSize = 2,
        setParity = 3,
        setStopSize = 4,
        setControl = 5,
    };

    struct Output {
        QByteArray data;    // the reader's bytes
        QByteArray replies; // to send back to the relay, as they are
        std::vector<Telnet::Command> commands; // all the relay sent, for a log
    };

    explicit ComPortClient(const ComPortSettings &settings = {});

    // Sent at connect, without waiting for the relay: the options this side
    // wants, then the line settings. Acknowledgements are never waited for;
    // a relay may send them late or not at all.
    QByteArray opening();

    Output decode(QByteArrayView bytes);
    static QByteArray encode(QByteArrayView data) { return Telnet::escape(data); }

    // Whether an option is in force: on this side (after the relay's DO)
    // or on the relay's (after its WILL).
    bool localEnabled(quint8 option) const { return m_local[option] == State::Yes; }
    bool remoteEnabled(quint8 option) const { return m_remote[option] == State::Yes; }

    static QByteArray settingsBytes(const ComPortSettings &settings);

private:
    // RFC 1143's states for one side of one option; this side never turns
    // an option off, so the two states for that are not needed.
    enum class State : quint8 { No, WantYes, Yes };

    void negotiate(const Telnet::Command &command, QByteArray &replies);

    ComPortSettings m_settings;
    Telnet::Decoder m_decoder;
    std::array<State, 256> m_local{};
    std::array<State, 256> m_remote{};
    // Options already turned down, each side: a relay that offers one again
    // and again gets one refusal, so that one that never reads cannot make
    // the answers pile up.
    std::array<bool, 256> m_refusedLocal{};
    std::array<bool, 256> m_refusedRemote{};
};
