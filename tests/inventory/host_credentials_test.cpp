/*
 * Checks how a host record becomes SSH credentials: where the secrets come from and how strictly
 * the address is read. The fixture holds an unlocked vault and real libsodium encryption,
 * sealedHost produces records that vault can open, and a fake key lookup notes which ids were
 * asked for. resolve runs the coroutine to its end and failure turns an expected exception into
 * its message. Tests that need a locked vault seal their host first, since sealing uses the
 * vault's public key.
 */
#include "core/errors.h"
#include "vault/vault_notifier.h"
#include "inventory/host_credentials.h"
#include "vault/sodium_crypto_service.h"
#include "ssh/ssh_types.h"

#include "test_loop.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

namespace {

class HostCredentialsTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, whose constructor already draws a key pair
    // from the library.
    static void SetUpTestSuite() { SodiumCryptoService::initialiseLibrary(); }

    HostCredentialsTest() { vault.unlock(crypto.randomBoxKeyPair()); }

    // A host whose credentials are sealed to the vault's key pair.
    QJsonObject sealedHost(const QJsonObject &secrets)
    {
        // Seals to the public key the vault holds now, so call this before vault.lock().
        const EncryptedHostCredentials sealed = crypto.encryptHostCredentials(secrets, *vault.state().publicKey());
        return QJsonObject{{"hostname", "10.0.0.5"}, {"port", 22}, {"username", "ada"},
            {"encrypted_blob", sealed.encryptedBlob}, {"nonce", sealed.nonce}, {"encrypted_host_key", sealed.encryptedHostKey}};
    }

    SshCredentials resolve(const QJsonObject &host, CredentialAddressCheck check = CredentialAddressCheck::Raw,
        std::optional<QString> passwordOverride = std::nullopt)
    {
        // Exceptions from the coroutine come out of runTask and pass through here, which failure
        // relies on.
        HostCredentialsRequest request;
        request.host = host;
        request.check = check;
        request.passwordOverride = passwordOverride;
        return runTask(resolveHostCredentials(sources(), request));
    }

    HostCredentialsSources sources()
    {
        // Answers later, like the cloud.
        auto keyById = [this](qint64 id) -> QCoro::Task<SshKeySecret> {
            requestedKeys.append(id);
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(0);
            co_await qCoro(timer).waitForTimeout();
            co_return SshKeySecret{QStringLiteral("KEY-%1").arg(id), QStringLiteral("phrase-%1").arg(id)};
        };
        return HostCredentialsSources{vault, crypto, keyById};
    }

    // Catches just the given exception type. A different one leaves the helper and fails the test,
    // so the type is checked along with the message. The text for no exception matches none of the
    // expected messages.
    template <typename Error>
    QString failure(const QJsonObject &host, CredentialAddressCheck check)
    {
        try {
            resolve(host, check);
        } catch (const Error &error) {
            return error.message();
        }
        return QStringLiteral("no failure");
    }

    SodiumCryptoService crypto{PasswordHashLimits::minimum()};
    VaultNotifier vault;
    QList<qint64> requestedKeys;
};

} // namespace

TEST_F(HostCredentialsTest, SecretsComeFromTheSealedTripleThenTheKeyThenNowhere)
{
    // The sealed data has a password and a null private key. The key with id 7 is still not
    // fetched, so the two sources are not merged.
    QJsonObject sealed = sealedHost(QJsonObject{{"password", "s3cret"}, {"privateKey", QJsonValue()}});
    sealed.insert("key_id", 7);
    const SshCredentials fromTriple = resolve(sealed);
    EXPECT_EQ(fromTriple.password, QStringLiteral("s3cret"));
    EXPECT_FALSE(fromTriple.privateKey.has_value());
    EXPECT_TRUE(requestedKeys.isEmpty());

    const SshCredentials fromKey = resolve(QJsonObject{{"hostname", "h"}, {"key_id", 7}, {"nonce", ""},
        {"encrypted_blob", "x"}, {"encrypted_host_key", "y"}});
    // A stored key brings a private key and a passphrase but no password.
    EXPECT_EQ(fromKey.privateKey, QStringLiteral("KEY-7"));
    EXPECT_EQ(fromKey.passphrase, QStringLiteral("phrase-7"));
    EXPECT_FALSE(fromKey.password.has_value());

    // A host without any secret is not an error here; it resolves with all three left unset.
    const SshCredentials none = resolve(QJsonObject{{"hostname", "h"}});
    EXPECT_FALSE(none.password || none.privateKey || none.passphrase);
}

TEST_F(HostCredentialsTest, ALockedVaultStopsOnlyHostsWithATriple)
{
    const QJsonObject sealed = sealedHost(QJsonObject{{"password", "s3cret"}});
    vault.lock();
    // This record is wrong in two ways, a locked triple and a blank hostname. The vault message
    // shows that the lock is noticed before the address is checked.
    QJsonObject badName = sealed;
    badName.insert("hostname", "   ");
    EXPECT_EQ(failure<StateError>(badName, CredentialAddressCheck::Invalid), QStringLiteral("Vault is locked."));
    // Without a triple nothing has to be opened, so the key lookup works while the vault is
    // locked.
    EXPECT_EQ(resolve(QJsonObject{{"hostname", "h"}, {"key_id", 3}}).privateKey, QStringLiteral("KEY-3"));
}

TEST_F(HostCredentialsTest, PasswordOverrideKeepsTheSealedKey)
{
    const QJsonObject sealed = sealedHost(QJsonObject{{"password", "old"}, {"privateKey", "PEM"}, {"passphrase", "pp"}});
    // The triple is still opened when a password is given: "admin" replaces "old", while the key
    // and passphrase come from the sealed data.
    const SshCredentials result = resolve(sealed, CredentialAddressCheck::Invalid, QStringLiteral("admin"));
    EXPECT_EQ(result.password, QStringLiteral("admin"));
    EXPECT_EQ(result.privateKey, QStringLiteral("PEM"));
    EXPECT_EQ(result.passphrase, QStringLiteral("pp"));
}

TEST_F(HostCredentialsTest, AddressChecks)
{
    using C = CredentialAddressCheck;
    // Invalid trims the hostname, so two spaces count as no name. Missing does not trim, and the
    // next call gets the same two spaces back as the host.
    const QJsonObject spaces{{"hostname", "  "}, {"username", ""}, {"port", "2222"}};
    EXPECT_EQ(failure<StateError>(spaces, C::Invalid), QStringLiteral("Invalid hostname."));
    EXPECT_EQ(resolve(QJsonObject{{"hostname", "  "}}, C::Missing).host, QStringLiteral("  "));
    EXPECT_EQ(failure<StateError>(QJsonObject{{"hostname", "h"}, {"username", ""}}, C::Missing), QStringLiteral("Missing username."));
    EXPECT_EQ(failure<StateError>(QJsonObject{{"username", "u"}}, C::Missing), QStringLiteral("Missing hostname."));
    EXPECT_EQ(failure<StateError>(QJsonObject{{"hostname", "h"}, {"port", "ssh"}}, C::Missing), QStringLiteral("Missing port."));
    EXPECT_EQ(failure<StateError>(QJsonObject{{"hostname", "h"}, {"port", true}}, C::Invalid), QStringLiteral("Invalid port."));

    // Invalid repairs what it can: " h " becomes "h" and the text "2222" becomes the number 2222.
    const SshCredentials invalid = resolve(QJsonObject{{"hostname", " h "}, {"username", ""}, {"port", "2222"}}, C::Invalid);
    EXPECT_EQ(invalid.host, QStringLiteral("h"));
    EXPECT_EQ(invalid.username, QStringLiteral("root"));
    EXPECT_EQ(invalid.port, 2222);

    // Absent port and username are filled with 22 and root in this mode; a port that is present
    // but unreadable, like "ssh" above, is refused.
    const SshCredentials defaults = resolve(QJsonObject{{"hostname", "h"}}, C::Missing);
    EXPECT_EQ(defaults.port, 22);
    EXPECT_EQ(defaults.username, QStringLiteral("root"));
    // The fraction is cut off and not rounded, so 2022.9 gives 2022 and not 2023.
    EXPECT_EQ(resolve(QJsonObject{{"hostname", "h"}, {"port", 2022.9}}, C::Missing).port, 2022);

    // Raw passes the address on as it stands and leaves the port unset. The defaults 22 and root
    // are filled in later, by toConnectOptions.
    const SshCredentials raw = resolve(QJsonObject{{"hostname", " h "}}, C::Raw);
    EXPECT_EQ(raw.host, QStringLiteral(" h "));
    EXPECT_FALSE(raw.port.has_value());
    EXPECT_EQ(raw.toConnectOptions().port, 22);
    EXPECT_EQ(raw.toConnectOptions().username, QStringLiteral("root"));
    // The typed form refuses what it cannot hold.
    EXPECT_EQ(failure<FormatError>(QJsonObject{{"hostname", "h"}, {"port", "2222"}}, C::Raw), QStringLiteral("Invalid type of \"port\"."));
}

TEST_F(HostCredentialsTest, KeyIdTypes)
{
    EXPECT_EQ(failure<FormatError>(QJsonObject{{"hostname", "h"}, {"key_id", "7"}}, CredentialAddressCheck::Raw),
        QStringLiteral("Invalid type of \"key_id\"."));
    // Built by hand because resolve has no parameter for lenientKeyId. With it the text "9" is
    // read as id 9, while the strict form above refuses a key_id given as text.
    HostCredentialsRequest lenient;
    lenient.host = QJsonObject{{"hostname", "h"}, {"key_id", "9"}};
    lenient.check = CredentialAddressCheck::Invalid;
    lenient.lenientKeyId = true;
    EXPECT_EQ(runTask(resolveHostCredentials(sources(), lenient)).privateKey, QStringLiteral("KEY-9"));
    lenient.host.insert("key_id", "nine");
    try {
        runTask(resolveHostCredentials(sources(), lenient));
        // Reached when nothing was thrown, so a text that is no number cannot quietly pass as a
        // key id.
        FAIL();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid key_id."));
    }
}
