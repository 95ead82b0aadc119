/*
 * Reads the settings of one connection and turns its target and SSH settings into JSON or short
 * text. A target is either network or file, so the accessors test which kind is held and answer
 * with an empty text or nullopt for the other. Numeric parameters are kept as text and go through
 * parseIntText, whose nullopt makes getIntValue fall back to the caller's default.
 */
#include "features/database/connection/connect_value.h"

QJsonObject connectTargetToJson(const ConnectTarget &target)
{
    if (const auto *network = std::get_if<NetworkTarget>(&target))
        return {{QStringLiteral("host"), network->host}, {QStringLiteral("port"), network->port},
                {QStringLiteral("runtimeType"), QStringLiteral("network")}};
    // The variant has just two alternatives, so a target that is not a network one is read as a
    // file.
    return {{QStringLiteral("dbFile"), std::get<DbFileTarget>(target).dbFile},
            {QStringLiteral("runtimeType"), QStringLiteral("dbFile")}};
}

QString connectTargetText(const ConnectTarget &target)
{
    if (const auto *network = std::get_if<NetworkTarget>(&target))
        return network->host.trimmed() + QLatin1Char(':') + QString::number(network->port);
    return std::get<DbFileTarget>(target).dbFile.trimmed();
}

QJsonObject SshTunnelConfig::toJson() const
{
    QJsonObject json{{QStringLiteral("enabled"), enabled}, {QStringLiteral("host"), host},
                     {QStringLiteral("port"), port}, {QStringLiteral("user"), user},
                     {QStringLiteral("authMethod"), authMethod == SshTunnelAuthMethod::password
                                                        ? QStringLiteral("password") : QStringLiteral("privateKey")}};
    // An absent optional becomes JSON null, so its key is written either way and stays distinct
    // from an empty text.
    json.insert(QStringLiteral("password"), password ? QJsonValue(*password) : QJsonValue());
    json.insert(QStringLiteral("privateKeyPath"), privateKeyPath ? QJsonValue(*privateKeyPath) : QJsonValue());
    json.insert(QStringLiteral("privateKeyPassphrase"),
                privateKeyPassphrase ? QJsonValue(*privateKeyPassphrase) : QJsonValue());
    return json;
}

QString SshTunnelConfig::text() const
{
    return user + QLatin1Char('@') + host.trimmed() + QLatin1Char(':') + QString::number(port);
}

SshTunnelAuthMethod resolveSshTunnelAuthMethod(const SshTunnelConfig &config)
{
    // Blank text counts as missing: a key path with a password of spaces gives privateKey, while
    // with both filled in authMethod decides.
    const bool hasKey = config.privateKeyPath && !config.privateKeyPath->trimmed().isEmpty();
    const bool hasPassword = config.password && !config.password->trimmed().isEmpty();
    return hasKey && !hasPassword ? SshTunnelAuthMethod::privateKey : config.authMethod;
}

QString ConnectValue::getHost() const
{
    const auto *network = std::get_if<NetworkTarget>(&target);
    return network ? network->host.trimmed() : QString();
}

std::optional<int> ConnectValue::getPort() const
{
    const auto *network = std::get_if<NetworkTarget>(&target);
    return network ? std::optional<int>(network->port) : std::nullopt;
}

int ConnectValue::portOr(int fallback) const
{
    const std::optional<int> port = getPort();
    // NetworkTarget starts with port 0, so getPort can answer 0; with a fallback of 3306 that
    // gives 3306.
    return port && *port != 0 ? *port : fallback;
}

QString ConnectValue::getDbFile() const
{
    const auto *file = std::get_if<DbFileTarget>(&target);
    return file ? file->dbFile.trimmed() : QString();
}

QString ConnectValue::getValue(const QString &key, const QString &defaultValue) const
{
    const auto it = parameters.constFind(key);
    // A key stored with an empty value gives that empty value; the default is for a missing key.
    return it == parameters.cend() ? defaultValue : *it;
}

int ConnectValue::getIntValue(const QString &key, int defaultValue) const
{
    const auto it = parameters.constFind(key);
    if (it == parameters.cend())
        return defaultValue;
    const std::optional<qint64> value = parseIntText(*it);
    return value ? static_cast<int>(*value) : defaultValue;
}

std::optional<qint64> parseIntText(const QString &text)
{
    QString trimmed = text.trimmed();
    bool negative = false;
    // The sign comes off first so that it may stand before 0x: " -0x1F " leaves "0x1F", which
    // reads as 31 and returns -31.
    if (trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+'))) {
        negative = trimmed.startsWith(QLatin1Char('-'));
        trimmed.remove(0, 1);
    }
    // ok stays false when neither branch applies, so empty text gives nullopt. toLongLong would
    // take a sign itself; the digit test refuses a second one, as in "--5".
    bool ok = false;
    qint64 value = 0;
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = trimmed.mid(2).toLongLong(&ok, 16);
    else if (!trimmed.isEmpty() && trimmed.front().isDigit())
        value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}
