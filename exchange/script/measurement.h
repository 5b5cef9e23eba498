#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// What a `measure` line (or `expect ms <= N`) asks of the request before
// it: a number read from the reply, or the exchange's time, held against
// its limits. Byte positions count from 0 at the reply's first byte (its
// start byte 01), the reply as a whole as it came in; A..B takes both ends.
struct Measure {
    enum class Source { Bytes, Time };

    Source source = Source::Bytes;
    QString name;
    qsizetype first = 0;
    qsizetype last = 0;
    bool littleEndian = false;
    bool isSigned = false;
    QString unit;
    double low = 0;
    double high = 0;
    // Inside the limits, the band that is well inside them: a value within
    // the limits but outside this band is marginal.
    std::optional<std::pair<double, double>> marginal;

    bool operator==(const Measure &) const = default;
};

// `capture NAME = bytes A..B`: the reply's bytes kept by name, as hex, for
// ${NAME} in later requests and expect lines.
struct Capture {
    QString name;
    qsizetype first = 0;
    qsizetype last = 0;

    bool operator==(const Capture &) const = default;
};

// A value read and judged.
struct MeasuredValue {
    QString name;
    std::optional<double> value;  // none when the reply did not reach the bytes
    QString unit;
    double low = 0;
    double high = 0;
    std::optional<std::pair<double, double>> marginal;
    QString verdict;  // "pass", "marginal" or "fail"
    QString problem;  // why there is no value

    bool operator==(const MeasuredValue &) const = default;
};

// What follows the word; the reason in `error` when it is not one.
std::optional<Measure> readMeasure(QStringView text, QString &error);
std::optional<Capture> readCapture(QStringView text, QString &error);
// What follows `expect ms`: "<= N".
std::optional<Measure> readTimeLimit(QStringView text, QString &error);

// `received`: the reply's bytes; `ms`: the exchange's time.
MeasuredValue measured(const Measure &measure, const QByteArray &received, double ms);

// The bytes of a capture, hex, or none when the reply is too short.
std::optional<QString> captured(const Capture &capture, const QByteArray &received);

// ${NAME} in a line: every name, in order.
QStringList namesUsed(QStringView text);
// The line with each ${NAME} as `values` has it; the first name it lacks
// in `missing`.
QString withValues(QStringView text, const QHash<QString, QString> &values, QString *missing = nullptr);
// The same; text with no names in it comes back as the same string, shared.
QString withValues(const QString &text, const QHash<QString, QString> &values, QString *missing = nullptr);
