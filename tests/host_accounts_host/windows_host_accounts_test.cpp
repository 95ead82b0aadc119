// Managed host accounts on a Windows host played by fake_system.py behind a second sshd of
// the test host: every command of the owner goes to the emulator, and sshd asks the
// emulator which keys a user's login accepts, as OpenSSH for Windows reads them (the
// administrators' file for an administrator unless its own Match User block comes first).
// Only a real Windows host shows that PowerShell, icacls and OpenSSH for Windows accept
// the scripts as written.
#include "core/errors.h"
#include "emulated_host.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

constexpr int kWindowsPort = 2222;

class WindowsHostAccountsTest : public ::testing::Test, protected EmulatedHost {
protected:
    void SetUp() override
    {
        for (const char *name : {"member_win", "member_plain", "member_limited"})
            runProgram("useradd", {"-M", "-s", "/bin/sh", name});
        startEmulator(kWindowsPort, QJsonObject{
            {"system", "windows-host"},
            {"sshd", "Running"},
            {"users", QJsonObject{{host.owner().name, QJsonObject{{"full_name", "Owner"}, {"rid", 1001}, {"enabled", true},
                                                                  {"groups", QJsonArray{"Administrators"}}, {"keys", QJsonArray{}}}},
                                  {"bob", QJsonObject{{"full_name", "Bob"}, {"rid", 1002}, {"enabled", true},
                                                      {"groups", QJsonArray{}}, {"keys", QJsonArray{}}}}}},
            {"admin_keys", QJsonArray{"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOwnerOwnerOwnerOwnerOwnerOwnerOwnerOwnerOw owner"}},
            {"sshd_config", QJsonArray{"Subsystem sftp sftp-server.exe", "Match Group administrators",
                                       "       AuthorizedKeysFile __PROGRAMDATA__/ssh/administrators_authorized_keys"}},
            {"scripts", QJsonArray{}}});
    }
    void TearDown() override { stopEmulator(); }
    QString ownerMatch() const override { return "*"; }

    RemoteHostProvisionRequest windowsRequest(const QString &user, const QString &level) { return emulatedRequest(user, level); }
};

TEST_F(WindowsHostAccountsTest, TheMembersKeyOpensItsOwnAccountAndNoAdministrators)
{
    for (const auto &[user, level] : {std::pair{QString("member_win"), sudo_level::kFull}, std::pair{QString("member_plain"), sudo_level::kNone}}) {
        SCOPED_TRACE(user.toStdString());
        const RemoteHostProvisionResult result = runTask(service.provisionLinuxAccess(windowsRequest(user, level), {}), kHostLimitMs);
        ASSERT_EQ(result.status, "active") << result.error.value_or("").toStdString();
        EXPECT_TRUE(result.createdRemoteUser);
        const QString key = memberKeyFile(result.managedKey);
        EXPECT_EQ(login(user, key).out.trimmed(), "fakewin\\" + user) << "the login check compares without the host name";
        EXPECT_NE(login(host.owner().name, key).exitCode, 0) << "the member's key never opens the owner's account";
        const QJsonObject windows = readState().value("users").toObject().value(user).toObject();
        EXPECT_EQ(windows.value("groups").toArray().contains("Administrators"), level == sudo_level::kFull);
        EXPECT_FALSE(QJsonDocument(readState().value("admin_keys").toArray()).toJson().contains(user.toUtf8()));
    }
    const QJsonArray config = readState().value("sshd_config").toArray();
    QStringList lines;
    for (const QJsonValue &line : config)
        lines << line.toString();
    EXPECT_LT(lines.indexOf("Match User member_win"), lines.indexOf("Match Group administrators")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.indexOf("Match User member_plain"), -1) << "a member outside Administrators reads its own file anyway";

    // No password stands in a script or an argv: the account's own is made on the host.
    const QJsonObject final = readState();
    for (const QJsonValue &script : final.value("scripts").toArray()) {
        EXPECT_FALSE(script.toString().contains(QRegularExpression("ConvertTo-SecureString -String '")));
        EXPECT_FALSE(script.toString().contains(host.owner().password));
    }
    EXPECT_FALSE(QJsonDocument(final.value("log").toArray()).toJson().contains("PASSWORD IN ARGV"));
    EXPECT_TRUE(errors.reports.isEmpty()) << errors.reports.join('\n').toStdString();
}

TEST_F(WindowsHostAccountsTest, RefusalsAndTheLifecycle)
{
    // Limited sudo has no Windows form: refused instead of making an administrator.
    const RemoteHostProvisionResult limited =
        runTask(service.provisionLinuxAccess(windowsRequest("member_limited", sudo_level::kLimited), {}), kHostLimitMs);
    EXPECT_EQ(limited.status, "provisioning_failed");
    ASSERT_TRUE(limited.failure);
    EXPECT_EQ(limited.failure->kind, FailureKind::HostAccessLimitedSudoUnsupported);
    EXPECT_FALSE(readState().value("users").toObject().contains("member_limited"));

    // An account the app did not make stays as it was.
    const QJsonObject bob = readState().value("users").toObject().value("bob").toObject();
    const RemoteHostProvisionResult taken = runTask(service.provisionLinuxAccess(windowsRequest("bob", sudo_level::kNone), {}), kHostLimitMs);
    ASSERT_TRUE(taken.failure);
    EXPECT_EQ(taken.failure->kind, FailureKind::HostAccessAccountTaken);
    EXPECT_EQ(readState().value("users").toObject().value("bob").toObject(), bob);

    const RemoteHostProvisionRequest request = windowsRequest("member_win", sudo_level::kFull);
    const RemoteHostProvisionResult provisioned = runTask(service.provisionLinuxAccess(request, {}), kHostLimitMs);
    ASSERT_EQ(provisioned.status, "active") << provisioned.error.value_or("").toStdString();
    const QString key = memberKeyFile(provisioned.managedKey);
    RemoteHostLifecycleRequest lifecycle = this->lifecycle(request, provisioned.managedKey);
    EXPECT_EQ(runTask(service.verifyAccess(lifecycle, {}), kHostLimitMs).status, "active");
    EXPECT_EQ(runTask(service.disableAccess(lifecycle), kHostLimitMs).status, "disabled");
    EXPECT_NE(login("member_win", key).exitCode, 0);
    const RemoteHostLifecycleResult enabled = runTask(service.enableAccess(lifecycle, {}), kHostLimitMs);
    EXPECT_EQ(enabled.status, "active") << enabled.error.value_or("").toStdString();
    EXPECT_EQ(login("member_win", key).out.trimmed(), "fakewin\\member_win");
    const RemoteHostLifecycleResult rotated = runTask(service.rotateManagedKey(request, {}), kHostLimitMs);
    ASSERT_EQ(rotated.status, "active") << rotated.error.value_or("").toStdString();
    EXPECT_NE(login("member_win", key).exitCode, 0) << "the old key is refused";
    EXPECT_EQ(login("member_win", memberKeyFile(rotated.managedKey)).out.trimmed(), "fakewin\\member_win");
    lifecycle.deleteRemoteUser = true;
    EXPECT_EQ(runTask(service.revokeAccess(lifecycle), kHostLimitMs).status, "revoked");
    EXPECT_FALSE(readState().value("users").toObject().contains("member_win"));
    EXPECT_FALSE(QJsonDocument(readState().value("sshd_config").toArray()).toJson().contains("member_win"));
}

} // namespace

namespace {

// The connection is cut right after the account was made: the host is reached again and
// the step runs once more there, with no failed step left. And an administrator password
// given for the run is what the Windows steps log in with: a saved key would not carry it,
// and a wrong password changes nothing.
TEST_F(WindowsHostAccountsTest, ACutConnectionAndTheAdministratorPassword)
{
    setState("drop", QJsonArray{"create Windows user"});
    const RemoteHostProvisionResult cut =
        runTask(service.provisionLinuxAccess(windowsRequest("member_win", sudo_level::kFull), {}), kHostLimitMs);
    const QStringList labels = labelsOf(cut.steps);
    ASSERT_EQ(cut.status, "active") << cut.error.value_or("").toStdString() << labels.join(", ").toStdString();
    EXPECT_EQ(labels.count("create Windows user"), 1) << labels.join(", ").toStdString();
    EXPECT_EQ(labels.count("reconnect remote host"), 1) << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.filter("(failed)").isEmpty()) << labels.join(", ").toStdString();
    EXPECT_TRUE(readState().value("drop").toArray().isEmpty());

    // The owner's saved login is a key, which the administrators' file holds.
    const QString ownerKey = keys.filePath("owner_ed25519");
    ASSERT_EQ(runProgram("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", ownerKey}).exitCode, 0);
    QJsonArray adminKeys = readState().value("admin_keys").toArray();
    adminKeys.append(QString::fromUtf8(readAll(ownerKey + ".pub")).trimmed());
    setState("admin_keys", adminKeys);
    SodiumCryptoService *sodium = runTask(crypto.get());
    const EncryptedHostCredentials sealed = sodium->encryptHostCredentials(
        {{"password", QJsonValue()}, {"privateKey", QString::fromUtf8(readAll(ownerKey))}, {"passphrase", QJsonValue()}},
        vault.state().keyPair->publicKeyBase64());
    RemoteHostProvisionRequest request = windowsRequest("member_plain", sudo_level::kNone);
    request.hostJson.insert("encrypted_blob", sealed.encryptedBlob);
    request.hostJson.insert("nonce", sealed.nonce);
    request.hostJson.insert("encrypted_host_key", sealed.encryptedHostKey);

    request.sudoPassword = "not the password";
    const RemoteHostProvisionResult refused = runTask(service.provisionLinuxAccess(request, {}), kHostLimitMs);
    EXPECT_EQ(refused.status, "provisioning_failed") << labelsOf(refused.steps).join(", ").toStdString();
    EXPECT_FALSE(readState().value("users").toObject().contains("member_plain"));

    const qsizetype passwordLogins = readAll(state.filePath("sshd.log")).count("Accepted password for " + host.owner().name.toUtf8());
    request.sudoPassword = host.owner().password;
    const RemoteHostProvisionResult provisioned = runTask(service.provisionLinuxAccess(request, {}), kHostLimitMs);
    ASSERT_EQ(provisioned.status, "active") << provisioned.error.value_or("").toStdString();
    const QByteArray log = readAll(state.filePath("sshd.log"));
    EXPECT_EQ(log.count("Accepted password for " + host.owner().name.toUtf8()), passwordLogins + 1);
    EXPECT_TRUE(log.contains("Accepted publickey for " + host.owner().name.toUtf8())) << "the first login is the saved key";
}

} // namespace
