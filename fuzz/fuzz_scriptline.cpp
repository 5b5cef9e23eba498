// Any script line, and above all the measure and capture lines: read
// without a crash, and when read as one, a measure whose limits, band and
// bytes make sense, judged against any reply to one of the three verdicts,
// with a value exactly when the reply reaches its bytes.

#include "fuzzcheck.h"
#include "measurement.h"
#include "scriptline.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first line is the script line, the rest the reply it is held to.
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\n');
    const QString text = QString::fromUtf8(end < 0 ? input : input.left(end));
    const QByteArray reply = end < 0 ? QByteArray() : input.sliced(end + 1);

    const ScriptLine line = readScriptLine(text);
    if (line.kind == ScriptLine::Kind::Measure) {
        FUZZ_REQUIRE(line.measure.has_value());
        const Measure &measure = *line.measure;
        FUZZ_REQUIRE(measure.low <= measure.high);
        FUZZ_REQUIRE(measure.first >= 0 && measure.first <= measure.last && measure.last - measure.first < 8);
        if (measure.marginal)
            FUZZ_REQUIRE(measure.low <= measure.marginal->first && measure.marginal->first <= measure.marginal->second
                         && measure.marginal->second <= measure.high);
        const MeasuredValue value = measured(measure, reply, 12.5);
        FUZZ_REQUIRE(value.verdict == u"pass" || value.verdict == u"marginal" || value.verdict == u"fail");
        const bool reached = measure.source == Measure::Source::Time || reply.size() > measure.last;
        FUZZ_REQUIRE(value.value.has_value() == reached);
        if (value.value && (*value.value < measure.low || *value.value > measure.high))
            FUZZ_REQUIRE(value.verdict == u"fail");
    }
    if (line.kind == ScriptLine::Kind::Capture) {
        FUZZ_REQUIRE(line.capture.has_value());
        const Capture &capture = *line.capture;
        const std::optional<QString> bytes = captured(capture, reply);
        FUZZ_REQUIRE(bytes.has_value() == (reply.size() > capture.last));
        if (bytes)
            FUZZ_REQUIRE(bytes->size() == 2 * (capture.last - capture.first + 1) && isUpperHex(*bytes));
    }
    if (line.kind == ScriptLine::Kind::Error)
        FUZZ_REQUIRE(!line.text.isEmpty());
    // A line without names reads the same with any values.
    if (!text.contains(QStringLiteral("${")))
        FUZZ_REQUIRE(withValues(text, {{QStringLiteral("id"), QStringLiteral("0140")}}) == text);
    return 0;
}
