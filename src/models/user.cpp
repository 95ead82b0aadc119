/*
 * Reads an account from JSON and writes it back. fromJson needs an id and an email, treats missing
 * and null alike for the other fields, and reports a value of the wrong type through
 * json::failInvalid. toJson writes the fields that User keeps and leaves out the unset ones.
 */
#include "models/user.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "utils/helpers.h"

#include <cmath>

namespace {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Gives nothing for a missing or null key, so callers can add a default with value_or; a value of
// another type is refused, not converted.
std::optional<QString> optText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        json::failInvalid(key);
    return value.toString();
}

std::optional<qint64> optInteger(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    // A non-number turns into NaN here. The next test refuses it, along with fractions: 3.0 passes
    // as 3, 3.5 does not.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(number) != number)
        json::failInvalid(key);
    return static_cast<qint64>(number);
}

// Only an unset value is skipped. Empty text is written, so the difference between empty and unset
// survives a round trip.
void putText(QJsonObject &json, const QString &key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

} // namespace

User User::fromJson(const QJsonObject &json)
{
    User user;
    // Both are read before either is required, so an email of the wrong type is reported ahead of
    // a missing id. The dereferences further down rely on failInvalid not returning.
    const auto id = optInteger(json, QStringLiteral("id"));
    const auto email = optText(json, QStringLiteral("email"));
    if (!id)
        json::failInvalid(QStringLiteral("id"));
    if (!email)
        json::failInvalid(QStringLiteral("email"));
    user.id = *id;
    user.email = *email;
    user.uid = optText(json, QStringLiteral("uid"));
    user.name = optText(json, QStringLiteral("name"));
    user.role = optText(json, QStringLiteral("role")).value_or(QStringLiteral("user"));
    user.userCategory = optText(json, QStringLiteral("user_category"));
    user.avatarUrl = optText(json, QStringLiteral("avatar_url"));
    // The second spelling is tried only when the first is missing or null; toJson writes
    // avatar_url alone.
    if (!user.avatarUrl)
        user.avatarUrl = optText(json, QStringLiteral("avatarUrl"));
    // Nothing but a JSON true counts. Missing, null, 1 or the text "true" all give false without a
    // failure.
    user.vaultSetup = json.value(QStringLiteral("vault_setup")) == QJsonValue(true);
    user.publicKey = optText(json, QStringLiteral("public_key"));
    user.encryptedPrivateKey = optText(json, QStringLiteral("encrypted_private_key"));
    user.privateKeySalt = optText(json, QStringLiteral("private_key_salt"));
    user.privateKeyNonce = optText(json, QStringLiteral("private_key_nonce"));
    // Checked for their type only; the app keeps none of them.
    optText(json, QStringLiteral("auth_provider"));
    optText(json, QStringLiteral("theme"));
    optText(json, QStringLiteral("created_at"));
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

// The four values are needed together, so one missing part makes the answer false.
bool User::hasVaultData() const
{
    return hasText(publicKey) && hasText(encryptedPrivateKey) && hasText(privateKeySalt)
        && hasText(privateKeyNonce);
}

// An unset category compares unequal and gives false.
bool User::isCompanyWorker() const
{
    return userCategory == QLatin1String("company_worker");
}
