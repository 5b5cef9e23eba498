/*
 * Splits a reply into its fields and turns them into the line the operator is shown. read() takes
 * however many bytes came and marks absent ones as missing; outcome() then judges those fields in
 * a fixed order, with statusMessage() supplying the words for a status other than 00. Nothing is
 * kept between calls.
 */
#include "reply.h"

#include "hextext.h"
#include "lrc.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Reply {

namespace {

// Each message ends with an open bracket; outcome() adds the code and closes it, so 01 reads " No
// Token Found (01)". The array size must match the number of rows: too large a size would leave
// null entries at the end.
constexpr std::array<std::pair<char16_t const *, char16_t const *>, 38> statusTable{{
    {u"01", u" No Token Found ("},
    {u"02", u" Invalid Command 1 Value ("},
    {u"03", u" Invalid Command  2 Value ("},
    {u"04", u" Invalid RF Format ("},
    {u"05", u" Entity Module Timeout ("},
    {u"06", u" TBD ("},
    {u"07", u" TBD ("},
    {u"08", u" TBD ("},
    {u"0E", u" Device ID Invalid ("},
    {u"0F", u" TBD ("},
    {u"10", u" Invalid Action Requested ("},
    {u"11", u" Wrong Download Status ("},
    {u"12", u" Write Failed ("},
    {u"13", u" Invalid Address ("},
    {u"14", u" Invalid Baud ("},
    {u"15", u" Invalid Check Digits ("},
    {u"1D", u" 14443 Packet Failure ("},
    {u"1E", u" 14443 Configuration Data Invalid ("},
    {u"20", u" 14443 Success ("},
    {u"21", u" 14443 Write Failure ("},
    {u"22", u" 14443 Write Timeout ("},
    {u"23", u" 14443 Read Timeout ("},
    {u"24", u" 14443 ATQB: Error Processing ATQB ("},
    {u"25", u" 14443 ATQB: AID Invalid ("},
    {u"26", u" 14443 ATQB: No. App. Field Invalid ("},
    {u"27", u" 14443 ATQB: Bit Rate Capability Error ("},
    {u"28", u" 14443 ATQB: Max Frame Size Error ("},
    {u"29", u" 14443 ATQB: Protocol Type Invalid ("},
    {u"2A", u" 14443 ATTRIB: Invalid MBLI ("},
    {u"2B", u" 14443 Not An I-block (I-block Expected) ("},
    {u"2C", u" 14443 Invalid CID ("},
    {u"2D", u" 14443 Token Has Insufficient Power ("},
    {u"2E", u" 14443 Not an R-block (R-block Expected) ("},
    {u"2F", u" 14443 Not an S-block (S-block Expected) ("},
    {u"30", u" 14443 Could Not Initialise HVB3817R FIFO ("},
    {u"31", u" 14443 ATQB: ADC/FO error ("},
    {u"32", u" 14443 Handle S(WTXM) block (Not An Error Code)  ("},
    {u"33", u" Invalid RF Format  ("},
}};

}

int frameLength(QByteArrayView reply)
{
    const int low = reply.size() > 1 ? quint8(reply[1]) : 0;
    const int high = reply.size() > 2 ? quint8(reply[2]) & 0x0F : 0;
    // Bytes 2C and F1 give 44 + 1 * 256 = 300, as the F is masked off.
    return low + high * 256;
}

Fields read(QByteArrayView reply)
{
    const qsizetype n = reply.size();
    const auto byteAt = [&](qsizetype at) { return n > at ? std::optional<quint8>(quint8(reply[at])) : std::nullopt; };
    Fields fields;
    fields.arrived = n;
    fields.length = frameLength(reply);
    fields.device = byteAt(deviceByte);
    fields.status = byteAt(statusByte);
    // Data needs at least ten bytes: with nine, the two after the status are the LRC and data
    // stays empty.
    if (n > dataStart + lrcSize)
        fields.data = reply.sliced(dataStart, n - dataStart - lrcSize).toByteArray();
    // More than the LRC counts over can never match.
    const qsizetype covered = n - lrcSize;
    // The limit is 32767 / 2 = 16383 bytes, at two digits a byte. With fewer than two bytes in the
    // reply, covered is negative, no LRC is expected and lrcMatches() is false.
    if (covered >= 0 && covered <= Lrc::maxInput / 2)
        fields.lrcExpected = Lrc::of(reply.first(covered));
    fields.lrcReceived = reply.last(std::min(n, lrcSize)).toByteArray();
    return fields;
}

QString statusMessage(QStringView code)
{
    // The comparison is exact, so the code must be in upper case: "0E" is found, "0e" is not.
    for (const auto &[tableCode, message] : statusTable) {
        if (code == QStringView(tableCode))
            return QString::fromUtf16(message);
    }
    return QStringLiteral(" Unknown error (");
}

ExchangeOutcome outcome(QByteArrayView reply)
{
    using Kind = ExchangeOutcome::Kind;
    const Fields fields = read(reply);
    // The LRC is checked first because a damaged reply could hold any device or status byte.
    if (!fields.lrcMatches())
        return {Kind::BadChecksum, QStringLiteral(" Bad Checksum")};
    if (fields.device != 0x03) {
        const QString device = fields.device ? HexText::fromByte(*fields.device) : QString();
        return {Kind::BadDevice, QStringLiteral(" Bad Device  - ") + device};
    }
    // A missing status does not equal 0, so a reply too short to hold one never counts as status
    // 00; it ends as " Unknown error ()".
    if (fields.status == 0x00)
        return {Kind::Reply, HexText::fromBytes(reply)};
    const QString status = fields.status ? HexText::fromByte(*fields.status) : QString();
    return {Kind::Status, statusMessage(status) + status + u')'};
}

}
