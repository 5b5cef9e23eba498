/*
 * Turns request text into a frame or a refusal line, and outside text into plain digits. Both
 * readings of outside text take their rules from rulesOf(), so they accept the same separators;
 * wildcards stay off for both forms.
 */
#include "request.h"

#include "hextext.h"
#include "lrc.h"

namespace {

RequestCheck refused(const QString &why)
{
    return {std::nullopt, QStringLiteral("Invalid request - ") + why};
}

PairRules rulesOf(RequestForm form)
{
    return {form == RequestForm::Outside, false};
}

}

OutsideText readOutsideText(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    const PairScan scan = scanPairs(text, rulesOf(RequestForm::Outside), bytes);
    if (scan.fault)
        return {{}, scan.fault};
    QString digits = HexText::fromBytes(bytes);
    // Keeping the odd digit keeps the count odd, so checkRequest() can still refuse these digits.
    if (scan.unpairedDigit >= 0)
        digits.append(HexText::digit(scan.unpairedDigit));
    return {digits, std::nullopt};
}

RequestCheck checkRequest(const QString &request, RequestForm form)
{
    if (form == RequestForm::Typed && request.size() > longestRequest)
        return refused(QStringLiteral("too long"));

    // The frame is built in the same pass that checks the text: start byte,
    // then each pair's byte. Room for every pair the text could hold.
    QByteArray bytes;
    bytes.reserve(1 + request.size() / 2 + 2);
    bytes.append(char(0x01));
    const PairScan scan = scanPairs(request, rulesOf(form), bytes);
    // The start byte is not counted: "01080" leaves bytes 01 01 08 and an unpaired 0, so 2 * 2 + 1
    // = 5 digits.
    const qsizetype digitCount = 2 * (bytes.size() - 1) + (scan.unpairedDigit < 0 ? 0 : 1);
    if (scan.fault)
        return refused(scan.fault->message());
    // Outside text is measured here, by its digits, so that separators do not use up the limit.
    if (digitCount > longestRequest)
        return refused(QStringLiteral("too long"));
    if (scan.unpairedDigit >= 0)
        return refused(scan.error());

    // The LRC covers the start byte too: 01 08 00 gains 09 F6.
    bytes += Lrc::of(bytes);
    return {RequestFrame{std::move(bytes)}, {}};
}
