#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// A device of the user's private network. Read leniently: values in text form.
struct Machine {
    QString id;
    QString name = QStringLiteral("Unknown device");
    QStringList ipAddresses;
    bool online = false;
    std::optional<QString> lastSeen;
    std::optional<QString> os;

    static Machine fromJson(const QJsonObject &json);

    bool operator==(const Machine &) const = default;
};

// Whether a private network device is a phone or tablet.
bool isMobileMachine(const Machine &machine);
