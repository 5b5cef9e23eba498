/*
 * Turns the text of a broker URL and of a credentials file into checked values for the MQTT
 * client. The two readers return either a value or an error sentence ready for the user, and the
 * optional tells which. The checks run from the scheme to the prefix, and the first that fails
 * gives the reason.
 */
#include "mqtttarget.h"

#include <QFile>
#include <QUrl>

QString MqttTarget::hostAndPort() const
{
    // An IPv6 host needs brackets, or its colons would run into the port's: "::1" and 1883 give
    // "[::1]:1883".
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost, QString::number(port));
}

MqttTargetCheck parseMqttTarget(const QString &text)
{
    const auto bad = [&](const QString &why) {
        return MqttTargetCheck{std::nullopt, QStringLiteral("%1: %2").arg(text, why)};
    };
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"mqtt" && scheme != u"mqtts"))
        return bad(QStringLiteral("mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX was expected"));
    if (url.host().isEmpty())
        return bad(QStringLiteral("no host"));
    if (!url.userInfo().isEmpty())
        return bad(QStringLiteral("give the user and password in a file (--mqtt-credentials), not in the URL"));
    if (url.hasQuery() || url.hasFragment())
        return bad(QStringLiteral("nothing may follow the prefix"));
    // Decoded first, so that a wild card written as %23 is still caught by the check for '#'
    // below.
    QString prefix = url.path(QUrl::FullyDecoded);
    if (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    if (prefix.isEmpty())
        return bad(QStringLiteral("no topic prefix after the host"));
    if (prefix.endsWith(u'/') || prefix.contains(QStringLiteral("//")))
        return bad(QStringLiteral("the prefix has an empty topic level"));
    if (prefix.contains(u'+') || prefix.contains(u'#'))
        return bad(QStringLiteral("the prefix may not hold + or #"));
    MqttTarget target;
    target.tls = scheme == u"mqtts";
    target.host = url.host();
    target.port = url.port(target.tls ? 8883 : 1883);
    target.prefix = prefix;
    return {target, {}};
}

QString topicLevel(const QString &name)
{
    QString level = name.startsWith(QStringLiteral("/dev/")) ? name.mid(5) : name;
    QString written;
    written.reserve(level.size());
    for (const QChar c : level) {
        // Writing '%' itself as %25 keeps names apart: "a/b" becomes "a%2Fb", while a name that
        // already reads "a%2Fb" becomes "a%252Fb".
        if (c == u'/' || c == u'+' || c == u'#' || c == u'%')
            written += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            written += c;
    }
    return written;
}

MqttCredentialsCheck readMqttCredentials(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {std::nullopt, QStringLiteral("cannot read the MQTT credentials %1: %2").arg(path, file.errorString())};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // "bench\n" splits into two pieces and passes with an empty password; "bench" without a line
    // end is one piece and is refused. Lines after the second are ignored.
    if (lines.size() < 2 || lines[0].isEmpty())
        return {std::nullopt, QStringLiteral("the MQTT credentials %1: a user name on the first line and the password "
                                             "on the second were expected").arg(path)};
    return {MqttCredentials{lines[0], lines[1]}, {}};
}
