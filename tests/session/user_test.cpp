/*
 * Checks how a User is read from JSON, written back and refused. The cases start from the smallest
 * valid object, an id and an email, and change one or more keys before handing it to fromJson().
 * Unusable input has to surface as a StateError, while absent or null optional keys fall back to
 * defaults.
 */
#include "core/errors.h"
#include "session/user.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject minimalUser()
{
    return {{"id", 7}, {"email", "ana@example.com"}};
}

// Works on its own copy, so calls can be nested and a base object reused across cases. An existing
// key is replaced, which is how a valid id becomes a mistyped one.
QJsonObject with(QJsonObject json, const QString &key, const QJsonValue &value)
{
    json.insert(key, value);
    return json;
}

} // namespace

TEST(User, ReadsDefaultsAndRoundTrips)
{
    const User user = User::fromJson(QJsonObject{{"id", 7},
                                                 {"uid", "u-1"},
                                                 {"email", "ana@example.com"},
                                                 {"role", QJsonValue::Null},
                                                 {"user_category", "company_worker"},
                                                 {"avatarUrl", "camel"},
                                                 {"vault_setup", "true"},
                                                 {"two_factor_enabled", 1},
                                                 {"public_key", "pk"}});
    EXPECT_EQ(user.id, 7);
    EXPECT_EQ(user.role, "user");
    EXPECT_EQ(user.avatarUrl, "camel");
    EXPECT_FALSE(user.vaultSetup) << "only the JSON value true counts";
    EXPECT_TRUE(user.isCompanyWorker());
    // The defaults filled in on the first read, such as the role "user" for a null, must survive
    // writing and reading again.
    EXPECT_EQ(User::fromJson(user.toJson()), user);

    // With both spellings present, the snake_case key wins; camelCase counts when it stands alone,
    // as above.
    const User snake = User::fromJson(with(with(minimalUser(), "avatar_url", "snake"), "avatarUrl", "camel"));
    EXPECT_EQ(snake.avatarUrl, "snake");
    EXPECT_FALSE(snake.isCompanyWorker());
}

TEST(User, RejectsMissingOrMistypedKeys)
{
    // Each entry has a single fault, so a throw can be put down to that key. The id must be a
    // whole JSON number: both "7" and 7.5 are refused.
    const QList<QJsonObject> bad = {
        QJsonObject{{"email", "a@b.c"}},
        QJsonObject{{"id", 7}},
        with(minimalUser(), "id", "7"),
        with(minimalUser(), "id", 7.5),
        with(minimalUser(), "email", 5),
        with(minimalUser(), "name", QJsonArray{}),
        with(minimalUser(), "theme", 1),
        with(minimalUser(), "created_at", true),
        with(minimalUser(), "auth_provider", QJsonObject{}),
        with(minimalUser(), "company_id", "3"),
        with(minimalUser(), "public_key", 1),
    };
    for (const QJsonObject &json : bad)
        EXPECT_THROW(User::fromJson(json), StateError) << QJsonDocument(json).toJson().toStdString();
    EXPECT_NO_THROW(User::fromJson(with(with(minimalUser(), "company_id", 3), "theme", QJsonValue::Null)));
}

TEST(User, HasVaultDataNeedsAllFourNonEmpty)
{
    QJsonObject json = minimalUser();
    json.insert("public_key", "pk");
    json.insert("encrypted_private_key", "sk");
    json.insert("private_key_salt", "salt");
    json.insert("private_key_nonce", "nonce");
    EXPECT_TRUE(User::fromJson(json).hasVaultData());
    // An empty string and a missing key are tried separately for each of the four, since both must
    // count as no vault data.
    for (const QString key : {"public_key", "encrypted_private_key", "private_key_salt", "private_key_nonce"}) {
        EXPECT_FALSE(User::fromJson(with(json, key, "")).hasVaultData()) << key.toStdString();
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(User::fromJson(missing).hasVaultData()) << key.toStdString();
    }
}
