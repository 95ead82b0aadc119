// Managed host accounts end to end on a Linux host: provisioning at each sudo level with
// its options, the lifecycle, the refusals and the rollbacks, each checked by logging in
// as the member with the produced key.
#include "argv_sampler.h"
#include "core/errors.h"
#include "features/host_accounts/host_access_rules.h"
#include "host_account_rig.h"
#include "ssh/ssh_error.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <pwd.h>
#include <sys/stat.h>

namespace {

// Asks this machine's own account database, which works because the host under test is the machine
// the test runs on.
bool accountExists(const QString &name)
{
    return ::getpwnam(name.toLocal8Bit().constData()) != nullptr;
}

// A missing or unreadable file reads as empty, so a comparison with expected content fails with a
// message.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the content and then sets the mode with chmod, so the umask has no say in it. Parent
// folders are not made. A failed open leaves this helper only, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &content, int mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    ::chmod(path.toLocal8Bit().constData(), mode);
}

// Marks failed steps, so comparing this list with plain labels also demands that every step
// succeeded.
QStringList labels(const QList<RemoteProvisionStep> &steps)
{
    QStringList list;
    for (const RemoteProvisionStep &step : steps)
        list << step.label + (step.ok ? QString() : QStringLiteral(" (failed)"));
    return list;
}

// Googletest builds a new fixture for each test, and with it an empty known-hosts store, so the
// host key has to be trusted again in SetUp(). Tests that need an unknown host make a store of
// their own.
class LinuxHostAccountsTest : public ::testing::Test, protected HostAccountRig {
protected:
    void SetUp() override { trustHost(); }

    // For tests that do not follow progress: the callback is left empty and the usual three-minute
    // limit applies.
    RemoteHostProvisionResult provision(const RemoteHostProvisionRequest &request)
    {
        return runTask(service.provisionLinuxAccess(request, {}), kHostLimitMs);
    }
};

// Each sudo level with the options that change the host, checked as the member.
TEST_F(LinuxHostAccountsTest, ProvisioningAtEachSudoLevelGivesTheMemberWhatTheGrantSays)
{
    struct Case {
        const char *user;
        QString level;
        bool passwordless;
        QStringList commands;
        bool owner; // the sudo-password login, else the NOPASSWD one
        bool sftp;
        bool terminal;
    };
    // Between them the cases cover each sudo level, both kinds of owner login, and SFTP and
    // terminal each switched off once while the other stays on.
    const QList<Case> cases{
        {"member_none", sudo_level::kNone, false, {}, true, true, true},
        {"member_limited", sudo_level::kLimited, true, {"/usr/bin/id -u", "/usr/bin/whoami"}, true, false, true},
        {"member_full", sudo_level::kFull, true, {}, false, true, false},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.user);
        RemoteHostProvisionRequest request = this->request(entry.user, entry.owner ? host.owner() : host.nopasswd());
        request.sudoLevel = entry.level;
        request.passwordlessSudo = entry.passwordless;
        request.limitedSudoCommands = entry.commands;
        request.capabilities.allowSftp = entry.sftp;
        request.capabilities.allowTerminal = entry.terminal;
        // The memory limit is given in MB and written in KB: 512 * 1024 = 524288, the "as" value
        // expected further down. One limit is a number and the other a string, and both have to
        // reach the file.
        request.resourceLimits = {{"memory_mb", 512}, {"nproc", "20"}};
        // Trimmed, blank and repeated entries go; a host name would refuse the grant.
        request.allowedIps = {" 127.0.0.1 ", "", "127.0.0.1", "10.0.0.0/8"};
        QStringList live;
        // Collects the labels as they arrive, to be compared with the final record after the run.
        const RemoteHostProvisionResult result = runTask(service.provisionLinuxAccess(request, [&](const RemoteProvisionStep &step) {
            live << step.label;
        }), kHostLimitMs);
        // Without an active grant there is no key to log in with, so a failure here ends the whole
        // test and not just this case.
        ASSERT_EQ(result.status, "active") << result.error.value_or("").toStdString() << labels(result.steps).join(", ").toStdString();
        EXPECT_TRUE(result.createdRemoteUser);
        // The recorded labels carry " (failed)" where a step went wrong, so equality also shows
        // that none did.
        EXPECT_EQ(live, labels(result.steps)) << "each step reached the progress as it was recorded";
        const QString key = memberKeyFile(result.managedKey);

        const Ran login = ssh(entry.user, key, {"id", "-un"});
        if (entry.sftp)
            EXPECT_EQ(login.out.trimmed(), entry.user) << login.err.toStdString();
        else
            EXPECT_EQ(login.out.trimmed(), entry.user) << "other commands run through /bin/sh: " << login.err.toStdString();
        EXPECT_NE(ssh(entry.user, key, {"true"}, "127.0.0.2").exitCode, 0) << "from=\"127.0.0.1,10.0.0.0/8\" refuses 127.0.0.2";

        // With -n sudo fails instead of asking for a password. "true" is not among the limited
        // commands, so only the full level may run it.
        const Ran anything = ssh(entry.user, key, {"sudo", "-n", "true"});
        EXPECT_EQ(anything.exitCode == 0, entry.level == sudo_level::kFull) << anything.err.toStdString();
        if (entry.level == sudo_level::kLimited) {
            // User id 0 shows that the command really ran as root.
            EXPECT_EQ(ssh(entry.user, key, {"sudo", "-n", "/usr/bin/id", "-u"}).out.trimmed(), "0");
            const QString rule = runProgram("cat", {"/etc/sudoers.d/99-tarvex-member_limited"}).out;
            // NOEXEC stands before each command, which keeps the permitted program from starting
            // others as root.
            EXPECT_EQ(rule.trimmed(), "member_limited ALL=(ALL:ALL) NOPASSWD: NOEXEC: /usr/bin/id -u, NOEXEC: /usr/bin/whoami");
        }
        if (!entry.sftp) {
            EXPECT_NE(ssh(entry.user, key, {"sftp"}, "127.0.0.1", {}, {"-s"}).exitCode, 0) << "the SFTP subsystem is refused";
            const Ran scp = ssh(entry.user, key, {"scp", "-t", "/tmp"});
            EXPECT_TRUE(scp.err.contains("SFTP access is disabled by Tarvex policy.")) << scp.err.toStdString();
            // Only a shell turns $((6*7)) into 42, so the expected text cannot be a mere echo of
            // what was sent.
            EXPECT_EQ(ssh(entry.user, key, {}, "127.0.0.1", "echo shell-$((6*7))\n").out.trimmed(), "shell-42")
                << "a login without a command gets the login shell";
        }
        // The doubled -t asks for a terminal even though ssh's own input is a pipe here. With a
        // terminal granted, tty prints a /dev/pts/ path; without one it does not.
        const Ran pty = ssh(entry.user, key, {"tty"}, "127.0.0.1", {}, {"-tt"});
        EXPECT_EQ(pty.out.contains("/dev/pts/"), entry.terminal) << pty.out.toStdString() << pty.err.toStdString();
        // The whole file is compared, so a missing hard or soft line, a changed order or an extra
        // limit would fail.
        EXPECT_EQ(readFile("/etc/security/limits.d/99-tarvex-" + QString::fromLatin1(entry.user) + ".conf"),
                  QString::fromLatin1(entry.user) + " hard nproc 20\n" + entry.user + " soft nproc 20\n" + entry.user
                      + " hard as 524288\n" + entry.user + " soft as 524288\n# Managed by Tarvex\n");
    }
    EXPECT_TRUE(errors.reports.isEmpty()) << errors.reports.join('\n').toStdString();
}

// The owner's sudo password reaches sudo on standard input only; the owner's own login is
// never a member's account.
TEST_F(LinuxHostAccountsTest, TheSudoPasswordStandsInNoCommandLine)
{
    RemoteHostProvisionRequest request = this->request("member_argv", host.owner());
    request.sudoLevel = sudo_level::kFull;
    request.passwordlessSudo = true;
    // Has to exist before the run it watches, so it is made just ahead of provisioning.
    ArgvSampler sampler;
    const RemoteHostProvisionResult result = provision(request);
    EXPECT_EQ(result.status, "active") << result.error.value_or("").toStdString();
    // A sampler that saw next to nothing would pass the password check for no reason.
    EXPECT_GT(sampler.size(), 20);
    EXPECT_FALSE(sampler.holds(host.owner().password));
    // The recorded steps are a second way out for the password, so their JSON is searched as well.
    EXPECT_FALSE(QJsonDocument(result.stepsJson()).toJson().contains(host.owner().password.toUtf8()));

    // Here the requested member name is the very account the service logs in with; the call throws
    // instead of returning a failed result.
    EXPECT_THROW(runTask(service.provisionLinuxAccess(this->request(host.owner().name, host.owner()), {}), kHostLimitMs),
                 StateError);
}

// A rotation whose new key the cloud does not take puts the old block back: the key the
// cloud holds keeps opening the account.
TEST_F(LinuxHostAccountsTest, ARotationTheCloudRefusesKeepsTheOldKeyWorking)
{
    RemoteHostProvisionRequest request = this->request("member_rotate", host.owner());
    const RemoteHostProvisionResult provisioned = provision(request);
    ASSERT_EQ(provisioned.status, "active") << provisioned.error.value_or("").toStdString();
    const QString key = memberKeyFile(provisioned.managedKey);
    // The number comes back in the path of the rotation call, /host-access/44/rotate-key, which is
    // counted below.
    request.accessId = 44;
    // From here on the responder answers each request with an error, while the host itself still
    // works. The new key can therefore reach the host but not the cloud.
    cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{500, R"({"message":"down"})"}; };
    const RemoteHostLifecycleResult rotated = runTask(service.rotateManagedKey(request, {}), kHostLimitMs);
    EXPECT_EQ(rotated.status, "verification_failed");
    ASSERT_TRUE(rotated.failure);
    EXPECT_EQ(rotated.failure->kind, FailureKind::HostAccessKeyNotRecorded);
    // The result hands out no key, since the new one is no longer meant to open anything.
    EXPECT_TRUE(rotated.managedKey.isEmpty());
    // Counts only the rotation's own address, so other requests to the responder do not disturb
    // the number.
    int posts = 0;
    for (const HttpResponder::Request &sent : cloud.requests)
        posts += sent.target == "/api/projects/host-access/44/rotate-key" ? 1 : 0;
    EXPECT_EQ(posts, 2) << "posted once more before giving up";
    // The login with the first key is the real proof of the rollback; the status alone would not
    // show what the key file holds.
    EXPECT_EQ(ssh("member_rotate", key, {"whoami"}).out.trimmed(), "member_rotate");

    // The same request must go through once the cloud answers again, which shows that the failed
    // attempt left nothing in the way.
    cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, "{}"}; };
    const RemoteHostLifecycleResult recorded = runTask(service.rotateManagedKey(request, {}), kHostLimitMs);
    ASSERT_EQ(recorded.status, "active") << recorded.error.value_or("").toStdString();
    // The key sent to the cloud has to be the one returned here; otherwise the member would fetch
    // a key that differs from the one on the host.
    EXPECT_EQ(QJsonDocument::fromJson(cloud.requests.last().body).object().value("managed_key").toObject(), recorded.managedKey);
    // Counterpart to the login above: after a recorded rotation the first key must be refused.
    EXPECT_NE(ssh("member_rotate", key, {"true"}).exitCode, 0);
}

// Verify, disable (sessions end, key refused), enable, rotate (old key refused, new one
// accepted), revoke (account and home gone), each seen by the member.
TEST_F(LinuxHostAccountsTest, TheLifecycleIsWhatTheMemberMeetsOnTheHost)
{
    RemoteHostProvisionRequest request = this->request("member_life", host.owner());
    request.sudoLevel = sudo_level::kFull;
    request.passwordlessSudo = true;
    const RemoteHostProvisionResult provisioned = provision(request);
    ASSERT_EQ(provisioned.status, "active") << provisioned.error.value_or("").toStdString();
    const QString key = memberKeyFile(provisioned.managedKey);
    RemoteHostLifecycleRequest lifecycle = this->lifecycle(request, provisioned.managedKey);

    // Without a password in the request, the only source left is the login sealed inside hostJson.
    lifecycle.sudoPassword.reset();
    const RemoteHostLifecycleResult verified = runTask(service.verifyAccess(lifecycle, {}), kHostLimitMs);
    EXPECT_EQ(verified.status, "active") << "verify takes the owner's saved password for sudo: "
                                         << verified.error.value_or("").toStdString();
    // Put back because the later steps reuse this same request.
    lifecycle.sudoPassword = request.sudoPassword;

    // A real ssh session is held open in the background, so that disabling the grant has something
    // to end.
    QProcess open;
    QByteArray said;
    // Output may arrive in pieces, so it is gathered until the marker word is complete.
    QObject::connect(&open, &QProcess::readyReadStandardOutput, [&] { said += open.readAllStandardOutput(); });
    open.start("ssh", {"-i", key, "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                       "member_life@127.0.0.1", "echo up; sleep 120"});
    // Waiting for "up" proves that the login is finished. Disabling earlier could merely refuse a
    // connection still being made, and the test would miss the running session.
    ASSERT_TRUE(waitUntil([&] { return said.contains("up"); }, 60000)) << open.readAllStandardError().toStdString();
    const RemoteHostLifecycleResult disabled = runTask(service.disableAccess(lifecycle), kHostLimitMs);
    ASSERT_EQ(disabled.status, "disabled") << disabled.error.value_or("").toStdString();
    // The remote sleep lasts 120 seconds, so the session is not expected to end by itself within
    // this wait.
    EXPECT_TRUE(waitUntil([&] { return open.state() == QProcess::NotRunning; }, 30000))
        << "the member's open session ended with the grant";
    EXPECT_NE(ssh("member_life", key, {"true"}).exitCode, 0) << "key login refused";
    // Disabling takes the sudo rule as well as the key, so a process still running as the member
    // does not keep root rights through it.
    EXPECT_FALSE(QFile::exists("/etc/sudoers.d/99-tarvex-member_life"));
    EXPECT_TRUE(accountExists("member_life")) << "disable keeps the account";

    const RemoteHostLifecycleResult enabled = runTask(service.enableAccess(lifecycle, {}), kHostLimitMs);
    ASSERT_EQ(enabled.status, "active") << enabled.error.value_or("").toStdString() << labels(enabled.steps).join(", ").toStdString();
    // One login checks two things: the original key is accepted again, and the sudo rule is back.
    EXPECT_EQ(ssh("member_life", key, {"sudo", "-n", "id", "-u"}).out.trimmed(), "0");

    // Rotation takes the provisioning request, not the lifecycle one, and returns a fresh managed
    // key for the member.
    const RemoteHostLifecycleResult rotated = runTask(service.rotateManagedKey(request, {}), kHostLimitMs);
    ASSERT_EQ(rotated.status, "active") << rotated.error.value_or("").toStdString();
    const QString newKey = memberKeyFile(rotated.managedKey);
    EXPECT_NE(ssh("member_life", key, {"true"}).exitCode, 0) << "the old key is refused";
    EXPECT_EQ(ssh("member_life", newKey, {"whoami"}).out.trimmed(), "member_life");

    // Read before the revoke, because the account entry that names the home folder is gone
    // afterwards and getpwnam() would return null.
    const QString home = QString::fromLocal8Bit(::getpwnam("member_life")->pw_dir);
    // Asks for the account itself to be removed, unlike the disable above, which had to keep it.
    lifecycle.deleteRemoteUser = true;
    const RemoteHostLifecycleResult revoked = runTask(service.revokeAccess(lifecycle), kHostLimitMs);
    ASSERT_EQ(revoked.status, "revoked") << revoked.error.value_or("").toStdString();
    EXPECT_FALSE(accountExists("member_life"));
    EXPECT_FALSE(QFileInfo::exists(home));
    EXPECT_TRUE(errors.reports.isEmpty()) << errors.reports.join('\n').toStdString();
}

// Failures a user can meet: each names its step in the catalogue's words and leaves /etc
// and /home as they were.
TEST_F(LinuxHostAccountsTest, FailuresNameTheirStepAndLeaveTheHostAsItWas)
{
    // Each case breaks one thing on the host, or the password, and names the failure kind and step
    // that must be reported. An empty sudoPassword keeps the owner's real one.
    struct Case {
        const char *name;
        std::function<void()> inject;
        std::function<void()> undo;
        FailureKind kind;
        QString step;
        QString sudoPassword;
    };
    const QList<Case> cases{
        {"visudo refuses the rule",
         [] { writeFile("/usr/local/bin/visudo", "#!/bin/sh\necho 'syntax error' >&2\nexit 1\n", 0755); },
         [] { QFile::remove("/usr/local/bin/visudo"); }, FailureKind::HostAccessSudoRuleRefused, "apply sudo policy", {}},
        {"limits.d is a file",
         [] {
             // Where the folder was there is now a plain file, so no limits file can be made
             // inside it. The undo is empty and it stays that way for the rest of this test: the
             // next case already stops at creating the account, and the requests after the loop
             // set no resource limits.
             QDir("/etc/security/limits.d").removeRecursively();
             writeFile("/etc/security/limits.d", "not a folder\n", 0644);
         },
         [] {}, FailureKind::HostAccessStepFailed, "apply resource limits", {}},
        {"wrong sudo password", [] {}, [] {}, FailureKind::HostAccessSudoPasswordRefused, "create remote user", "not the password"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The damage is done before the first listing and undone after the second, so it appears
        // in both and does not count as a change.
        entry.inject();
        const QStringList before = hostListing();
        RemoteHostProvisionRequest request = this->request("member_fail", host.owner());
        request.sudoLevel = sudo_level::kFull;
        request.passwordlessSudo = true;
        request.resourceLimits = {{"max_logins", 3}};
        if (!entry.sudoPassword.isEmpty())
            request.sudoPassword = entry.sudoPassword;
        const RemoteHostProvisionResult result = provision(request);
        EXPECT_EQ(result.status, "provisioning_failed") << labels(result.steps).join(", ").toStdString();
        // The failure is read through on the next lines, so the test stops here if there is none.
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->kind, entry.kind) << result.error.value_or("").toStdString();
        // The step's name is the only argument, as the message shown to the user is filled from
        // it.
        EXPECT_EQ(result.failure->args, QStringList{entry.step});
        EXPECT_FALSE(accountExists("member_fail"));
        EXPECT_EQ(listingChange(before, hostListing()), "");
        entry.undo();
    }

    // An account the app did not make is never taken over, nor changed.
    runProgram("useradd", {"-m", "-s", "/bin/bash", "alice"});
    // Content of alice's own makes a rewritten home visible in the listing, where a mere check for
    // the account would miss it.
    writeFile("/home/alice/.profile", "# alice's own\n", 0644);
    // Taken after alice exists, so she belongs to the state that must be kept.
    const QStringList before = hostListing();
    const RemoteHostProvisionResult taken = provision(request("alice", host.owner()));
    EXPECT_EQ(taken.status, "provisioning_failed");
    ASSERT_TRUE(taken.failure);
    EXPECT_EQ(taken.failure->kind, FailureKind::HostAccessAccountTaken);
    EXPECT_EQ(taken.failure->args, QStringList{"alice"});
    EXPECT_TRUE(accountExists("alice"));
    EXPECT_EQ(listingChange(before, hostListing()), "");

    // The cloud refusing the grant takes back what provisioning made.
    cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{500, R"({"message":"boom"})"}; };
    // Unlike provisionLinuxAccess(), which returns a status, createAccess() reports the refused
    // grant by throwing. Reaching the next line is therefore a failure in itself.
    try {
        runTask(service.createAccess(request("member_cloud", host.owner()), {}), kHostLimitMs);
        ADD_FAILURE() << "a refused grant is a failure";
    } catch (const AppError &failure) {
        EXPECT_EQ(failure.failureKind(), FailureKind::HostAccessGrantNotRecorded) << failure.what();
    }
    EXPECT_FALSE(accountExists("member_cloud"));
    // The listing from before alice's case still serves, since neither that run nor this one may
    // have changed anything.
    EXPECT_EQ(listingChange(before, hostListing()), "");
}

// The owner's connection drops while the account is being made: the rollback reaches the
// host again and takes the new account away.
TEST_F(LinuxHostAccountsTest, ATransportThatClosesMidRunIsReachedAgainForTheRollback)
{
    // Listed before the useradd wrapper is written; the wrapper is removed again before the second
    // listing, so it appears in neither.
    const QStringList before = hostListing();
    // The wrapper makes the account with the real useradd and only then kills the owner's sshd
    // session, so there is something to roll back. A failing useradd passes its exit code on. The
    // sleep keeps the command from finishing normally while the connection is going down.
    writeFile("/usr/local/bin/useradd",
              "#!/bin/sh\n/usr/sbin/useradd \"$@\" || exit\npkill -KILL -f 'sshd: tarvex-owner' || true\nsleep 5\n", 0755);
    const RemoteHostProvisionResult result = provision(request("member_drop", host.owner()));
    QFile::remove("/usr/local/bin/useradd");
    EXPECT_EQ(result.status, "provisioning_failed") << labels(result.steps).join(", ").toStdString();
    // Deleting the account needs a new connection, as the one that created it was killed.
    EXPECT_FALSE(accountExists("member_drop"));
    EXPECT_EQ(listingChange(before, hostListing()), "");
}

// A main sudoers file without the include of /etc/sudoers.d gets it through a checked
// copy: when the check fails the file is as it was, and the rollback leaves nothing.
TEST_F(LinuxHostAccountsTest, TheSudoersIncludeLineIsCheckedBeforeItReplacesTheFile)
{
    // Removes both spellings of the include, #includedir and @includedir; (?m) lets ^ and $ match
    // at each line.
    QString sudoers = readFile("/etc/sudoers");
    sudoers.remove(QRegularExpression("(?m)^[#@]includedir.*$"));
    // A right granted in /etc/sudoers.d no longer counts once the include is gone, so the owner's
    // rule is written into the main file. Otherwise the run would stop at sudo before reaching the
    // step under test.
    sudoers += host.owner().name + " ALL=(ALL:ALL) ALL\n";
    writeFile("/etc/sudoers", sudoers.toUtf8(), 0440);
    // visudo refuses any file that includes the folder.
    writeFile("/usr/local/bin/visudo", "#!/bin/sh\nfor f; do :; done\nif grep -q includedir \"$f\"; then echo 'refused' >&2; exit 1; fi\n"
              "exec /usr/sbin/visudo \"$@\"\n", 0755);
    // Taken once the changed sudoers file and the visudo wrapper are in place, and compared before
    // the wrapper is removed, so neither shows as a change.
    const QStringList before = hostListing();
    RemoteHostProvisionRequest request = this->request("member_include", host.owner());
    request.sudoLevel = sudo_level::kFull;
    request.passwordlessSudo = true;
    const RemoteHostProvisionResult result = provision(request);
    EXPECT_EQ(result.status, "provisioning_failed") << labels(result.steps).join(", ").toStdString();
    ASSERT_TRUE(result.failure);
    // The run has to stop at the include step, before the member's own sudo rule is in question.
    EXPECT_EQ(result.failure->args, QStringList{"ensure sudoers include dir"});
    // Compared with the text built above, so even a changed blank or line order would fail.
    EXPECT_EQ(readFile("/etc/sudoers"), sudoers) << "the main file was never written unchecked";
    EXPECT_EQ(listingChange(before, hostListing()), "");
    QFile::remove("/usr/local/bin/visudo");
}

// A second run of the same grant that fails puts back the first run's block and rule,
// which keep working; it never un-expires or deletes what it did not change.
TEST_F(LinuxHostAccountsTest, ARerunThatFailsKeepsWhatTheEarlierRunMade)
{
    RemoteHostProvisionRequest request = this->request("member_rerun", host.owner());
    request.sudoLevel = sudo_level::kFull;
    request.passwordlessSudo = true;
    const RemoteHostProvisionResult first = provision(request);
    ASSERT_EQ(first.status, "active") << first.error.value_or("").toStdString();
    const QString key = memberKeyFile(first.managedKey);
    // Records the host with the first grant in full effect; the failed second run has to return to
    // exactly this.
    const QStringList before = hostListing();

    // A changed option makes the second run's key block differ from the first, so a block that was
    // not put back would show in the listing. The visudo that always fails then stops the run.
    request.capabilities.allowTerminal = false;
    writeFile("/usr/local/bin/visudo", "#!/bin/sh\nexit 1\n", 0755);
    const RemoteHostProvisionResult second = provision(request);
    QFile::remove("/usr/local/bin/visudo");
    EXPECT_EQ(second.status, "provisioning_failed") << labels(second.steps).join(", ").toStdString();
    // The account was there already, so this run may not claim it: a rollback that believed
    // otherwise would delete the member's account.
    EXPECT_FALSE(second.createdRemoteUser);
    EXPECT_TRUE(accountExists("member_rerun"));
    QStringList after = hostListing();
    after.removeIf([](const QString &line) { return line.startsWith("/usr/local/bin/visudo"); });
    EXPECT_EQ(listingChange(before, after), "");
    // The first run's private key and a command through sudo test the restored block and rule
    // together.
    EXPECT_EQ(ssh("member_rerun", key, {"sudo", "-n", "id", "-u"}).out.trimmed(), "0") << "the first key and rule still work";
}

// Root writes nothing through a name the member planted: links inside ~/.ssh, or ~/.ssh
// itself as a link.
TEST_F(LinuxHostAccountsTest, RootNeverWritesThroughWhatTheMemberPlanted)
{
    RemoteHostProvisionRequest request = this->request("member_links", host.owner());
    ASSERT_EQ(provision(request).status, "active");
    // Readable and writable by root alone; a write or a change of owner through a planted link
    // would show in its content or owner.
    writeFile("/etc/tarvex-target", "root's own\n", 0600);
    const QString home = QString::fromLocal8Bit(::getpwnam("member_links")->pw_dir);
    // Two names that a writer could pick for its temporary file. The member creates the links, as
    // in an attempt from inside the account.
    for (const char *name : {"authorized_keys.tmp", ".authorized_keys.tmp"})
        runProgram("sudo", {"-u", "member_links", "ln", "-s", "/etc/tarvex-target", home + "/.ssh/" + name});

    // Once as the member's own folder, once after root takes it for the no-key-change policy.
    for (const bool memberKeeps : {true, false}) {
        request.capabilities.allowSshKeyChange = memberKeeps;
        // Each rotation rewrites the key file, and so passes by the planted names.
        const RemoteHostLifecycleResult rotated = runTask(service.rotateManagedKey(request, {}), kHostLimitMs);
        EXPECT_EQ(rotated.status, "active") << rotated.error.value_or("").toStdString();
        EXPECT_EQ(readFile("/etc/tarvex-target"), "root's own\n");
        // The owner is checked besides the content, because a chown through the link would hand
        // root's file to the member without changing a byte.
        QFileInfo target("/etc/tarvex-target");
        EXPECT_EQ(target.owner(), "root");
    }
    // The loop's last round ran with key changes forbidden, so the folder must belong to root by
    // now.
    const QString folder = home + "/.ssh";
    EXPECT_EQ(QFileInfo(folder).owner(), "root");
    // The keys from the loop were not kept, so one more rotation supplies a key to log in with.
    EXPECT_NE(ssh("member_links", memberKeyFile(runTask(service.rotateManagedKey(request, {}), kHostLimitMs).managedKey),
                  {"touch", folder + "/authorized_keys"}).exitCode, 0)
        << "the member cannot change the key file under the no-key-change policy";

    // ~/.ssh swapped for a link to root's folder: the removal refuses instead of following it.
    runProgram("mv", {folder, home + "/ssh-old"});
    runProgram("sudo", {"-u", "member_links", "ln", "-s", "/root/.ssh", folder});
    // No managed key is passed, as the disable is expected to stop at the link before the key
    // matters.
    RemoteHostLifecycleRequest lifecycle = this->lifecycle(request, {});
    const RemoteHostLifecycleResult disabled = runTask(service.disableAccess(lifecycle), kHostLimitMs);
    // The status tells the owner that something is left on the host, instead of claiming that the
    // grant is disabled.
    EXPECT_EQ(disabled.status, "failed_needs_cleanup");
    EXPECT_TRUE(disabled.error.value_or("").contains("symbolic link")) << disabled.error.value_or("").toStdString();
}

// Verify reads the options of the grant's own block, not a line elsewhere in the file.
TEST_F(LinuxHostAccountsTest, VerifyLooksInsideTheManagedBlock)
{
    RemoteHostProvisionRequest request = this->request("member_verify", host.owner());
    // With the terminal off, the managed line has to carry no-pty, the option this test tampers
    // with.
    request.capabilities.allowTerminal = false;
    const RemoteHostProvisionResult provisioned = provision(request);
    ASSERT_EQ(provisioned.status, "active") << provisioned.error.value_or("").toStdString();
    const QString file = QString::fromLocal8Bit(::getpwnam("member_verify")->pw_dir) + "/.ssh/authorized_keys";
    QString text = readFile(file);
    // The option is taken out of the managed line and the same word put into a comment at the top
    // of the file. A search over the whole file would still find it; only a look inside the block
    // notices the loss.
    text.replace("no-pty,", "");
    text = "# no-pty no-port-forwarding\n" + text;
    // Truncating an existing file keeps its owner, so the content and the mode are what this
    // changes.
    writeFile(file, text.toUtf8(), 0640);
    const RemoteHostLifecycleResult verified = runTask(service.verifyAccess(lifecycle(request, provisioned.managedKey), {}), kHostLimitMs);
    EXPECT_EQ(verified.status, "verification_failed");
    EXPECT_TRUE(verified.error.value_or("").contains("SSH terminal is disabled but no-pty is missing"))
        << verified.error.value_or("").toStdString();
}

// Sharing the owner's own account seals the saved login for the member and changes
// nothing on the host; the check and the saved password read the same login.
TEST_F(LinuxHostAccountsTest, SharingTheOwnersAccountSealsItsLoginForTheMember)
{
    const QStringList before = hostListing();
    // The numbers return in the address the grant is posted to: team 7 and member 31.
    ExistingHostAccessShareRequest share;
    share.teamId = 7;
    share.memberId = 31;
    share.memberPublicKey = memberKeys.publicKeyBase64();
    share.hostJson = hostJson(host.owner());
    share.host = Host::fromJson(share.hostJson);
    const QJsonObject body = runTask(service.shareExistingAccess(share), kHostLimitMs);
    EXPECT_EQ(cloud.requests.last().target, "/api/projects/7/members/31/hosts");
    // What the caller gets back must be what the cloud received.
    EXPECT_EQ(QJsonDocument::fromJson(cloud.requests.last().body).object(), body);
    EXPECT_EQ(body.value("remote_username"), host.owner().name);
    // The account is the owner's, not one made for the member, so it must not be marked as
    // managed; no sudo level is granted with it either.
    EXPECT_FALSE(body.value("managed_account").toBool());
    EXPECT_EQ(body.value("sudo_level"), "none");
    const QJsonObject sealed = body.value("shared_credential").toObject();
    // Opened with the member's key pair, although hostJson() sealed the login to the owner's:
    // sharing has to open it and seal it anew.
    const QJsonObject opened = runTask(crypto.get())->decryptHostCredentials(
        sealed.value("encrypted_blob").toString(), sealed.value("encrypted_key").toString(), sealed.value("nonce").toString(), memberKeys);
    EXPECT_EQ(opened.value("password"), host.owner().password);
    // hostJson() sealed a null private key, and that has to arrive as null rather than as an empty
    // string.
    EXPECT_TRUE(opened.value("privateKey").isNull());
    EXPECT_FALSE(QJsonDocument(body).toJson().contains(host.owner().password.toUtf8())) << "nothing in clear";

    EXPECT_NO_THROW(runTask(service.verifyExistingAccess(share.hostJson), kHostLimitMs));
    // The blob itself is valid here and only the password in it is wrong, so the error has to come
    // from the login attempt.
    EXPECT_THROW(runTask(service.verifyExistingAccess(hostJson(host.owner(), "not the password")), kHostLimitMs), SshError);
    EXPECT_EQ(runTask(service.savedPasswordForHost(share.hostJson)), host.owner().password);
    // Without the three sealed fields the host has no saved login, and both calls must say so with
    // a StateError.
    QJsonObject bare = share.hostJson;
    for (const char *key : {"encrypted_blob", "nonce", "encrypted_host_key"})
        bare.remove(key);
    EXPECT_THROW(runTask(service.savedPasswordForHost(bare)), StateError);
    EXPECT_THROW(runTask(service.shareExistingAccess({7, 31, memberKeys.publicKeyBase64(), share.host, bare, {}})), StateError);
    EXPECT_EQ(listingChange(before, hostListing()), "");
}

// Nothing reaches an unknown host before the owner says yes: no password is offered.
TEST_F(LinuxHostAccountsTest, AnUnknownHostKeyIsRefusedBeforeAnyPassword)
{
    // This service shares the vault and the cloud with the rig but has an empty known-hosts store,
    // so the unknown host key is the one difference from a run that works.
    MemoryPreferenceStore empty;
    KnownHostsService none(empty);
    RemoteHostUserService strict({VaultAccess{vault, crypto}, api, none, errors, {}, {}});
    // Counts the places where sshd's log names the owner's login. The number is compared before
    // and after, since the log may already hold earlier logins.
    const auto ownerTries = [&] { return host.sshdLog().count("for " + host.owner().name); };
    const int before = ownerTries();
    EXPECT_THROW(runTask(strict.provisionLinuxAccess(request("member_key", host.owner()), {}), kHostLimitMs), SshError);
    EXPECT_EQ(ownerTries(), before) << host.sshdLog().toStdString();
    EXPECT_FALSE(none.find("127.0.0.1", 22).has_value()) << "nothing stored silently";
    EXPECT_FALSE(accountExists("member_key"));
}

// What the cloud gave that no key may carry stops the operation before it connects: a
// host name among the allowed sources, a managed key that is not one ssh-ed25519 line.
TEST_F(LinuxHostAccountsTest, AGrantThatNoKeyMayCarryIsRefusedBeforeConnecting)
{
    // As in the test above, an unchanged count shows that the owner's login was not tried.
    const auto ownerTries = [&] { return host.sshdLog().count("for " + host.owner().name); };
    const int before = ownerTries();
    RemoteHostProvisionRequest named = request("member_named", host.owner());
    // The first entry is a proper address, so the failure must pick out the second and name it
    // alone.
    named.allowedIps = {"203.0.113.10", "host.example"};
    try {
        runTask(service.provisionLinuxAccess(named, {}), kHostLimitMs);
        // Without this line a call that did not throw would pass unnoticed, because the checks
        // stand in the catch block.
        ADD_FAILURE() << "a host name is no allowed source";
    } catch (const AppError &failure) {
        EXPECT_EQ(failure.failureKind(), FailureKind::HostAccessAllowedSourceInvalid) << failure.what();
        EXPECT_EQ(failure.failureArgs(), QStringList{"host.example"});
    }
    // Starts with an empty public key; the loop puts an unusable one in its place each time.
    RemoteHostLifecycleRequest enable = lifecycle(request("member_named", host.owner()), {});
    // One key is of another type. The other begins properly but holds a second line, which would
    // end up as a key entry of its own if written as it is.
    for (const QString &key : {QString("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ"), QString("ssh-ed25519 AAAA\nssh-ed25519 BBBB")}) {
        enable.publicKey = key;
        try {
            runTask(service.enableAccess(enable, {}), kHostLimitMs);
            ADD_FAILURE() << key.toStdString();
        } catch (const AppError &failure) {
            EXPECT_EQ(failure.failureKind(), FailureKind::HostAccessManagedKeyInvalid) << failure.what();
        }
    }
    // Covers all three refused calls at once: none of them may have got as far as a login.
    EXPECT_EQ(ownerTries(), before);
    EXPECT_FALSE(accountExists("member_named"));
}

} // namespace
