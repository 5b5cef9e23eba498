/*
 * Keeps running totals per port and writes them out as Prometheus text on request. Exchange
 * records go through take(), which adds to the counters and the histogram, and link changes
 * through linkState(); text() only reads what these two have gathered. All of them share one map
 * keyed by port name, without a lock, so calls must not overlap between threads.
 */
#include "healthmetrics.h"

#include <QDateTime>
#include <QJsonObject>

namespace {

// Serves twice: take() skips a record whose kind is not listed here, and text() writes a line for
// each of these, in this order.
const QStringList kindNames{QStringLiteral("reply"),   QStringLiteral("status"),  QStringLiteral("bad-checksum"),
                            QStringLiteral("bad-device"), QStringLiteral("timeout"), QStringLiteral("refused"),
                            QStringLiteral("port-error"), QStringLiteral("cancelled")};

const char *stateName(ReaderExchange::LinkState state)
{
    using State = ReaderExchange::LinkState;
    switch (state) {
    case State::Closed:
        return "closed";
    case State::Opening:
        return "opening";
    case State::Open:
        return "open";
    case State::Failed:
        return "failed";
    }
    return "closed";
}

QByteArray labelValue(const QString &text)
{
    QByteArray escaped;
    // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte character
    // are all 0x80 or above, so none equals a backslash, quote or newline.
    for (const char c : text.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray number(double value)
{
    // The default of 6 digits would spoil timestamps: 1700000000.123 needs 13 digits to keep its
    // milliseconds.
    return QByteArray::number(value, 'g', 15);
}

void header(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

}

HealthMetrics::HealthMetrics(const QStringList &ports)
{
    // The look-up by itself creates the entry, so a port shows up with zeros before its first
    // exchange.
    for (const QString &port : ports)
        m_ports[port];
}

void HealthMetrics::take(const QJsonObject &record)
{
    const QString kind = record.value(QStringLiteral("kind")).toString();
    if (!kindNames.contains(kind))
        return;  // a note or a summary, not an exchange
    Port &port = m_ports[record.value(QStringLiteral("port")).toString()];
    ++port.kinds[kind];
    const QJsonValue verdict = record.value(QStringLiteral("verdict"));
    // Without expect lines a request passes by a status-00 reply.
    const bool passed = verdict.isString() ? verdict.toString() == u"pass" : kind == u"reply";
    ++(passed ? port.passed : port.failed);
    const double seconds = record.value(QStringLiteral("ms")).toDouble() / 1000;
    // Buckets are cumulative, as the format wants: 30 ms adds to 0.05 and every larger bound. An
    // exchange of 7 s fits none of them and shows only in +Inf, which text() takes from the
    // exchange count.
    for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
        if (seconds <= bucketBounds[i])
            ++port.buckets[i];
    }
    port.secondsSum += seconds;
    ++port.exchanges;
    port.dropped += record.value(QStringLiteral("dropped")).toInteger();
    if (passed)
        port.lastSuccess = record.value(QStringLiteral("time")).toString();
}

void HealthMetrics::linkState(const QString &portName, ReaderExchange::LinkState state)
{
    Port &port = m_ports[portName];
    // A state reported twice must not count as a second opening.
    if (state == port.state)
        return;
    port.state = state;
    if (state == ReaderExchange::LinkState::Open)
        ++port.opens;
}

QByteArray HealthMetrics::text() const
{
    QByteArray out;
    const auto label = [](const QString &port) { return "port=\"" + labelValue(port) + '"'; };
    // The format wants all samples of one metric together under its header, hence a separate loop
    // over the ports for each metric.
    header(out, "q7265_exchanges_total", "counter", "Exchanges that ended, by outcome kind.");
    for (const auto &[name, port] : m_ports) {
        for (const QString &kind : kindNames) {
            // A kind not seen yet is written as 0, so its series exists from the start. find() is
            // needed because operator[] would insert and does not work on a const map.
            const auto it = port.kinds.find(kind);
            out += "q7265_exchanges_total{" + label(name) + ",kind=\"" + kind.toUtf8() + "\"} "
                   + QByteArray::number(it == port.kinds.end() ? 0 : it->second) + '\n';
        }
    }
    header(out, "q7265_verdicts_total", "counter", "Requests decided, by verdict.");
    for (const auto &[name, port] : m_ports) {
        out += "q7265_verdicts_total{" + label(name) + ",verdict=\"pass\"} " + QByteArray::number(port.passed) + '\n';
        out += "q7265_verdicts_total{" + label(name) + ",verdict=\"fail\"} " + QByteArray::number(port.failed) + '\n';
    }
    header(out, "q7265_exchange_duration_seconds", "histogram", "Time from a request's start to its outcome.");
    for (const auto &[name, port] : m_ports) {
        for (std::size_t i = 0; i < bucketBounds.size(); ++i)
            out += "q7265_exchange_duration_seconds_bucket{" + label(name) + ",le=\"" + number(bucketBounds[i]) + "\"} "
                   + QByteArray::number(port.buckets[i]) + '\n';
        out += "q7265_exchange_duration_seconds_bucket{" + label(name) + ",le=\"+Inf\"} "
               + QByteArray::number(port.exchanges) + '\n';
        out += "q7265_exchange_duration_seconds_sum{" + label(name) + "} " + number(port.secondsSum) + '\n';
        out += "q7265_exchange_duration_seconds_count{" + label(name) + "} " + QByteArray::number(port.exchanges) + '\n';
    }
    header(out, "q7265_dropped_bytes_total", "counter", "Bytes dropped while the line was made quiet before a frame.");
    for (const auto &[name, port] : m_ports)
        out += "q7265_dropped_bytes_total{" + label(name) + "} " + QByteArray::number(port.dropped) + '\n';
    header(out, "q7265_reconnects_total", "counter", "Times the link opened again after its first opening.");
    // The first opening is no reconnect: three openings give 2. The lower limit keeps a port that
    // never opened at 0 instead of -1.
    for (const auto &[name, port] : m_ports)
        out += "q7265_reconnects_total{" + label(name) + "} " + QByteArray::number(std::max(0, port.opens - 1)) + '\n';
    header(out, "q7265_link_state", "gauge", "The link's state: 1 for the state it is in.");
    for (const auto &[name, port] : m_ports) {
        // Each port gets four lines, one per state, and just the current one carries a 1.
        for (const auto state : {ReaderExchange::LinkState::Closed, ReaderExchange::LinkState::Opening,
                                 ReaderExchange::LinkState::Open, ReaderExchange::LinkState::Failed})
            out += "q7265_link_state{" + label(name) + ",state=\"" + stateName(state) + "\"} "
                   + (state == port.state ? "1" : "0") + '\n';
    }
    header(out, "q7265_last_success_timestamp_seconds", "gauge", "When the last request that passed started.");
    for (const auto &[name, port] : m_ports) {
        // Without a success there is no sample at all; a 0 would read as a success in 1970.
        if (port.lastSuccess.isEmpty())
            continue;
        const QDateTime time = QDateTime::fromString(port.lastSuccess, Qt::ISODateWithMs);
        out += "q7265_last_success_timestamp_seconds{" + label(name) + "} " + number(double(time.toMSecsSinceEpoch()) / 1000)
               + '\n';
    }
    return out;
}
