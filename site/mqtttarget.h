#pragma once

#include <QString>

#include <optional>

// Where --mqtt sends records: mqtt://HOST[:PORT]/PREFIX, or mqtts:// for
// the same inside TLS.
struct MqttTarget {
    bool tls = false;
    QString host;
    int port = 1883;
    QString prefix;  // the topics' first levels, without a slash at either end

    QString hostAndPort() const;
    bool operator==(const MqttTarget &) const = default;
};

struct MqttTargetCheck {
    std::optional<MqttTarget> target;
    QString error;  // why not, when there is no target
};

MqttTargetCheck parseMqttTarget(const QString &text);

// A name as one topic level: '/' would split it, '+' and '#' are a
// subscriber's wild cards, so those (and '%') are written %XX. A device's
// "/dev/" goes, so /dev/ttyUSB0 is ttyUSB0.
QString topicLevel(const QString &name);

// The user name and password for the broker, from a file of two lines (the
// name, then the password), so that neither is seen in the process list.
struct MqttCredentials {
    QString user;
    QString password;

    bool operator==(const MqttCredentials &) const = default;
};

struct MqttCredentialsCheck {
    std::optional<MqttCredentials> credentials;
    QString error;
};

MqttCredentialsCheck readMqttCredentials(const QString &path);
