/*
 * Turns one JSON object into a device value and spots phones and tablets by words in the system or
 * the name. A missing field leaves its default instead of failing, so a caller that needs an id
 * has to check for an empty one.
 */
#include "features/forwarding/machine.h"

#include "core/json_read.h"

#include <QJsonArray>

Machine Machine::fromJson(const QJsonObject &json)
{
    Machine machine;
    machine.id = json::textOf(json.value(QStringLiteral("id")));
    const QString name = json::textOf(json.value(QStringLiteral("name"))).trimmed();
    // A blank name keeps the default "Unknown device".
    if (!name.isEmpty())
        machine.name = name;
    for (const QJsonValue &address : json.value(QStringLiteral("ipAddresses")).toArray()) {
        const QString text = json::textOf(address);
        if (!text.isEmpty())
            machine.ipAddresses.append(text);
    }
    // Only the JSON value true counts; the text "true" or the number 1 reads as offline.
    machine.online = json.value(QStringLiteral("online")) == QJsonValue(true);
    const QJsonValue lastSeen = json.value(QStringLiteral("lastSeen"));
    if (!lastSeen.isUndefined() && !lastSeen.isNull())
        machine.lastSeen = json::textOf(lastSeen);
    const QJsonValue os = json.value(QStringLiteral("os"));
    if (!os.isUndefined() && !os.isNull())
        machine.os = json::textOf(os);
    return machine;
}

bool isMobileMachine(const Machine &machine)
{
    const QString os = machine.os.value_or(QString()).toLower();
    // Part of the text is enough: "iPadOS" is lowered to "ipados" and matches "ipad".
    for (const auto word : {"ios", "android", "iphone", "ipad"}) {
        if (os.contains(QLatin1String(word)))
            return true;
    }
    const QString name = machine.name.toLower();
    return name.contains(QLatin1String("iphone")) || name.contains(QLatin1String("ipad"))
        || name.contains(QLatin1String("android"));
}
