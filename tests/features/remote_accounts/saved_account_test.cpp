/*
 * Drives the access service with a saved host whose credentials are sealed as the owner would seal
 * them. The fixture builds such hosts, and the tests then read the administrator password, share
 * the account with a member, or verify it through a replaced connection test. Cloud requests are
 * recorded by the rig, so a test can check what was sent and that a refused call sent nothing. The
 * vault must be unlocked while hosts are built, and the same key pair serves the hosts of one
 * test.
 */
#include "access_service_rig.h"
#include "core/errors.h"
#include "test_loop.h"
#include "vault/sodium_crypto_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The owner's saved account: read for the administrator password, shared with a member
// and verified by the connection tests; nothing runs on a host here.
class SavedAccountTest : public ::testing::Test, protected AccessServiceRig {
protected:
    SavedAccountTest() { api.setToken("token"); }

    RemoteDesktopHost savedHost(const QString &protocol, const QJsonObject &credentials)
    {
        SodiumCryptoService *sodium = runTask(crypto.get());
        // A new key pair is made only when there is none. Replacing it on a second call would
        // leave the hosts sealed earlier in the same test unreadable.
        if (!vault.state().keyPair)
            vault.unlock(sodium->randomBoxKeyPair());
        // Sealing needs only the public key; the service has to open the result with the private
        // one held by the vault.
        const EncryptedHostCredentials sealed =
            sodium->encryptHostCredentials(credentials, *vault.state().publicKey());
        RemoteDesktopHost host;
        host.id = 4;
        host.protocol = protocol;
        host.hostname = "desk.example";
        host.port = 3390;
        host.username = "owner";
        host.encryptedBlob = sealed.encryptedBlob;
        host.nonce = sealed.nonce;
        host.encryptedHostKey = sealed.encryptedHostKey;
        return host;
    }
    // Returns either the value or the error message as one string, so a table can hold both
    // outcomes. The "passed: " prefix keeps a returned password from matching an expected message.
    // Only AppError is caught; another exception fails the test.
    QString failureOf(QCoro::Task<QString> task)
    {
        try {
            return "passed: " + runTask(std::move(task));
        } catch (const AppError &error) {
            return error.message();
        }
    }

};

TEST_F(SavedAccountTest, AdministratorPasswordIsTheSshPasswordWhenOneIsSaved)
{
    struct Case {
        QString protocol;
        QJsonObject saved;
        QString outcome;
    };
    // A saved sshPassword takes precedence over the desktop password. An empty one still counts as
    // saved: the third row reports a missing password and does not fall back to "desk".
    const QList<Case> cases{
        {"rdp", {{"password", "desk"}, {"sshPassword", "shell"}}, "passed: shell"},
        {"rdp", {{"password", "desk"}}, "passed: desk"},
        {"rdp", {{"password", "desk"}, {"sshPassword", ""}}, "Saved RDP password is missing."},
        {"vnc", {{"username", "owner"}}, "Saved VNC password is missing."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureOf(service.savedAdminPassword(savedHost(c.protocol, c.saved))), c.outcome);

    RemoteDesktopHost unsealed = savedHost("vnc", {{"password", "x"}});
    // An empty nonce means there is nothing that could be opened, which gets a different message
    // from opened credentials that lack a password.
    unsealed.nonce = "";
    EXPECT_EQ(failureOf(service.savedAdminPassword(unsealed)), "Saved VNC authentication is missing.");
    // The host is sealed before the vault is locked, because building it afterwards would unlock
    // the vault again.
    const RemoteDesktopHost sealed = savedHost("rdp", {{"password", "x"}});
    vault.lock();
    EXPECT_EQ(failureOf(service.savedAdminPassword(sealed)), "Vault is locked.");
}

TEST_F(SavedAccountTest, SharingSealsTheSavedAccountForTheMemberWithoutTheSshPassword)
{
    // The spaces around the name are deliberate: the readable field sent to the cloud is trimmed,
    // while the sealed copy keeps the name exactly as it was saved.
    const RemoteDesktopHost host = savedHost("vnc", {{"username", " viewer "}, {"password", "pw1"}, {"sshPassword", "shell"}});
    // The request path checked below shows that 3 is the project and 8 the member.
    runTask(service.shareExistingAccess({3, 8, memberKeys.publicKeyBase64(), host}));
    ASSERT_EQ(cloud.requests.size(), 1);
    EXPECT_EQ(cloud.requests[0].target, "/api/projects/3/members/8/remote-desktop");
    // The passwords may travel only inside the sealed part, so neither may appear in the raw
    // request body.
    EXPECT_FALSE(cloud.requests[0].body.contains("pw1"));
    EXPECT_FALSE(cloud.requests[0].body.contains("shell"));
    const QJsonObject body = QJsonDocument::fromJson(cloud.requests[0].body).object();
    EXPECT_EQ(body.value("remote_username").toString(), "viewer");
    EXPECT_EQ(body.value("permissions").toObject(),
              (QJsonObject{{"allow_clipboard", true}, {"allow_audio", false}, {"allow_multiple_monitors", false},
                           {"view_only", false}}));
    EXPECT_FALSE(body.value("managed_account").toBool());
    // Opening the copy with the member's key shows what they receive: the name and the desktop
    // password, but no sshPassword.
    EXPECT_EQ(openedForMember(body),
              (QJsonObject{{"username", " viewer "}, {"password", "pw1"}}));

    const RemoteDesktopHost empty = savedHost("rdp", {{"username", "viewer"}});
    try {
        runTask(service.shareExistingAccess({3, 8, memberKeys.publicKeyBase64(), empty}));
        // Reached only if the call above did not throw.
        FAIL();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "The selected RDP host does not have saved account authentication to share.");
    }
    // Still the one request from the first share: the refusal comes before anything is sent.
    EXPECT_EQ(cloud.requests.size(), 1);
}

TEST_F(SavedAccountTest, VerificationTurnsEveryCheckIntoAStep)
{
    RemoteDesktopTestRequest asked;
    QList<RemoteDesktopTestCheck> checks;
    // Stands in for the real connection tests. It keeps the request for the checks at the end and
    // answers with the current row's list; both variables are captured by reference, so they must
    // outlive the calls.
    service.connectionTests = [&](RemoteDesktopTestRequest request) -> QCoro::Task<RemoteDesktopTestResult> {
        asked = request;
        co_return RemoteDesktopTestResult{checks};
    };
    const RemoteDesktopHost host = savedHost("rdp", {{"username", "desk"}, {"password", "pw"}});
    struct Case {
        QList<RemoteDesktopTestCheck> checks;
        QString status;
        std::optional<QString> error;
    };
    // The messages of failed checks are joined with a space. An empty list does not count as
    // success: the status is a failure, and the error is present but empty, which differs from
    // std::nullopt.
    const QList<Case> cases{
        {{{"RDP service", true, "Signed in."}, {"SSH provisioning", true, "Ready."}}, "active", std::nullopt},
        {{{"RDP service", false, "Refused."}, {"SSH provisioning", false, "No sudo."}}, "verification_failed",
         QString("Refused. No sudo.")},
        {{}, "verification_failed", QString("")},
    };
    for (const Case &c : cases) {
        checks = c.checks;
        QList<RemoteProvisionStep> live;
        const RemoteDesktopAccessService::OnStep onStep = [&live](const RemoteProvisionStep &step) { live.append(step); };
        const RemoteDesktopProvisionResult result = runTask(service.verifyExistingAccess(host, onStep));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.error);
        // Steps reported while the work runs must be the same, in the same order, as those in the
        // final result.
        EXPECT_EQ(live, result.steps);
        // Stops here on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ(result.steps.size(), c.checks.size());
        for (int i = 0; i < c.checks.size(); ++i) {
            const bool ok = c.checks[i].ok;
            // A passing check has code 0 and its message in the output field; a failing one has
            // code 1 and its message in the error field.
            EXPECT_EQ(result.steps[i], (RemoteProvisionStep{c.checks[i].name, "existing account verification", ok ? 0 : 1,
                                                            ok ? c.checks[i].message : "", ok ? "" : c.checks[i].message, ok}));
        }
    }
    // The saved name "desk" wins over the host's own "owner". No SSH name or password was saved,
    // so the desktop ones are expected in their place, and the security mode, which was never set,
    // arrives as "auto".
    EXPECT_EQ(asked.username, "desk");
    EXPECT_EQ(asked.sshUsername, "desk");
    EXPECT_EQ(asked.sshPassword, "pw");
    EXPECT_EQ(asked.security, "auto");
}

} // namespace
