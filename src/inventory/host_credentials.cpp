/*
 * Turns a saved host's JSON into the address and secrets for an SSH login. resolveHostCredentials
 * first picks one source of secrets: the sealed triple, opened with the vault's key pair, or else
 * the key record named by "key_id". resolveAddress then fills in host, port and username under one
 * of three checks, which differ in what they accept and which error they raise. A password
 * override is applied last. The finished SshCredentials can be turned into JSON or connection
 * options.
 */
#include "inventory/host_credentials.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/json_read.h"
#include "vault/vault_notifier.h"
#include "vault/sodium_crypto_service.h"
#include "ssh/ssh_types.h"

#include <QJsonValue>
#include <cmath>

namespace {

// Never returns, so callers go on to use the value without an else branch. It shares its failure
// kind with missing(); the exception class tells a wrong type from an absent value.
[[noreturn]] void wrongType(const QString &key)
{
    throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid type of \"%1\".").arg(key));
}

[[noreturn]] void missing(const QString &key)
{
    throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Missing %1.").arg(key));
}

// A text or null (absent counts as null); another type fails.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

// JSON numbers are doubles, so 22.0 passes and 22.5 does not. The text "22" fails as well.
bool isJsonInteger(const QJsonValue &value)
{
    return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
}

// Surrounding spaces are allowed, so " 22 " gives 22. Empty text, "22x" and numbers beyond 64 bits
// give none.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

qint64 keyIdOf(const QJsonValue &value, const HostCredentialsRequest &request)
{
    // The lenient reading needs both the Invalid check and the flag. With another check the flag
    // has no effect and a text id is refused.
    if (request.check == CredentialAddressCheck::Invalid && request.lenientKeyId) {
        const std::optional<qint64> id = json::lenientInteger(value);
        if (!id)
            json::failInvalid(QStringLiteral("key_id"));
        return *id;
    }
    if (!isJsonInteger(value))
        wrongType(QStringLiteral("key_id"));
    return static_cast<qint64>(value.toDouble());
}

// Writes only host, port and username, so the secrets already placed in the credentials stay as
// they are.
void resolveAddress(const QJsonObject &host, CredentialAddressCheck check, SshCredentials &credentials)
{
    const QJsonValue hostname = host.value(QStringLiteral("hostname"));
    const QJsonValue port = host.value(QStringLiteral("port"));
    const QJsonValue username = host.value(QStringLiteral("username"));
    const auto absent = [](const QJsonValue &value) { return value.isUndefined() || value.isNull(); };

    switch (check) {
    case CredentialAddressCheck::Raw:
        // Passed on as they are; the typed form refuses a value of another type here.
        if (!absent(hostname) && !hostname.isString())
            wrongType(QStringLiteral("hostname"));
        // An absent hostname becomes empty text here, not an error. An absent port or username
        // stays none, and toConnectOptions() supplies the default later.
        credentials.host = hostname.toString();
        if (!absent(port)) {
            if (!isJsonInteger(port))
                wrongType(QStringLiteral("port"));
            credentials.port = port.toInt();
        }
        if (!absent(username)) {
            if (!username.isString())
                wrongType(QStringLiteral("username"));
            credentials.username = username.toString();
        }
        return;
    case CredentialAddressCheck::Missing: {
        const QString text = absent(hostname) ? QString() : json::textOf(hostname);
        if (text.isEmpty())
            missing(QStringLiteral("hostname"));
        credentials.host = text;
        if (absent(port)) {
            credentials.port = 22;
        } else {
            // A JSON number and a text take different paths: "2222" is parsed to 2222, while "ssh"
            // gives none and is reported as a missing port.
            const std::optional<qint64> number = port.isDouble() ? json::lenientInteger(port) : parseInteger(json::textOf(port));
            if (!number)
                throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Missing port."));
            credentials.port = static_cast<int>(*number);
        }
        if (absent(username)) {
            credentials.username = QStringLiteral("root");
        } else {
            // Only an absent username falls back to "root". One that is present but empty is an
            // error under this check.
            const QString user = json::textOf(username);
            if (user.isEmpty())
                missing(QStringLiteral("username"));
            credentials.username = user;
        }
        return;
    }
    case CredentialAddressCheck::Invalid: {
        // Spaces do not count: " db1 " becomes "db1", and a hostname of spaces alone is refused,
        // as is any value that is not text.
        if (!hostname.isString() || hostname.toString().trimmed().isEmpty())
            json::failInvalid(QStringLiteral("hostname"));
        credentials.host = hostname.toString().trimmed();
        if (absent(port)) {
            credentials.port = 22;
        } else {
            const std::optional<qint64> number = json::lenientInteger(port);
            if (!number)
                json::failInvalid(QStringLiteral("port"));
            credentials.port = static_cast<int>(*number);
        }
        // The username cannot fail under this check. Blank text or a value of another type gives
        // "root".
        const bool named = username.isString() && !username.toString().trimmed().isEmpty();
        credentials.username = named ? username.toString().trimmed() : QStringLiteral("root");
        return;
    }
    }
}

} // namespace

// All six keys are present, with null for a missing value. The result carries the password and
// private key in the clear.
QJsonObject SshCredentials::toJson() const
{
    const auto orNull = [](const std::optional<QString> &value) { return value ? QJsonValue(*value) : QJsonValue(); };
    return QJsonObject{
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port ? QJsonValue(*port) : QJsonValue()},
        {QStringLiteral("username"), orNull(username)},
        {QStringLiteral("password"), orNull(password)},
        {QStringLiteral("privateKey"), orNull(privateKey)},
        {QStringLiteral("passphrase"), orNull(passphrase)},
    };
}

SshConnectOptions SshCredentials::toConnectOptions() const
{
    SshConnectOptions options;
    options.host = host;
    // The defaults replace only missing values, so an empty username stays empty. A missing
    // password becomes empty text, while the key and passphrase stay optional.
    options.port = port.value_or(22);
    options.username = username.value_or(QStringLiteral("root"));
    options.password = password.value_or(QString());
    options.privateKey = privateKey;
    options.passphrase = passphrase;
    return options;
}

// Both parameters are taken by value, so they live in the coroutine across its suspension. The
// vault and crypto service inside sources are references and must outlive the task.
QCoro::Task<SshCredentials> resolveHostCredentials(HostCredentialsSources sources, HostCredentialsRequest request)
{
    const QJsonObject &host = request.host;
    SshCredentials credentials;
    const std::optional<QString> blob = optionalText(host, QStringLiteral("encrypted_blob"));
    const std::optional<QString> nonce = optionalText(host, QStringLiteral("nonce"));
    const std::optional<QString> sealedKey = optionalText(host, QStringLiteral("encrypted_host_key"));
    // All three texts must be present and not empty. If one is missing, the triple is ignored and
    // the key record is tried.
    const bool sealed = blob && !blob->isEmpty() && nonce && !nonce->isEmpty() && sealedKey && !sealedKey->isEmpty();
    const QJsonValue keyId = host.value(QStringLiteral("key_id"));

    if (sealed) {
        // Holding the shared pointer keeps the key pair alive until decryption is done, whatever
        // happens to the vault's state.
        const std::shared_ptr<const VaultKeyPair> keyPair = sources.vault.state().keyPair;
        if (!keyPair)
            throw StateError(FailureKind::UnlockVaultForSavedLogin, QStringLiteral("Vault is locked."));
        const QJsonObject opened = sources.crypto.decryptHostCredentials(*blob, *sealedKey, *nonce, *keyPair);
        credentials.password = optionalText(opened, QStringLiteral("password"));
        credentials.privateKey = optionalText(opened, QStringLiteral("privateKey"));
        credentials.passphrase = optionalText(opened, QStringLiteral("passphrase"));
    } else if (!keyId.isUndefined() && !keyId.isNull()) {
        // Reached only without a complete triple, so a host that has both never loads its key
        // record.
        const qint64 id = keyIdOf(keyId, request);
        const SshKeySecret key = co_await sources.keyById(id);
        credentials.privateKey = key.privateKey;
        credentials.passphrase = key.passphrase;
    }

    // The address comes after the secrets, so a locked vault is reported before a missing
    // hostname.
    resolveAddress(host, request.check, credentials);
    // An override of empty text still counts as set and replaces the password that was found.
    if (request.passwordOverride)
        credentials.password = request.passwordOverride;
    co_return credentials;
}
