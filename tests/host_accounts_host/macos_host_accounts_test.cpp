// Managed host accounts on a Mac played by fake_system.py behind a second sshd of the test
// host: the owner's commands run in real bash with the host's real sudo, visudo and
// /etc/sudoers, the directory tools (dscl, dseditgroup, pwpolicy, sysadminctl) are the
// emulator's stand-ins keeping the records, and the homes live in the host's /Users. Only
// a real Mac shows that those tools accept the scripts as written.
#include "core/errors.h"
#include "emulated_host.h"

#include <QDir>
#include <QJsonArray>

namespace {

constexpr int kMacPort = 2223;

class MacosHostAccountsTest : public ::testing::Test, protected EmulatedHost {
protected:
    void SetUp() override
    {
        // bob exists twice: here as a real account of the test host, so that chown and ssh can
        // resolve the name, and below as a directory record. -M makes no home, so the next two
        // lines add it, and chown works only once the account exists.
        runProgram("useradd", {"-M", "-N", "-g", "staff", "-d", "/Users/bob", "-s", "/bin/bash", "bob"});
        QDir().mkpath("/Users/bob");
        runProgram("chown", {"bob:staff", "/Users/bob"});
        // The highest UniqueID under "users" is 502, which makes 503 the first number a new
        // account is expected to get. The system accounts with 0, 70 and -2 are kept apart from
        // "users". "drop" and "fail" start empty, so nothing goes wrong unless a test asks for it.
        startEmulator(kMacPort, QJsonObject{
            {"system", "macos-host"},
            {"system_users", QJsonObject{{"root", QJsonObject{{"UniqueID", "0"}}}, {"_www", QJsonObject{{"UniqueID", "70"}}},
                                         {"nobody", QJsonObject{{"UniqueID", "-2"}}}}},
            {"users", QJsonObject{{"bob", QJsonObject{{"RecordName", "bob"}, {"UniqueID", "502"}, {"RealName", "Bob"},
                                                      {"NFSHomeDirectory", "/Users/bob"}, {"UserShell", "/bin/zsh"}}}}},
            {"groups", QJsonObject{{"admin", QJsonArray{host.owner().name}}, {"staff", QJsonArray{}},
                                   {"com.apple.access_ssh", QJsonArray{}}}},
            {"drop", QJsonArray{}},
            {"fail", QJsonArray{}}});
        const Ran tools = runProgram("/usr/local/bin/fake_system.py", {state.path(), "install-macos-tools"});
        ASSERT_EQ(tools.exitCode, 0) << tools.err.toStdString();
    }
    void TearDown() override { stopEmulator(); }
    QString ownerMatch() const override { return host.owner().name; }

    // Reads the state anew on each call. An unknown user gives an empty object, so a check on one
    // of its fields fails with an empty string instead of crashing.
    QJsonObject record(const QString &user) { return readState().value("users").toObject().value(user).toObject(); }
    // A missing group reads as an empty array and so gives false, the same answer as for a group
    // without the user.
    bool inGroup(const QString &group, const QString &user)
    {
        return readState().value("groups").toObject().value(group).toArray().contains(user);
    }
    RemoteHostProvisionResult provision(const RemoteHostProvisionRequest &request)
    {
        // The Mac goes through the same entry point as Linux, whatever its name says.
        return runTask(service.provisionLinuxAccess(request, {}), kHostLimitMs);
    }
};

TEST_F(MacosHostAccountsTest, TheMembersKeyOpensItsOwnAccountWithTheSudoItWasGranted)
{
    const RemoteHostProvisionResult full = provision(emulatedRequest("member_mac", sudo_level::kFull));
    // Fatal, because the key file and the logins below need the managed key of a run that
    // succeeded.
    ASSERT_EQ(full.status, "active") << full.error.value_or("").toStdString() << labelsOf(full.steps).join(", ").toStdString();
    EXPECT_TRUE(full.createdRemoteUser);
    EXPECT_EQ(record("member_mac").value("UniqueID").toString(), "503") << "the next after bob's 502";
    EXPECT_EQ(record("member_mac").value("RealName").toString(), "Tarvex Managed User");
    EXPECT_EQ(record("member_mac").value("UserShell").toString(), "/bin/zsh");
    EXPECT_TRUE(inGroup("admin", "member_mac"));
    const QString key = memberKeyFile(full.managedKey);
    EXPECT_EQ(login("member_mac", key).out.trimmed(), "member_mac");
    // With -n sudo fails instead of asking for a password, so exit code 0 proves that the grant
    // works without one.
    EXPECT_EQ(login("member_mac", key, {"sudo", "-n", "true"}).exitCode, 0);
    EXPECT_NE(login(host.owner().name, key).exitCode, 0) << "the member's key opens no other account";
    EXPECT_NE(login("bob", key).exitCode, 0);

    RemoteHostProvisionRequest plain = emulatedRequest("member_plain", sudo_level::kNone);
    plain.capabilities.allowSftp = false;
    const RemoteHostProvisionResult none = provision(plain);
    ASSERT_EQ(none.status, "active") << none.error.value_or("").toStdString() << labelsOf(none.steps).join(", ").toStdString();
    // 503 went to member_mac just above, so the next number is 504.
    EXPECT_EQ(record("member_plain").value("UniqueID").toString(), "504");
    EXPECT_FALSE(inGroup("admin", "member_plain"));
    const QString plainKey = memberKeyFile(none.managedKey);
    EXPECT_EQ(login("member_plain", plainKey).out.trimmed(), "member_plain");
    EXPECT_NE(login("member_plain", plainKey, {"sudo", "-n", "true"}).exitCode, 0);
    // Starts the SFTP server as a plain command, so the ban must hold for that way in too, and the
    // text on stderr shows that the policy refused it rather than some other error.
    const Ran sftp = login("member_plain", plainKey, {"/usr/lib/openssh/sftp-server"});
    EXPECT_NE(sftp.exitCode, 0);
    EXPECT_TRUE(sftp.err.contains("SFTP access is disabled by Tarvex policy.")) << sftp.err.toStdString();

    // The accounts' passwords were made on the host and reached dscl on its standard input:
    // none stands in an argv the stand-ins saw, nor in a step.
    const QJsonObject final = readState();
    const QJsonArray passwords = final.value("passwords").toArray();
    // Three are the owner, member_mac and member_plain. The count also keeps the loop below from
    // passing on an empty list without checking anything.
    EXPECT_EQ(passwords.size(), 3) << "the owner's and one per new account";
    const QByteArray log = QJsonDocument(final.value("log").toArray()).toJson();
    EXPECT_FALSE(log.contains("PASSWORD IN ARGV"));
    for (const QJsonValue &password : passwords) {
        EXPECT_FALSE(log.contains(password.toString().toUtf8()));
        for (const RemoteProvisionStep &step : full.steps + none.steps)
            EXPECT_FALSE((step.command + step.stdout + step.stderr).contains(password.toString())) << step.label.toStdString();
    }
    EXPECT_TRUE(errors.reports.isEmpty()) << errors.reports.join('\n').toStdString();
}

TEST_F(MacosHostAccountsTest, TheFirstAccountOnAMacWithoutUsersAbove500Gets501)
{
    // Replaces the whole map, so bob's 502 no longer counts. The highest number is now 499, and
    // one more would be 500, yet 501 is expected: the numbering has a floor and does not just add
    // one.
    setState("users", QJsonObject{{"old", QJsonObject{{"RecordName", "old"}, {"UniqueID", "499"}}}});
    const RemoteHostProvisionResult result = provision(emulatedRequest("member_first", sudo_level::kNone));
    ASSERT_EQ(result.status, "active") << result.error.value_or("").toStdString();
    EXPECT_EQ(record("member_first").value("UniqueID").toString(), "501");
}

TEST_F(MacosHostAccountsTest, RefusalsAndFailuresLeaveTheMacAsItWas)
{
    // Taken before the three refused or failed attempts, so the comparisons after the last of them
    // also show that the first two left nothing behind.
    const QStringList before = hostListing();
    const QJsonObject users = readState().value("users").toObject();
    const QJsonObject groups = readState().value("groups").toObject();

    // "admin" may use sudo for anything: a limited grant is refused instead.
    const RemoteHostProvisionResult limited = provision(emulatedRequest("member_limited", sudo_level::kLimited));
    EXPECT_EQ(limited.status, "provisioning_failed");
    // Fatal, because the optional failure is dereferenced on the next lines.
    ASSERT_TRUE(limited.failure);
    EXPECT_EQ(limited.failure->kind, FailureKind::HostAccessLimitedSudoUnsupported);
    EXPECT_EQ(limited.failure->args, QStringList{"macOS"});

    // An account the app did not make stays as it was.
    const RemoteHostProvisionResult taken = provision(emulatedRequest("bob", sudo_level::kFull));
    ASSERT_TRUE(taken.failure);
    EXPECT_EQ(taken.failure->kind, FailureKind::HostAccessAccountTaken);
    EXPECT_EQ(taken.failure->args, QStringList{"bob"});

    // A step that fails after the account was made: the rollback takes all of it away.
    setState("fail", QJsonArray{"dseditgroup -o edit -a member_fail -t user admin"});
    // Full sudo is what brings in the admin group step named in the "fail" list. The account
    // exists by then, so the rollback has something to undo.
    const RemoteHostProvisionResult failed = provision(emulatedRequest("member_fail", sudo_level::kFull));
    EXPECT_EQ(failed.status, "provisioning_failed") << labelsOf(failed.steps).join(", ").toStdString();
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(failed.failure->args, QStringList{"add macOS admin group"});
    EXPECT_EQ(readState().value("users").toObject(), users);
    EXPECT_EQ(readState().value("groups").toObject(), groups);
    EXPECT_EQ(listingChange(before, hostListing()), "");
    setState("fail", QJsonArray{});

    // A rerun on the app's own account that fails keeps what the earlier run made: the
    // account, its key block and its key.
    const RemoteHostProvisionResult first = provision(emulatedRequest("member_keep", sudo_level::kNone));
    ASSERT_EQ(first.status, "active") << first.error.value_or("").toStdString();
    const QString key = memberKeyFile(first.managedKey);
    // A new baseline, since the account and its home now belong to the expected state and the
    // listing in "before" lacks them.
    const QStringList made = hostListing();
    const QJsonObject kept = record("member_keep");
    setState("fail", QJsonArray{"dseditgroup -o edit -a member_keep -t user admin"});
    const RemoteHostProvisionResult rerun = provision(emulatedRequest("member_keep", sudo_level::kFull));
    EXPECT_EQ(rerun.status, "provisioning_failed") << labelsOf(rerun.steps).join(", ").toStdString();
    EXPECT_EQ(record("member_keep"), kept);
    EXPECT_EQ(listingChange(made, hostListing()), "");
    EXPECT_EQ(login("member_keep", key).out.trimmed(), "member_keep");
}

TEST_F(MacosHostAccountsTest, TheLifecycleIsWhatTheMemberMeetsOnTheMac)
{
    const RemoteHostProvisionRequest request = emulatedRequest("member_life", sudo_level::kFull);
    const RemoteHostProvisionResult provisioned = provision(request);
    ASSERT_EQ(provisioned.status, "active") << provisioned.error.value_or("").toStdString();
    const QString key = memberKeyFile(provisioned.managedKey);
    // The new variable hides the method of the same name already within its own initializer, so
    // the call needs this->.
    RemoteHostLifecycleRequest lifecycle = this->lifecycle(request, provisioned.managedKey);

    EXPECT_EQ(runTask(service.verifyAccess(lifecycle, {}), kHostLimitMs).status, "active");
    const RemoteHostLifecycleResult disabled = runTask(service.disableAccess(lifecycle), kHostLimitMs);
    EXPECT_EQ(disabled.status, "disabled") << disabled.error.value_or("").toStdString();
    EXPECT_NE(login("member_life", key).exitCode, 0);
    EXPECT_EQ(record("member_life").value("isDisabled").toString(), "1");
    EXPECT_FALSE(inGroup("admin", "member_life")) << "an account without its grant is no administrator";
    EXPECT_FALSE(readAll("/etc/sudoers").contains("member_life"));

    // Enabling gets the same request as disabling and must bring back both the login with the
    // unchanged key and the sudo grant.
    const RemoteHostLifecycleResult enabled = runTask(service.enableAccess(lifecycle, {}), kHostLimitMs);
    EXPECT_EQ(enabled.status, "active") << enabled.error.value_or("").toStdString();
    EXPECT_EQ(login("member_life", key).out.trimmed(), "member_life");
    EXPECT_EQ(login("member_life", key, {"sudo", "-n", "true"}).exitCode, 0);

    // Rotation takes the provisioning request, not the lifecycle one, and returns a new managed
    // key.
    const RemoteHostLifecycleResult rotated = runTask(service.rotateManagedKey(request, {}), kHostLimitMs);
    ASSERT_EQ(rotated.status, "active") << rotated.error.value_or("").toStdString();
    EXPECT_NE(login("member_life", key).exitCode, 0) << "the old key is refused";
    const QString newKey = memberKeyFile(rotated.managedKey);
    EXPECT_EQ(login("member_life", newKey).out.trimmed(), "member_life");

    // pwpolicy failing is disable failing: the account would still open.
    setState("fail", QJsonArray{"pwpolicy -u member_life -setpolicy"});
    const RemoteHostLifecycleResult refused = runTask(service.disableAccess(lifecycle), kHostLimitMs);
    EXPECT_EQ(refused.status, "failed_needs_cleanup");
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->args, QStringList{"disable macOS account"});
    // Cleared so that the planned failure cannot shape the result of the revoke below.
    setState("fail", QJsonArray{});

    // Set only now: the calls above ran without asking for the account to be deleted.
    lifecycle.deleteRemoteUser = true;
    const RemoteHostLifecycleResult revoked = runTask(service.revokeAccess(lifecycle), kHostLimitMs);
    EXPECT_EQ(revoked.status, "revoked") << revoked.error.value_or("").toStdString();
    EXPECT_FALSE(readState().value("users").toObject().contains("member_life"));
    EXPECT_FALSE(QFileInfo::exists("/Users/member_life"));
    EXPECT_FALSE(inGroup("admin", "member_life"));
    // Asks the test host itself, so the account must be gone there as well as from the emulator's
    // records.
    EXPECT_NE(runProgram("id", {"member_life"}).exitCode, 0);
    EXPECT_FALSE(readAll("/etc/sudoers").contains("member_life"));
}

// The owner's connection is cut right after the account was made and again while the key
// goes in: the host is reached again, the made account is found instead of made twice, and
// the key step runs once more, with no failed step left in the result.
TEST_F(MacosHostAccountsTest, ACutConnectionIsReachedAgainWithoutDoingAStepTwice)
{
    // Two entries, two cuts: hence the two reconnect steps counted below.
    setState("drop", QJsonArray{"dseditgroup -o edit -a member_drop -t user com.apple.access_ssh", "systemsetup -setremotelogin"});
    // The same groups as in SetUp, but with the owner left out of "admin".
    setState("groups", QJsonObject{{"admin", QJsonArray{}}, {"staff", QJsonArray{}}, {"com.apple.access_ssh", QJsonArray{}}});
    const RemoteHostProvisionResult result = provision(emulatedRequest("member_drop", sudo_level::kNone));
    const QStringList labels = labelsOf(result.steps);
    EXPECT_EQ(result.status, "active") << result.error.value_or("").toStdString() << labels.join(", ").toStdString();
    EXPECT_TRUE(result.createdRemoteUser);
    EXPECT_EQ(labels.count("reconnect remote host"), 2) << labels.join(", ").toStdString();
    EXPECT_EQ(labels.count("verify macOS user after reconnect"), 1) << labels.join(", ").toStdString();
    // The cut hit the creating step before it could report, so the check after the reconnect
    // stands in its place in the list, while createdRemoteUser still says that this run made the
    // account.
    EXPECT_EQ(labels.count("create macOS user"), 0) << labels.join(", ").toStdString();
    EXPECT_EQ(labels.count("install macOS authorized key"), 1) << labels.join(", ").toStdString();
    EXPECT_EQ(labels.filter("(failed)").size(), 0) << labels.join(", ").toStdString();
    // The test does not empty this list itself, so an empty one shows that both cuts really took
    // place.
    EXPECT_TRUE(readState().value("drop").toArray().isEmpty());
    EXPECT_EQ(login("member_drop", memberKeyFile(result.managedKey)).out.trimmed(), "member_drop");
}

} // namespace
