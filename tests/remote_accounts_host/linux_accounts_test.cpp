// End to end on a Linux host: provisioning, the lifecycle, the refusals and the rollback,
// run through the owner's SSH login with a sudo password. Stand-ins for what a service
// manager does on a real host: /usr/local/bin/systemctl answers "is-active xrdp" from the
// running xrdp process, and an Xvnc is started as the new account with -rfbauth once its
// ~/.vnc/passwd appears (the host's per-user VNC service). A sampler reads every
// process's argv while a run goes on.
#include "access_service_rig.h"
#include "core/errors.h"
#include "desktop_services.h"
#include "features/remote_desktop/vnc_handshake_check.h"
#include "argv_sampler.h"
#include "host_fixture.h"
#include "host_keys/host_key_trust.h"
#include "ssh/ssh_client.h"
#include "test_host_trust.h"
#include "test_loop.h"
#include "vault/sodium_crypto_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

namespace {

// The longest wait for one whole run or login, in milliseconds.
constexpr int kLimitMs = 180000;
using desktop_services::kRdpPort;
using desktop_services::kVncPort;

// The mode is set after writing, so the umask does not weaken or widen it. A failed open leaves
// only this helper.
void writeRootFile(const QString &path, const QByteArray &content, int mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    ::chmod(path.toLocal8Bit().constData(), mode);
}

// Starts the program directly, without a shell, so arguments need no quoting; callers that want
// pipes start /bin/sh themselves. The result is standard output followed by standard error, not
// the two as they were interleaved.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Only the null test is used: getpwnam returns shared storage that the next lookup overwrites.
bool accountExists(const QString &name)
{
    return ::getpwnam(name.toLocal8Bit().constData()) != nullptr;
}

// Runs the service against real accounts through the login of host.owner(), whose password also
// answers sudo. The rig supplies the service and the recording API, and each test starts the
// desktop service it needs, so a test that starts none meets a port where nothing answers. Most
// checks look at the host itself: logins, files, and snapshot() before and after.
class LinuxAccountsTest : public ::testing::Test, protected AccessServiceRig {
protected:
    void SetUp() override
    {
        SodiumCryptoService::initialiseLibrary();
        SodiumCryptoService *sodium = runTask(crypto.get());
        vault.unlock(sodium->randomBoxKeyPair());
        api.setToken("token");
        // Grants are accepted with an empty answer, so a run is not stopped by the API.
        cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, "{}"}; };
        // Without a trusted key the service stops before it logs in, as the last test shows.
        trustHostKey(knownHosts);
        desktop_services::installSystemctl();
    }
    void TearDown() override
    {
        // Terminated, not killed: Xvnc removes its lock file in /tmp, which is the machine's.
        for (QProcess *process : {&xrdp, &xvnc}) {
            // A process that a test never started is not running, and both calls then return at
            // once.
            process->terminate();
            process->waitForFinished();
        }
    }

    void trustHostKey(KnownHostsService &store) { trustTestHost(store, host.owner(), kLimitMs); }
    void startXrdp() { ASSERT_TRUE(desktop_services::startXrdp(xrdp)); }
    void serveVncFor(const QString &name) { desktop_services::serveVncFor(xvnc, name); }

    // The port follows the protocol: anything but "vnc" gets the RDP port. The username is the
    // owner who logs in over SSH, not the managed account.
    RemoteDesktopHost desktopHost(const QString &protocol) const
    {
        RemoteDesktopHost result;
        result.id = 12;
        result.protocol = protocol;
        result.hostname = "127.0.0.1";
        result.port = protocol == "vnc" ? kVncPort : kRdpPort;
        result.username = host.owner().name;
        return result;
    }
    // The owner's password travels in each request, for the login and for sudo alike.
    RemoteDesktopProvisionRequest request(const QString &protocol, const QString &name, const QString &privilege)
    {
        return {.projectId = 3, .memberId = 8, .memberPublicKey = memberKeys.publicKeyBase64(),
                .host = desktopHost(protocol), .remoteUsername = name, .role = "developer",
                .serverPrivilege = privilege, .permissions = {}, .adminPassword = host.owner().password};
    }
    RemoteDesktopProvisionResult provision(const RemoteDesktopProvisionRequest &asked)
    {
        return runTask(service.provision(asked), kLimitMs);
    }
    // The privilege is the one the account is expected to have, or for "update" the one it is to
    // get; a "verify" with the wrong one fails.
    RemoteDesktopProvisionResult manage(const QString &protocol, const QString &name, const QString &privilege,
                                        const QString &action)
    {
        return runTask(service.manage({desktopHost(protocol), name, privilege, host.owner().password}, action), kLimitMs);
    }
    // The member's credentials as the last grant sealed them.
    QJsonObject sealedGrant() { return openedForMember(lastGrant()); }
    // A real password login on port 22. Any exception counts as a refusal, so a true result is the
    // stronger evidence.
    bool signsIn(const QString &name, const QString &password)
    {
        SshClient client;
        SshConnectOptions options;
        options.host = "127.0.0.1";
        options.username = name;
        options.password = password;
        // Accepting every key keeps the answer about the account and not about host trust.
        const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
        try {
            runTask(client.connectToHost(options, knownHostsCheck(knownHosts, "127.0.0.1", 22, trust)), kLimitMs);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    // A key the account put in its own authorized_keys: a locked password does not stop it.
    void addLoginKey(const QString &name)
    {
        // The key has no passphrase, so keySignsIn() can use it without a prompt.
        run("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", host.path("member_key")});
        // The host's folder is root's alone: the key goes through a pipe.
        run("/bin/sh", {"-c", "runuser -u " + name + " -- sh -c 'mkdir -p -m 700 /home/" + name + "/.ssh && cat > /home/" + name
                                  + "/.ssh/authorized_keys' < " + host.path("member_key.pub")});
    }
    // Needs the key pair that addLoginKey() makes. BatchMode turns off password prompts, so
    // success can come only without typing one, and the remote command "true" does nothing but
    // report that the login worked.
    bool keySignsIn(const QString &name)
    {
        int exitCode = -1;
        run("/usr/bin/ssh", {"-i", host.path("member_key"), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                             "UserKnownHostsFile=/dev/null", name + "@127.0.0.1", "true"},
            &exitCode);
        return exitCode == 0;
    }
    // Uses the handshake check from the application itself, with the account's password against
    // the running Xvnc.
    bool vncAdmits(const QString &name, const QString &password)
    {
        return runTask(vnc_handshake_check::run("127.0.0.1", kVncPort, password, "auto", name, kLimitMs), kLimitMs).ok;
    }
    // What this host changed: passwd and group are copies of the host's own once its accounts are
    // made, but /home and sudoers.d are overlays whose lower layer is the machine's, where other
    // tests' accounts keep changing; their upper layers hold this host's changes alone.
    QString snapshot() const
    {
        // Lists path, mode and owner, not file contents; a test that cares about contents reads
        // the file itself. The sort is needed because find gives no fixed order, and two snapshots
        // are compared as plain text.
        return run("/bin/sh", {"-c", "getent passwd; getent group; cd '" + host.path("") +
                                         "' && find overlay_etc/upper/sudoers.d overlay_home/upper -printf '%p %m %u\\n' | sort"});
    }

    // Declared before the processes, so it is destroyed after them.
    TestHost host;
    QProcess xrdp;
    QProcess xvnc;
};

TEST_F(LinuxAccountsTest, VncAccountLivesThroughProvisioningAndEveryLifecycleAction)
{
    // Set up before provisioning, because the run ends with a check that a VNC server answers, and
    // that server starts only once the password file is there.
    serveVncFor("member1");
    // Has to watch from before the run: the password is not known until afterwards and is then
    // looked up in what was collected.
    ArgvSampler sampler;
    const RemoteDesktopProvisionResult result = provision(request("vnc", "member1", "passwordless_sudo"));
    // Stops here on failure, since everything below needs the account.
    ASSERT_EQ(result.status.toStdString(), "active") << result.error.value_or("").toStdString() << snapshot().toStdString();
    const QJsonObject sealed = sealedGrant();
    const QString password = sealed.value("password").toString();
    EXPECT_FALSE(sampler.holds(password));
    // Shows that the sampler did collect something; with nothing collected the two checks that no
    // password was seen would pass without meaning.
    EXPECT_GT(sampler.size(), 10);
    EXPECT_FALSE(sampler.holds(host.owner().password));
    EXPECT_FALSE(cloud.requests.last().body.contains(password.toUtf8()));
    EXPECT_EQ(sealed.value("username").toString().toStdString(), "member1");
    EXPECT_TRUE(signsIn("member1", password));

    struct stat rule {};
    ASSERT_EQ(::stat("/etc/sudoers.d/tarvex-member1", &rule), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so an unexpected special bit fails too.
    EXPECT_EQ(rule.st_mode & 07777, 0440u);
    int visudo = -1;
    // Checks the whole sudo configuration with the new rule in place, not just that one file.
    run("/usr/sbin/visudo", {"-c"}, &visudo);
    EXPECT_EQ(visudo, 0);
    struct stat passwd {};
    ASSERT_EQ(::stat("/home/member1/.vnc/passwd", &passwd), 0);
    // Only the account itself may read the file, so the owner matters as much as the mode.
    EXPECT_EQ(passwd.st_mode & 07777, 0600u);
    EXPECT_EQ(passwd.st_uid, ::getpwnam("member1")->pw_uid);

    addLoginKey("member1");
    // The key must work while the account is enabled; otherwise a refusal after "disable" would
    // prove nothing.
    ASSERT_TRUE(keySignsIn("member1"));
    // One expected value, signsIn, covers three ways in: the SSH password, the VNC password and
    // the account's own key. The field rule says whether the sudo file is there.
    struct Action {
        QString action;
        QString privilege;
        QString status;
        bool signsIn;
        bool rule;
    };
    // A disabled account is refused by the VNC server, which keeps running, and by sshd
    // for its own key too.
    const QList<Action> actions{
        {"verify", "passwordless_sudo", "active", true, true},
        {"update", "none", "active", true, false},
        {"verify", "none", "active", true, false},
        {"update", "passwordless_sudo", "active", true, true},
        {"disable", "passwordless_sudo", "disabled", false, true},
        {"verify", "passwordless_sudo", "verification_failed", false, true},
        {"enable", "passwordless_sudo", "active", true, true},
    };
    // Each row acts on what the previous one left. Updating to "none" removes the sudo file and
    // the next update brings it back, while disabling keeps it. The first password is used
    // throughout, so neither an update nor disabling and enabling may change it.
    for (const Action &a : actions) {
        const RemoteDesktopProvisionResult step = manage("vnc", "member1", a.privilege, a.action);
        EXPECT_EQ(step.status.toStdString(), a.status.toStdString()) << a.action.toStdString() << ": " << step.error.value_or("").toStdString();
        EXPECT_EQ(signsIn("member1", password), a.signsIn) << a.action.toStdString();
        EXPECT_EQ(vncAdmits("member1", password), a.signsIn) << a.action.toStdString();
        EXPECT_EQ(keySignsIn("member1"), a.signsIn) << a.action.toStdString();
        EXPECT_EQ(QFile::exists("/etc/sudoers.d/tarvex-member1"), a.rule) << a.action.toStdString();
    }
    // Provisioned again while disabled, then enabled: the new password stays the VNC one.
    ASSERT_EQ(manage("vnc", "member1", "passwordless_sudo", "disable").status.toStdString(), "disabled");
    // Provisioning an account that exists and is managed succeeds and issues a new password, even
    // while it is disabled.
    const RemoteDesktopProvisionResult again = provision(request("vnc", "member1", "passwordless_sudo"));
    ASSERT_EQ(again.status.toStdString(), "active") << again.error.value_or("").toStdString();
    // The last grant is now the second one, so this differs from the password read at the start.
    const QString newPassword = sealedGrant().value("password").toString();
    ASSERT_EQ(manage("vnc", "member1", "passwordless_sudo", "enable").status.toStdString(), "active");
    EXPECT_TRUE(vncAdmits("member1", newPassword));
    // The old password must stop working, or enabling would have brought back the earlier VNC
    // file.
    EXPECT_FALSE(vncAdmits("member1", password));
    // Xvnc runs as member1 and is stopped first, so that this process no longer belongs to the
    // account when revoke removes it.
    xvnc.terminate();
    xvnc.waitForFinished();
    const RemoteDesktopProvisionResult revoked = manage("vnc", "member1", "none", "revoke");
    EXPECT_EQ(revoked.status.toStdString(), "revoked") << revoked.error.value_or("").toStdString();
    EXPECT_FALSE(accountExists("member1"));
    // Removing the account has to take its home folder and its sudo file along.
    EXPECT_FALSE(QFile::exists("/home/member1"));
    EXPECT_FALSE(QFile::exists("/etc/sudoers.d/tarvex-member1"));
}

// Covers the narrow sudo privilege: the account may read service status and logs, and nothing that
// changes the host.
TEST_F(LinuxAccountsTest, RdpAccountWithLimitedSudoIsProvisionedAndRevoked)
{
    startXrdp();
    const RemoteDesktopProvisionResult result = provision(request("rdp", "member2", "limited_passwordless_sudo"));
    ASSERT_EQ(result.status.toStdString(), "active") << result.error.value_or("").toStdString();
    // The check of the service comes last, after the account and its rule are in place.
    EXPECT_EQ(result.steps.last().label.toStdString(), "verify RDP service");
    EXPECT_TRUE(signsIn("member2", sealedGrant().value("password").toString()));
    QFile rule("/etc/sudoers.d/tarvex-member2");
    ASSERT_TRUE(rule.open(QIODevice::ReadOnly));
    // NOEXEC keeps a permitted program from starting another one, such as a shell from a pager.
    // The rule names --no-pager as the first argument, which is why plain "journalctl -u ssh" is
    // refused below.
    EXPECT_TRUE(rule.readAll().contains("NOEXEC: /usr/bin/systemctl status *, /usr/bin/journalctl --no-pager *"));
    int visudo = -1;
    run("/usr/sbin/visudo", {"-c"}, &visudo);
    EXPECT_EQ(visudo, 0);
    // Reading only: journalctl's options that delete, rotate or write a file are refused,
    // in full and in the shortest form getopt takes.
    const QList<std::pair<QStringList, bool>> commands{
        {{"/usr/bin/journalctl", "--no-pager", "-u", "ssh", "-n", "50"}, true},
        {{"/usr/bin/journalctl", "--no-pager", "--since", "today", "--system"}, true},
        {{"/usr/bin/systemctl", "status", "ssh"}, true},
        {{"/usr/bin/journalctl", "-u", "ssh"}, false},
        {{"/usr/bin/systemctl", "restart", "ssh"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--vacuum-time=1s"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--vac=1s"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "-n", "1", "--rotate"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--rot"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--cursor-file", "/etc/shadow"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--flush"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--setup-keys"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--sync"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--relinquish-var"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--smart-relinquish-var"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--update-catalog"}, false},
        {{"/usr/bin/journalctl", "--no-pager", "--image=/tmp/disk.img"}, false},
    };
    // sudo -l with a command only asks whether member2 may run it, and exits with 0 if so. Nothing
    // is executed, so the options that delete or rotate logs do no harm here.
    for (const auto &[command, allowed] : commands) {
        int listed = -1;
        run("/usr/bin/sudo", QStringList{"-l", "-U", "member2"} + command, &listed);
        EXPECT_EQ(listed == 0, allowed) << command.join(' ').toStdString();
    }
    // The privilege passed here has to match the one the account was given.
    EXPECT_EQ(manage("rdp", "member2", "limited_passwordless_sudo", "verify").status.toStdString(), "active");
    EXPECT_EQ(manage("rdp", "member2", "none", "revoke").status.toStdString(), "revoked");
    EXPECT_FALSE(accountExists("member2"));
}

// Each refusal leaves the host exactly as it was.
TEST_F(LinuxAccountsTest, RefusalsChangeNothingOnTheHost)
{
    // With xrdp running, the RDP cases cannot fail for lack of a service.
    startXrdp();
    // The -c text is the account's full name, and this one does not mark it as managed.
    run("/usr/sbin/useradd", {"-m", "-c", "Bob Builder", "bob"});
    // A managed account whose member planted a link where the VNC password file goes.
    run("/usr/sbin/useradd", {"-m", "-c", "Tarvex Managed VNC User", "member3"});
    // The target of the planted link. Its content is read again at the end to show that nothing
    // was written through the link.
    writeRootFile("/etc/precious", "keep\n", 0644);
    // Runs as member3, so the folder and the link belong to the account, just as if the member had
    // made them.
    run("/usr/sbin/runuser", {"-u", "member3", "--", "sh", "-c", "mkdir -p /home/member3/.vnc && ln -s /etc/precious /home/member3/.vnc/passwd"});
    // Without the link the third case would be an ordinary provisioning and not a refusal.
    ASSERT_TRUE(QFileInfo("/home/member3/.vnc/passwd").isSymLink());
    // The optional prepare runs right before the snapshot, so what it changes counts as the state
    // to be kept.
    struct Case {
        QString name;
        RemoteDesktopProvisionRequest request;
        QString error;
        std::function<void()> prepare;
    };
    // daemon2 carries a managed name, but -r gives it a system user id, and that alone must be
    // enough to refuse it. The visudo that always fails comes last because it stays in place once
    // written.
    const QList<Case> cases{
        {"unmanaged name", request("rdp", "bob", "none"), "The account bob already exists and is not managed by Tarvex.", {}},
        {"system account", request("rdp", "daemon2", "none"), "The account daemon2 is a system account and cannot be managed.",
         [] { run("/usr/sbin/useradd", {"-r", "-c", "Tarvex Managed VNC User", "daemon2"}); }},
        {"symlinked password file", request("vnc", "member3", "none"),
         "The VNC password file of member3 is a symbolic link; nothing was changed.", {}},
        {"rule visudo refuses", request("rdp", "member4", "passwordless_sudo"), "The sudo rule for member4 did not pass visudo.",
         [] { writeRootFile("/usr/local/bin/visudo", "#!/bin/sh\necho 'parse error' >&2\nexit 1\n", 0755); }},
    };
    for (const Case &c : cases) {
        if (c.prepare)
            c.prepare();
        const QString before = snapshot();
        const RemoteDesktopProvisionResult result = provision(c.request);
        EXPECT_EQ(result.status.toStdString(), "provisioning_failed") << c.name.toStdString();
        EXPECT_EQ(result.error.value_or("").toStdString(), c.error.toStdString()) << c.name.toStdString();
        // Covers more than the account asked for: a leftover group, home folder or sudo file shows
        // up as well.
        EXPECT_EQ(snapshot().toStdString(), before.toStdString()) << c.name.toStdString();
    }
    // The snapshot does not contain this file, so it is checked on its own.
    QFile precious("/etc/precious");
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "keep\n");
    EXPECT_TRUE(cloud.requests.isEmpty());
}

// Here the script does its whole work and the failure comes afterwards, so the rollback has real
// changes to undo, unlike in the refusals above.
TEST_F(LinuxAccountsTest, AFailureAfterTheScriptLeavesNoAccountBehind)
{
    // No VNC server answers: the service check fails after the account was made.
    const QString before = snapshot();
    const RemoteDesktopProvisionResult result = provision(request("vnc", "member5", "passwordless_sudo"));
    EXPECT_EQ(result.status.toStdString(), "provisioning_failed") << result.error.value_or("").toStdString();
    ASSERT_GE(result.steps.size(), 2);
    // The rollback is the last step but one; the failure that caused it is reported after it.
    EXPECT_EQ(result.steps[result.steps.size() - 2].label.toStdString(), "roll back managed account changes");
    // The label alone would also be there for a rollback that failed.
    EXPECT_TRUE(result.steps[result.steps.size() - 2].ok) << result.steps[result.steps.size() - 2].stderr.toStdString();
    EXPECT_FALSE(accountExists("member5"));
    // The account check above does not see a leftover home folder, group or sudo file; this does.
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    EXPECT_TRUE(cloud.requests.isEmpty());
}

// sudo's password helper lives in a mktemp folder: where /tmp is noexec the run stops
// before sudo, saying why.
TEST_F(LinuxAccountsTest, ANoexecTemporaryFolderIsNamedAsTheCause)
{
    // The service is up, so the noexec folder is the only thing in the way.
    startXrdp();
    int mounted = -1;
    // Recursive: the host's own folder is a mount below /tmp.
    run("/bin/sh", {"-c", "mount --rbind /tmp /tmp && mount -o remount,bind,noexec /tmp"}, &mounted);
    // Without the mount the run would go through, and the checks below would fail for the wrong
    // reason.
    ASSERT_EQ(mounted, 0);
    const QString before = snapshot();
    const RemoteDesktopProvisionResult result = provision(request("rdp", "member7", "none"));
    EXPECT_EQ(result.status.toStdString(), "provisioning_failed") << result.error.value_or("").toStdString();
    const QString error = result.error.value_or("");
    // The folder name in the middle is random, so only the beginning and the end of the message
    // are compared.
    EXPECT_TRUE(error.startsWith("sudo's password helper cannot run from /tmp/")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("the host's temporary folder is mounted noexec. Set TMPDIR on the host to a folder that allows programs."))
        << error.toStdString();
    // The run stopped before sudo, so nothing that needs root can have happened.
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    EXPECT_TRUE(cloud.requests.isEmpty());
}

// Shares the vault, the API and the pins with the rig's service and differs only in its empty
// store of host keys.
TEST_F(LinuxAccountsTest, AnUntrustedHostKeyIsRefusedBeforeThePasswordIsSent)
{
    MemoryPreferenceStore empty;
    KnownHostsService fresh{empty};
    RemoteDesktopAccessService untrusting{VaultAccess{vault, crypto}, api, fresh, pins};
    // sshd writes its log a moment later: the set-up's own login first, and after the run
    // the refused connection's end before authentication.
    ASSERT_TRUE(waitUntil([this] { return host.sshdLog().contains("Accepted password"); }));
    // Only what sshd logs after this point is examined, so the login from the set-up is left out.
    const QString logBefore = host.sshdLog();
    const RemoteDesktopProvisionResult result = runTask(untrusting.provision(request("rdp", "member6", "none")), kLimitMs);
    EXPECT_EQ(result.status.toStdString(), "provisioning_failed") << result.error.value_or("").toStdString();
    EXPECT_TRUE(result.error.value_or("").endsWith("is not trusted yet. Test the host first."));
    EXPECT_FALSE(accountExists("member6"));
    // Waits for the line that closes the refused connection. Only then has sshd written what there
    // is to write, and a count of zero below means that no password was accepted rather than that
    // the log was read too early.
    ASSERT_TRUE(waitUntil([&] { return host.sshdLog().mid(logBefore.size()).contains("[preauth]"); })) << host.sshdLog().toStdString();
    EXPECT_EQ(host.sshdLog().mid(logBefore.size()).count("Accepted password"), 0);
}

} // namespace
