#include "telnetcodec.h"

namespace Telnet {

QByteArray escape(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() + data.count(char(iac)));
    for (char byte : data) {
        out.append(byte);
        if (quint8(byte) == iac)
            out.append(byte);
    }
    return out;
}

QByteArray subnegotiation(quint8 option, QByteArrayView payload)
{
    QByteArray out;
    out.append(char(iac)).append(char(sb)).append(char(option));
    out.append(escape(payload));
    out.append(char(iac)).append(char(se));
    return out;
}

QByteArray negotiation(quint8 verb, quint8 option)
{
    return QByteArray().append(char(iac)).append(char(verb)).append(char(option));
}

Decoder::Output Decoder::decode(QByteArrayView bytes)
{
    Output out;
    decode(bytes, out);
    return out;
}

void Decoder::decode(QByteArrayView bytes, Output &out)
{
    for (char c : bytes) {
        const auto byte = quint8(c);
        switch (m_state) {
        case State::Data:
            if (byte == iac)
                m_state = State::Iac;
            else
                out.data.append(c);
            break;
        case State::Iac:
            afterIac(byte, out);
            break;
        case State::Negotiation:
            out.commands.push_back({m_verb, byte, {}});
            m_state = State::Data;
            break;
        case State::SubOption:
            m_sub = {Command::Kind::Subnegotiation, byte, {}};
            m_state = State::SubData;
            break;
        case State::SubData:
            if (byte == iac)
                m_state = State::SubIac;
            else
                appendPayload(byte);
            break;
        case State::SubIac:
            if (byte == iac) {
                appendPayload(byte);
                m_state = State::SubData;
                break;
            }
            // IAC SE ends it; any other command means the relay left out the
            // IAC SE, so the subnegotiation ends here and the command counts.
            out.commands.push_back(std::move(m_sub));
            m_sub = {};
            if (byte == se)
                m_state = State::Data;
            else
                afterIac(byte, out);
            break;
        }
    }
}

void Decoder::afterIac(quint8 byte, Output &out)
{
    m_state = State::Data;
    switch (byte) {
    case iac:
        out.data.append(char(iac));
        return;
    case will:
    case wont:
    case doOption:
    case dont:
        m_verb = byte == will ? Command::Kind::Will
            : byte == wont    ? Command::Kind::Wont
            : byte == doOption ? Command::Kind::Do
                               : Command::Kind::Dont;
        m_state = State::Negotiation;
        return;
    case sb:
        m_state = State::SubOption;
        return;
    default:
        // NOP, go ahead and the rest carry nothing; a byte no command has is
        // taken out with its IAC all the same, since it was never data.
        out.commands.push_back({Command::Kind::Other, byte, {}});
        return;
    }
}

void Decoder::appendPayload(quint8 byte)
{
    if (m_sub.payload.size() < maxPayload)
        m_sub.payload.append(char(byte));
}

}
