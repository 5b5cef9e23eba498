/*
 * Turns a reply frame's hex text into its length or its outcome. The outcome is settled by the
 * first check that fails, and the LRC comes first, so device and status are read only from text
 * whose checksum matched. Positions count hex digits from 1, which puts byte n at digit 2n + 1:
 * the device at 7, the status at 13.
 */
#include "reply.h"

#include "mod2.h"

#include <array>
#include <utility>

namespace Reply {

namespace {

// Characters `from` (counted from 1) for `count`; what lies past the end of
// a short reply is simply missing, so it compares as empty.
QStringView characters(QStringView text, qsizetype from, qsizetype count)
{
    const qsizetype start = from - 1;
    if (start >= text.size())
        return {};
    return text.mid(start, qMin(count, text.size() - start));
}

// Each message ends with an open bracket, which outcome() follows with the code and the closing
// one, as in " No Token Found (01)". The array's size must change with its entries.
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

int frameLength(QStringView replyHex)
{
    const auto value = [&](qsizetype position) {
        const QStringView c = characters(replyHex, position, 1);
        // A digit past the end counts as 0, so c[0] is never taken from an empty view.
        return c.isEmpty() ? 0 : Mod2::digitValue(c[0]);
    };
    // Digit 5 is left out. For 012C01 the sum is 2 * 16 + 12 + 1 * 256 = 300.
    return value(3) * 16 + value(4) + value(6) * 256;
}

QString statusMessage(QStringView code)
{
    for (const auto &[tableCode, message] : statusTable) {
        if (code == QStringView(tableCode))
            return QString::fromUtf16(message);
    }
    return QStringLiteral(" Unknown error (");
}

ExchangeOutcome outcome(QStringView replyHex)
{
    using Kind = ExchangeOutcome::Kind;

    // The LRC takes the last four digits. With fewer than four, covered is 0 and the whole text is
    // compared with the LRC of nothing.
    const qsizetype covered = qMax<qsizetype>(0, replyHex.size() - 4);
    QString lrc;
    Mod2::CalcLRC(replyHex.first(covered), lrc);
    if (lrc != replyHex.sliced(covered))
        return {Kind::BadChecksum, QStringLiteral(" Bad Checksum")};

    const QStringView device = characters(replyHex, 7, 2);
    if (device != u"03")
        return {Kind::BadDevice, QStringLiteral(" Bad Device  - ") + device.toString()};

    // A frame that ends before digit 13 gives an empty status, which ends as the unknown error
    // with empty brackets.
    const QStringView status = characters(replyHex, 13, 2);
    if (status == u"00")
        return {Kind::Reply, replyHex.toString()};
    return {Kind::Status, statusMessage(status) + status.toString() + u')'};
}

}
