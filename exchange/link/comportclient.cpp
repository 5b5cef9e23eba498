#include "comportclient.h"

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

template <std::size_t N>
bool wanted(const std::array<quint8, N> &options, quint8 option)
{
    return std::find(options.begin(), options.end(), option) != options.end();
}

}

ComPortClient::ComPortClient(const ComPortSettings &settings) : m_settings(settings) {}

QByteArray ComPortClient::opening()
{
    QByteArray out;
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
    return out;
}

QByteArray ComPortClient::settingsBytes(const ComPortSettings &settings)
{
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
    for (const Command &command : out.commands)
        negotiate(command, out.replies);
    return out;
}

// RFC 1143: a request that matches the state already agreed is not answered,
// and an answer to this side's own request is not answered again, so two
// ends can never keep each other talking. An option turned down once is not
// turned down again: the relay has its answer.
void ComPortClient::negotiate(const Command &command, QByteArray &replies)
{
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
    case State::WantYes:
        state = State::No;
        break;
    case State::Yes:
        state = State::No;
        replies.append(Telnet::negotiation(no, command.code));
        break;
    }
}
