/*
 * Works out the bytes a telnet client sends and what the relay's bytes mean, with no I/O of its
 * own. opening() builds the option requests and the line settings; decode() then splits each
 * received chunk, hands Com Port Control subnegotiations to takeAcknowledgement() and passes the
 * commands to negotiate(), which moves the per-option states and appends replies.
 * settingsAnswered() and settingsTrouble() read the outcome from those states and the stored
 * acknowledgements, so they mean something only once opening() has run.
 */
#include "comportclient.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <utility>

using Telnet::Command;

namespace {

// Binary both ways so that every byte value passes as it is (no CR NUL),
// go-ahead suppressed both ways, no echo from the relay, and Com Port
// Control on this side, which is how a client asks to set the line.
constexpr std::array localWanted{Telnet::binaryOption, Telnet::suppressGoAheadOption,
                                 Telnet::comPortOption};
constexpr std::array remoteWanted{Telnet::binaryOption, Telnet::suppressGoAheadOption};

// The size is a template parameter because the two lists differ in length, three options against
// two.
template <std::size_t N>
bool wanted(const std::array<quint8, N> &options, quint8 option)
{
    return std::find(options.begin(), options.end(), option) != options.end();
}

constexpr quint8 acknowledgementOffset = 100;

// A value outside the coding is shown as its number, so an odd acknowledgement such as 9 still
// reads "parity 9"; stopName() and controlName() do the same.
QString parityName(quint32 parity)
{
    switch (parity) {
    case 1: return QStringLiteral("no parity");
    case 2: return QStringLiteral("odd parity");
    case 3: return QStringLiteral("even parity");
    case 4: return QStringLiteral("mark parity");
    case 5: return QStringLiteral("space parity");
    default: return QStringLiteral("parity %1").arg(parity);
    }
}

QString stopName(quint32 stop)
{
    switch (stop) {
    case 1: return QStringLiteral("1 stop bit");
    case 2: return QStringLiteral("2 stop bits");
    case 3: return QStringLiteral("1.5 stop bits");
    default: return QStringLiteral("stop size %1").arg(stop);
    }
}

// An applied value is 1 to 3 here, since takeAcknowledgement() drops the rest; the fallback can
// only show a value that was asked for.
QString controlName(quint32 control)
{
    switch (control) {
    case 1: return QStringLiteral("no flow control");
    case 2: return QStringLiteral("XON/XOFF flow control");
    case 3: return QStringLiteral("hardware flow control");
    default: return QStringLiteral("flow control %1").arg(control);
    }
}

// "1200 baud, not 9600": what the relay kept against what was asked.
QString kept(ComPortClient::SetCommand command, quint32 applied, quint32 asked)
{
    switch (command) {
    case ComPortClient::setBaudRate:
        return QStringLiteral("%1 baud, not %2").arg(applied).arg(asked);
    case ComPortClient::setDataSize:
        return QStringLiteral("%1 data bits, not %2").arg(applied).arg(asked);
    case ComPortClient::setParity:
        return QStringLiteral("%1, not %2").arg(parityName(applied), parityName(asked));
    case ComPortClient::setStopSize:
        return QStringLiteral("%1, not %2").arg(stopName(applied), stopName(asked));
    case ComPortClient::setControl:
        return QStringLiteral("%1, not %2").arg(controlName(applied), controlName(asked));
    }
    return {};
}

}

ComPortClient::ComPortClient(const ComPortSettings &settings) : m_settings(settings) {}

QByteArray ComPortClient::opening()
{
    QByteArray out;
    // An option may already be Yes if decode() ran first and agreed to the relay's DO. Asking
    // again would be needless, so only No moves to WantYes.
    for (quint8 option : localWanted) {
        if (m_local[option] == State::No) {
            m_local[option] = State::WantYes;
            out.append(Telnet::negotiation(Telnet::will, option));
        }
    }
    for (quint8 option : remoteWanted) {
        if (m_remote[option] == State::No) {
            m_remote[option] = State::WantYes;
            out.append(Telnet::negotiation(Telnet::doOption, option));
        }
    }
    out.append(settingsBytes(m_settings));
    // From here on State::No for Com Port Control means a refusal; before this it is just the
    // starting value.
    m_settingsSent = true;
    return out;
}

bool ComPortClient::settingsAnswered() const
{
    if (m_settingsSent && m_local[Telnet::comPortOption] == State::No)
        return true;
    // An entry is empty until its acknowledgement arrives, so a single unanswered setting keeps
    // this false.
    return std::all_of(m_acknowledged.begin(), m_acknowledged.end(), [](const auto &v) { return v.has_value(); });
}

std::optional<QString> ComPortClient::settingsTrouble() const
{
    // Checked first: without the option no acknowledgement is due, and the "did not confirm"
    // message below would hide the real reason.
    if (m_settingsSent && m_local[Telnet::comPortOption] == State::No)
        return QStringLiteral("the server refused Com Port Control: the line settings are its own");
    const std::pair<SetCommand, quint32> asked[] = {
        {setBaudRate, m_settings.baudRate}, {setDataSize, m_settings.dataSize}, {setParity, m_settings.parity},
        {setStopSize, m_settings.stopSize}, {setControl, m_settings.control}};
    QStringList differences;
    bool missing = false;
    for (const auto &[command, value] : asked) {
        // SetCommand counts from 1 and the array from 0: setControl, 5, is in entry 4.
        const std::optional<quint32> &applied = m_acknowledged[command - 1];
        if (!applied)
            missing = true;
        else if (*applied != value)
            differences.append(kept(command, *applied, value));
    }
    // A known difference outranks a missing answer. With 9600 asked and 1200 acknowledged this
    // gives "the server kept 1200 baud, not 9600", even if other settings are still unanswered.
    if (!differences.isEmpty())
        return QStringLiteral("the server kept %1").arg(differences.join(QStringLiteral("; ")));
    if (missing)
        return QStringLiteral("the server did not confirm the line settings");
    return std::nullopt;
}

// RFC 2217: the relay answers each SET-* with the value it applied, its
// code 100 more than the command's; the baud rate in four bytes, network
// order, the others in one.
void ComPortClient::takeAcknowledgement(const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    // The cast keeps a byte above 127 from turning negative where char is signed. Code 101 gives
    // 1, setBaudRate, and 105 gives 5, setControl; other codes fall outside the range and are
    // dropped.
    const int command = quint8(payload[0]) - acknowledgementOffset;
    if (command < setBaudRate || command > setControl)
        return;
    // The code byte and four value bytes make five. A shorter payload is ignored and the entry
    // stays as it was.
    if (command == setBaudRate) {
        if (payload.size() >= 5)
            m_acknowledged[0] = qFromBigEndian<quint32>(payload.constData() + 1);
        return;
    }
    if (payload.size() < 2)
        return;
    // SET-CONTROL also carries break, DTR and RTS; only the outbound flow
    // control settings (1 to 3) answer the one sent.
    if (command == setControl && (quint8(payload[1]) < 1 || quint8(payload[1]) > 3))
        return;
    // A later acknowledgement of the same setting replaces the earlier one, so the relay's latest
    // word counts.
    m_acknowledged[command - 1] = quint8(payload[1]);
}

QByteArray ComPortClient::settingsBytes(const ComPortSettings &settings)
{
    // 9600 becomes the bytes 00 00 25 80 on any host, the layout takeAcknowledgement() reads back.
    char network[4];
    qToBigEndian(settings.baudRate, network);
    QByteArray out = Telnet::subnegotiation(
        Telnet::comPortOption, QByteArray(1, char(setBaudRate)).append(network, 4));
    for (auto [command, value] : {std::pair{setDataSize, settings.dataSize},
                                  std::pair{setParity, settings.parity},
                                  std::pair{setStopSize, settings.stopSize},
                                  std::pair{setControl, settings.control}}) {
        const char payload[] = {char(command), char(value)};
        out.append(Telnet::subnegotiation(Telnet::comPortOption, QByteArrayView(payload, 2)));
    }
    return out;
}

ComPortClient::Output ComPortClient::decode(QByteArrayView bytes)
{
    Telnet::Decoder::Output decoded = m_decoder.decode(bytes);
    Output out{std::move(decoded.data), {}, std::move(decoded.commands)};
    // Commands are handled in the order they came, so the replies keep that order too. negotiate()
    // ignores a subnegotiation, so every command can be passed on to it.
    for (const Command &command : out.commands) {
        m_heardTelnet = true;
        if (command.kind == Command::Kind::Subnegotiation && command.code == Telnet::comPortOption)
            takeAcknowledgement(command.payload);
        negotiate(command, out.replies);
    }
    return out;
}

// RFC 1143: a request that matches the state already agreed is not answered,
// and an answer to this side's own request is not answered again, so two
// ends can never keep each other talking. An option turned down once is not
// turned down again: the relay has its answer.
void ComPortClient::negotiate(const Command &command, QByteArray &replies)
{
    // WILL and WONT speak of the relay's own side, DO and DONT of this one. That picks the state
    // table, the wanted list and the pair of reply verbs below.
    const bool remoteSide = command.kind == Command::Kind::Will || command.kind == Command::Kind::Wont;
    const bool enable = command.kind == Command::Kind::Will || command.kind == Command::Kind::Do;
    if (!remoteSide && command.kind != Command::Kind::Do && command.kind != Command::Kind::Dont)
        return;

    State &state = remoteSide ? m_remote[command.code] : m_local[command.code];
    const bool agree = remoteSide ? wanted(remoteWanted, command.code) : wanted(localWanted, command.code);
    const quint8 yes = remoteSide ? Telnet::doOption : Telnet::will;
    const quint8 no = remoteSide ? Telnet::dont : Telnet::wont;

    if (enable) {
        switch (state) {
        // The relay asked first. DO binary gets WILL binary and the option is on at once; an
        // unwanted WILL echo gets one DONT and the state stays No.
        case State::No:
            if (agree) {
                state = State::Yes;
                replies.append(Telnet::negotiation(yes, command.code));
            } else if (bool &refused = remoteSide ? m_refusedRemote[command.code] : m_refusedLocal[command.code];
                       !refused) {
                refused = true;
                replies.append(Telnet::negotiation(no, command.code));
            }
            break;
        case State::WantYes:
            state = State::Yes;
            break;
        case State::Yes:
            break;
        }
        return;
    }
    switch (state) {
    case State::No:
        break;
    // The relay declined the request. For Com Port Control this is the state that
    // settingsAnswered() and settingsTrouble() take as a refusal.
    case State::WantYes:
        state = State::No;
        break;
    // An option in force is withdrawn, and that is confirmed. A later request for it starts from
    // No and can be agreed again.
    case State::Yes:
        state = State::No;
        replies.append(Telnet::negotiation(no, command.code));
        break;
    }
}
