/*
 * Gives a run's identity in three shapes, as JSON in a record, as name and value pairs and as a
 * line of text, and settles which unit a port's run is about. The shapes differ in what they do
 * with a value not given: the JSON keeps its key with null, the pairs and the text leave it out.
 */
#include "runidentity.h"

#include "portname.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QStringList>

namespace {

QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}

// Sets both keys in the caller's record, replacing values already there. The id, start and version
// go in as they are, an empty one as an empty string.
void RunIdentity::stamp(QJsonObject &record, const QString &dut) const
{
    record.insert(QStringLiteral("dut"), orNull(dut));
    record.insert(QStringLiteral("run"),
                  QJsonObject{{QStringLiteral("id"), runId},
                              {QStringLiteral("started"), started},
                              {QStringLiteral("version"), version},
                              {QStringLiteral("station"), orNull(station)},
                              {QStringLiteral("operator"), orNull(operatorName)},
                              {QStringLiteral("lot"), orNull(lot)},
                              {QStringLiteral("slot"), slot ? QJsonValue(*slot) : QJsonValue(QJsonValue::Null)},
                              {QStringLiteral("script"), orNull(scriptPath)},
                              {QStringLiteral("script_sha256"), orNull(scriptSha256)}});
}

std::vector<std::pair<QString, QString>> RunIdentity::properties(const QString &dut) const
{
    // The order here is the order returned. A slot not given becomes an empty string and is
    // dropped below; slot 0 becomes "0" and stays.
    std::vector<std::pair<QString, QString>> all{
        {QStringLiteral("dut"), dut},
        {QStringLiteral("station"), station},
        {QStringLiteral("operator"), operatorName},
        {QStringLiteral("lot"), lot},
        {QStringLiteral("slot"), slot ? QString::number(*slot) : QString()},
        {QStringLiteral("version"), version},
        {QStringLiteral("script"), scriptPath},
        {QStringLiteral("script_sha256"), scriptSha256},
        {QStringLiteral("run_id"), runId},
        {QStringLiteral("run_started"), started},
    };
    std::vector<std::pair<QString, QString>> given;
    for (auto &property : all) {
        if (!property.second.isEmpty())
            given.push_back(std::move(property));
    }
    return given;
}

QString RunIdentity::summaryLine() const
{
    QStringList parts{QStringLiteral("started %1").arg(started)};
    const auto add = [&](const char *what, const QString &value) {
        if (!value.isEmpty())
            parts.append(QLatin1String(what) + u' ' + value);
    };
    add("station", station);
    add("operator", operatorName);
    add("lot", lot);
    add("slot", slot ? QString::number(*slot) : QString());
    parts.append(QStringLiteral("q7265-send ") + version);
    if (!scriptPath.isEmpty())
        parts.append(QStringLiteral("script %1").arg(scriptPath));
    add("sha256", scriptSha256);
    return QStringLiteral("run %1: %2").arg(runId, parts.join(QStringLiteral(", ")));
}

QString unitFor(const QString &port, const QString &fromPortsFile, const QString &dutOption, const QList<PortEntry> &here)
{
    if (!fromPortsFile.isEmpty())
        return fromPortsFile;
    // An empty option ends here too, as an empty unit: only the exact word auto goes on to the
    // search.
    if (dutOption != u"auto")
        return dutOption;
    const PortNameCheck check = parsePortName(port);
    if (!check.name || check.name->isNetwork())
        return {};
    // Both sides are resolved through symbolic links, so a name under /dev/serial/by-id matches
    // the /dev/ttyUSB0 it points to. canonicalFilePath() is empty for a path that does not exist;
    // without the isEmpty() test below, two such paths would match and give the port another
    // unit's serial.
    const QString device = QFileInfo(check.name->device).canonicalFilePath();
    for (const PortEntry &entry : here) {
        if (!device.isEmpty() && QFileInfo(entry.device).canonicalFilePath() == device)
            return entry.serialNumber;
    }
    return {};
}
