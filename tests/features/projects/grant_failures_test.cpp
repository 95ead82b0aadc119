/*
 * Checks grant_failures::isCredentialFailure against a table of exceptions, pairing each with the
 * answer expected of it. The rows cover state errors with a kind, state errors known by their text
 * alone, and API, network and timeout errors whose wording mentions passwords, authentication or
 * credentials but must still yield false. A new kind or phrase is covered by adding a row, and the
 * loop at the end runs the whole table.
 */
#include "cloud/api_exception.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/projects/grant_failures.h"

#include <gtest/gtest.h>
#include <memory>

// One rule for every grant kind: by the failure's type and kind, and by its words only
// when it has no kind.
TEST(GrantFailures, CredentialFailuresAreKnownByTypeAndKind)
{
    // Holds the error by its base type so that one table can mix StateError, ApiException,
    // NetworkError and TimeoutError. The function under test therefore has to find the real type
    // at run time.
    struct Case {
        const char *name;
        std::shared_ptr<std::exception> error;
        bool credential;
    };
    // Builds an error that has both a kind and a text; rows without a kind construct StateError
    // from the text alone.
    const auto state = [](FailureKind kind, const char *text) {
        return std::make_shared<StateError>(kind, QString::fromUtf8(text));
    };
    const Case cases[] = {
        {"ssh login refused", state(FailureKind::SshAuthenticationRefused, "Authentication failed."), true},
        {"ssh methods missing", state(FailureKind::SshAuthenticationMethodsMissing, "Methods: publickey"), true},
        {"key passphrase", state(FailureKind::SshKeyWrongPassphrase, "The key did not open."), true},
        {"vault cannot decrypt", state(FailureKind::VaultCouldNotDecrypt, "Could not decrypt."), true},
        {"vault locked", state(FailureKind::UnlockVaultForSavedLogin, "Vault is locked."), true},
        {"saved auth missing", state(FailureKind::RdSavedAuthenticationMissing, "Saved host authentication is missing."), true},
        {"nothing saved to share", state(FailureKind::RdNoSavedAccountToShare, "No saved authentication to share."), true},
        {"vault locked, no kind", std::make_shared<StateError>(QStringLiteral("Vault is locked.")), true},
        {"saved auth missing, no kind", std::make_shared<StateError>(QStringLiteral("Saved host authentication is missing.")), true},
        {"database refusal, no kind",
         std::make_shared<StateError>(QStringLiteral("FATAL: password authentication failed for user \"x\"")), true},
        // A kind of its own says more, whatever its words.
        {"sudo refused the password", state(FailureKind::HostAccessSudoPasswordRefused, "sudo: incorrect password"), false},
        {"one-time code wanted", state(FailureKind::SshAuthenticationNeedsPerson, "Verification code:"), false},
        {"host unreachable", state(FailureKind::SshConnectionRefused, "Connection refused"), false},
        {"member without vault", state(FailureKind::GrantMemberHasNoVault, "The member has not set up a vault yet."), false},
        // The cloud and the network never are.
        {"cloud 500 about passwords", std::make_shared<ApiException>(500, QStringLiteral("Internal error: password column")), false},
        {"network", std::make_shared<NetworkError>(QStringLiteral("authentication proxy unreachable")), false},
        {"timeout", std::make_shared<TimeoutError>(QStringLiteral("credential check timed out")), false},
        {"plain failure", std::make_shared<StateError>(QStringLiteral("The owner database profile is unavailable.")), false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    for (const Case &c : cases)
        EXPECT_EQ(grant_failures::isCredentialFailure(*c.error), c.credential) << c.name;
}
