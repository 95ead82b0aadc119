// Managed host accounts on a Windows host played by fake_system.py behind a second sshd of
// the test host: every command of the owner goes to the emulator, and sshd asks the
// emulator which keys a user's login accepts, as OpenSSH for Windows reads them (the
// administrators' file for an administrator unless its own Match User block comes first).
// Only a real Windows host shows that PowerShell, icacls and OpenSSH for Windows accept
// the scripts as written.
#include "core/errors.h"
#include "host_account_rig.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

constexpr int kWindowsPort = 2222;

class WindowsHostAccountsTest : public ::testing::Test, protected HostAccountRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        ::chmod(state.path().toLocal8Bit().constData(), 0777);
        QFile::remove("/usr/local/bin/fake_system.py");
        ASSERT_TRUE(QFile::copy(TARVEX_FAKE_SYSTEM, "/usr/local/bin/fake_system.py"));
        ::chmod("/usr/local/bin/fake_system.py", 0755);
        writeState(QJsonObject{
            {"system", "windows-host"},
            {"sshd", "Running"},
            {"users", QJsonObject{{host.owner().name, QJsonObject{{"full_name", "Owner"}, {"rid", 1001}, {"enabled", true},
                                                                  {"groups", QJsonArray{"Administrators"}}, {"keys", QJsonArray{}}}},
                                  {"bob", QJsonObject{{"full_name", "Bob"}, {"rid", 1002}, {"enabled", true},
                                                      {"groups", QJsonArray{}}, {"keys", QJsonArray{}}}}}},
            {"admin_keys", QJsonArray{"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOwnerOwnerOwnerOwnerOwnerOwnerOwnerOwnerOw owner"}},
            {"sshd_config", QJsonArray{"Subsystem sftp sftp-server.exe", "Match Group administrators",
                                       "       AuthorizedKeysFile __PROGRAMDATA__/ssh/administrators_authorized_keys"}},
            {"scripts", QJsonArray{}},
            {"log", QJsonArray{}},
            {"passwords", QJsonArray{host.owner().password}}});
        const QString config = state.filePath("sshd_config");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("ListenAddress 127.0.0.1:%1\nHostKey %2\nPidFile %3\nUsePAM yes\nPasswordAuthentication yes\n"
                                  "KbdInteractiveAuthentication no\nPermitRootLogin no\nAuthorizedKeysFile none\n"
                                  "AuthorizedKeysCommand /usr/local/bin/fake_system.py %4 keys %u\n"
                                  "AuthorizedKeysCommandUser root\nForceCommand /usr/local/bin/fake_system.py %4\n")
                       .arg(kWindowsPort)
                       .arg(host.path("host_ed25519"), state.filePath("sshd.pid"), state.path())
                       .toUtf8());
        file.close();
        for (const char *name : {"member_win", "member_plain", "member_limited"})
            runProgram("useradd", {"-M", "-s", "/bin/sh", name});
        const Ran started = runProgram("/usr/sbin/sshd", {"-f", config, "-E", state.filePath("sshd.log")});
        ASSERT_EQ(started.exitCode, 0) << started.err.toStdString();
        ASSERT_TRUE(waitUntil([] {
            return runProgram("bash", {"-c", QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(kWindowsPort)}).exitCode == 0;
        }, 30000));
        SshClient client;
        SshConnectOptions options;
        options.host = "127.0.0.1";
        options.port = kWindowsPort;
        options.username = host.owner().name;
        options.password = host.owner().password;
        const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
        runTask(client.connectToHost(options, knownHostsCheck(knownHosts, "127.0.0.1", kWindowsPort, trust)), kHostLimitMs);
        client.close();
    }
    void TearDown() override { runProgram("pkill", {"-f", state.filePath("sshd_config")}); }

    void writeState(const QJsonObject &json)
    {
        QFile file(state.filePath("state.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(json).toJson());
        file.close();
        ::chmod(file.fileName().toLocal8Bit().constData(), 0666);
        QFile lock(state.filePath("state.json.lock"));
        lock.open(QIODevice::WriteOnly);
        lock.close();
        ::chmod(lock.fileName().toLocal8Bit().constData(), 0666);
    }
    QJsonObject readState() { return QJsonDocument::fromJson(readAll(state.filePath("state.json"))).object(); }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    RemoteHostProvisionRequest windowsRequest(const QString &user, const QString &level)
    {
        RemoteHostProvisionRequest request = this->request(user, host.owner());
        request.hostJson.insert("port", kWindowsPort);
        request.host = Host::fromJson(request.hostJson);
        request.sudoLevel = level;
        request.passwordlessSudo = level != sudo_level::kNone;
        request.limitedSudoCommands = level == sudo_level::kLimited ? QStringList{"/usr/bin/id"} : QStringList{};
        return request;
    }
    Ran login(const QString &user, const QString &key)
    {
        return ssh(user, key, {"whoami"}, "127.0.0.1", {}, {"-p", QString::number(kWindowsPort)});
    }

    QTemporaryDir state;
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
