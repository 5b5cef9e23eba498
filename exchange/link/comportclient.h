#pragma once

// The client side of a telnet link with Com Port Control (RFC 2217): what to
// send on connecting so that the relay's serial device runs at the reader's
// line settings, what to answer to the relay's option negotiation, and what
// the relay's acknowledgements say it applied. Pure: the link writes
// opening() when connected, feeds every received chunk to decode(), writes
// its replies, and takes its data as the reader's bytes.

#include "telnetcodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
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
    // wants, then the line settings. A relay takes a COM-PORT subnegotiation
    // only once this side has said WILL COM-PORT, so that goes first: here,
    // or among the answers decode() made before it, which go out ahead of
    // it (the answer to a relay that opened with DO COM-PORT).
    QByteArray opening();

    // Whether the relay has sent any telnet command at all: one that never
    // does is no telnet server, or one that does not serve this client.
    bool heardTelnet() const { return m_heardTelnet; }
    // Every setting sent has been acknowledged, or the relay turned Com
    // Port Control down, so no acknowledgement will come.
    bool settingsAnswered() const;
    // Nothing when the relay acknowledged each setting as sent; else one
    // line saying what it kept or that it did not confirm.
    std::optional<QString> settingsTrouble() const;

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
    void takeAcknowledgement(const QByteArray &payload);

    ComPortSettings m_settings;
    Telnet::Decoder m_decoder;
    std::array<State, 256> m_local{};
    std::array<State, 256> m_remote{};
    // Options already turned down, each side: a relay that offers one again
    // and again gets one refusal, so that one that never reads cannot make
    // the answers pile up.
    std::array<bool, 256> m_refusedLocal{};
    std::array<bool, 256> m_refusedRemote{};
    bool m_heardTelnet = false;
    bool m_settingsSent = false;
    // What the relay said it applied, indexed by SetCommand - 1.
    std::array<std::optional<quint32>, 5> m_acknowledged{};
};
