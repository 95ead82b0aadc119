/*
 * Converts the account between the cloud's JSON and the User struct. fromJson rejects a missing id
 * or email and leaves other absent keys empty or at a default, while toJson writes the snake_case
 * keys that fromJson reads, so its output can be read back. The two have to change together when a
 * field is added.
 */
#include "session/user.h"

#include "core/errors.h"
#include "core/json_read.h"

#include <cmath>

namespace {

// A missing key and an explicit null are treated alike.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<qint64> optInteger(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    const double number = value.toDouble(std::nan(""));
    // 5 and 5.0 pass, while 5.5 and the text "5" are reported as invalid.
    if (!value.isDouble() || std::trunc(number) != number)
        json::failInvalid(key);
    return static_cast<qint64>(number);
}

// An empty optional leaves its key out instead of writing null.
void putText(QJsonObject &json, const QString &key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

} // namespace

User User::fromJson(const QJsonObject &json)
{
    User user;
    const auto id = optInteger(json, QStringLiteral("id"));
    const auto email = json::textOrNone(json, QStringLiteral("email"));
    // optInteger lets an absent key pass, so the required keys are checked here.
    if (!id)
        json::failInvalid(QStringLiteral("id"));
    if (!email)
        json::failInvalid(QStringLiteral("email"));
    user.id = *id;
    user.email = *email;
    user.uid = json::textOrNone(json, QStringLiteral("uid"));
    user.name = json::textOrNone(json, QStringLiteral("name"));
    user.role = json::textOrNone(json, QStringLiteral("role")).value_or(QStringLiteral("user"));
    user.userCategory = json::textOrNone(json, QStringLiteral("user_category"));
    user.avatarUrl = json::textOrNone(json, QStringLiteral("avatar_url"));
    // The camelCase spelling is a fallback; toJson writes only "avatar_url".
    if (!user.avatarUrl)
        user.avatarUrl = json::textOrNone(json, QStringLiteral("avatarUrl"));
    // Anything but a JSON true reads as false, and a wrong type here does not fail the whole
    // account.
    user.vaultSetup = json.value(QStringLiteral("vault_setup")) == QJsonValue(true);
    user.publicKey = json::textOrNone(json, QStringLiteral("public_key"));
    user.encryptedPrivateKey = json::textOrNone(json, QStringLiteral("encrypted_private_key"));
    user.privateKeySalt = json::textOrNone(json, QStringLiteral("private_key_salt"));
    user.privateKeyNonce = json::textOrNone(json, QStringLiteral("private_key_nonce"));
    // Checked for their type only; the app keeps none of them.
    json::textOrNone(json, QStringLiteral("auth_provider"));
    json::textOrNone(json, QStringLiteral("theme"));
    json::textOrNone(json, QStringLiteral("created_at"));
    optInteger(json, QStringLiteral("company_id"));
    return user;
}

QJsonObject User::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("email"), email},
                     {QStringLiteral("role"), role}, {QStringLiteral("vault_setup"), vaultSetup}};
    putText(json, QStringLiteral("uid"), uid);
    putText(json, QStringLiteral("name"), name);
    putText(json, QStringLiteral("user_category"), userCategory);
    putText(json, QStringLiteral("avatar_url"), avatarUrl);
    putText(json, QStringLiteral("public_key"), publicKey);
    putText(json, QStringLiteral("encrypted_private_key"), encryptedPrivateKey);
    putText(json, QStringLiteral("private_key_salt"), privateKeySalt);
    putText(json, QStringLiteral("private_key_nonce"), privateKeyNonce);
    return json;
}

// All four are needed together: the sealed private key cannot be opened without its salt and
// nonce.
bool User::hasVaultData() const
{
    return hasText(publicKey) && hasText(encryptedPrivateKey) && hasText(privateKeySalt)
        && hasText(privateKeyNonce);
}

bool User::isCompanyWorker() const
{
    return userCategory == QLatin1String("company_worker");
}
