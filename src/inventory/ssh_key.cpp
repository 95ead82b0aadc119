/*
 * Converts SSH keys between JSON and records and tells whether a key is sealed. Reading requires
 * an id, while a missing optional field stays none. Private key and passphrase are carried as they
 * come; nothing is opened or sealed here.
 */
#include "inventory/ssh_key.h"

#include "core/json_read.h"
#include "vault/sealed_fields.h"

SshKey SshKey::fromJson(const QJsonObject &json)
{
    SshKey key;
    key.id = json::requireInteger(json, QStringLiteral("id"));
    key.name = json::textOr(json, QStringLiteral("name"));
    key.privateKey = json::textOrNone(json, QStringLiteral("private_key"));
    key.publicKey = json::textOrNone(json, QStringLiteral("public_key"));
    key.passphrase = json::textOrNone(json, QStringLiteral("passphrase"));
    key.encryptedBlob = json::textOrNone(json, QStringLiteral("encrypted_blob"));
    key.nonce = json::textOrNone(json, QStringLiteral("nonce"));
    key.encryptedKey = json::textOrNone(json, QStringLiteral("encrypted_key"));
    key.isTeamKey = json::booleanOr(json, QStringLiteral("is_team_key"), false);
    key.projectName = json::textOrNone(json, QStringLiteral("project_name"));
    key.createdAt = json::textOrNone(json, QStringLiteral("created_at"));
    return key;
}

// The id, team flag, project name and creation time are left out, so reading this object back
// through fromJson fails on the missing id. Absent optional fields are written as null, not
// skipped.
QJsonObject SshKey::toJson() const
{
    using json::orNull;
    return {{QStringLiteral("name"), name},
            {QStringLiteral("private_key"), orNull(privateKey)},
            {QStringLiteral("public_key"), orNull(publicKey)},
            {QStringLiteral("passphrase"), orNull(passphrase)},
            {QStringLiteral("encrypted_blob"), orNull(encryptedBlob)},
            {QStringLiteral("nonce"), orNull(nonce)},
            {QStringLiteral("encrypted_key"), orNull(encryptedKey)}};
}

bool SshKey::encrypted() const
{
    return sealed::complete(encryptedBlob, nonce, encryptedKey);
}
