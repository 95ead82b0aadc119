#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "host_fixture.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "test_loop.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

void writeRootFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    file.setPermissions(permissions);
}

// "SSH provisioning" against the test host's sshd on the Part's fixed port 22, with its
// real PAM, sudo and sudo rules.
struct HostReadinessTest : ::testing::Test {
    TestHost host;
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    RdpCertificatePins pins{preferences};
    RemoteDesktopTestService service{knownHosts, pins, ViewerSearchPlaces{"/nowhere", "/nowhere", "", "x86_64", "/nowhere"},
                                     kWaitMs};
    QList<HostKeyPrompt> asked;
    bool trustNewKeys = true;

    // The host as with_host.sh made it, for a test run after this one on the same host (the
    // executable run whole rather than one test per host).
    ~HostReadinessTest() override
    {
        QFile::remove("/usr/local/bin/systemctl");
        QFile::remove("/etc/sudoers.d/tarvex-rootpw");
        addSudoRule("tarvex-owner", "tarvex-owner ALL=(ALL:ALL) ALL");
    }

    RemoteDesktopTestCheck ssh(const QString &protocol, const HostAccount &account)
    {
        // The protocol check fails at once on sshd's banner; only the SSH check counts.
        RemoteDesktopTestRequest request{protocol, "127.0.0.1", TestHost::kSshPort, account.name, account.password, "", "auto", false,
                                         account.name, account.password};
        HostKeyPrompter prompter = [this](HostKeyPrompt prompt) -> QCoro::Task<bool> {
            asked.append(prompt);
            co_return trustNewKeys;
        };
        const RemoteDesktopTestResult result = runTask(service.test(std::move(request), {prompter, {}}));
        EXPECT_EQ(result.checks.size(), 2);
        return result.checks.value(1);
    }
    // sudo's secure_path looks in /usr/local/bin first: a systemctl there answers for xrdp.
    void setXrdpActive(bool active)
    {
        writeRootFile("/usr/local/bin/systemctl", active ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\nexit 3\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }
    void addSudoRule(const QString &name, const QByteArray &line)
    {
        writeRootFile("/etc/sudoers.d/" + name, line + '\n', QFile::ReadOwner | QFile::ReadGroup);
    }
};

const QString kSshFailure = "SSH authentication and administrator/sudo access are required for member provisioning. ";
const QString kReady = "Authenticated on 127.0.0.1:22. ";

TEST_F(HostReadinessTest, LinuxAccountsAnswerWithReadinessOrSudosOwnWords)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString protocol;
        bool owner; // else the NOPASSWD account
        bool ok;
        QString message; // after kReady or kSshFailure
    };
    const QList<Case> cases{
        {"sudo with the login password", [] {}, "vnc", true, true, "Linux sudo and VNC provisioning tools are ready."},
        {"sudo without a password", [] {}, "vnc", false, true, "Linux sudo and VNC provisioning tools are ready."},
        {"xrdp running", [this] { setXrdpActive(true); }, "rdp", true, true, "Linux sudo and RDP provisioning tools are ready."},
        {"xrdp stopped", [this] { setXrdpActive(false); }, "rdp", true, false, "xrdp must be installed and running."},
        // sudo asks root's password here, so the login password is a wrong sudo password.
        {"wrong sudo password", [this] { addSudoRule("tarvex-rootpw", "Defaults:tarvex-owner rootpw"); }, "vnc", true, false,
         "Sorry, try again.\n\nsudo: no password was provided\nsudo: 1 incorrect password attempt"},
        {"no sudo rule",
         [] {
             QFile::remove("/etc/sudoers.d/tarvex-owner");
             QFile::remove("/etc/sudoers.d/tarvex-rootpw");
         },
         "vnc", true, false, "tarvex-owner is not in the sudoers file."},
    };
    for (const Case &c : cases) {
        c.arrange();
        const RemoteDesktopTestCheck check = ssh(c.protocol, c.owner ? host.owner() : host.nopasswd());
        EXPECT_EQ(check.ok, c.ok) << c.what << ": " << check.message.toStdString();
        EXPECT_EQ(check.message.toStdString(), ((c.ok ? kReady : kSshFailure) + c.message).toStdString()) << c.what;
    }
}

TEST_F(HostReadinessTest, HostKeysAreAskedAboutAndAChangedOneStopsBeforeAnyPassword)
{
    trustNewKeys = false;
    const QString earlier = host.sshdLog();
    EXPECT_FALSE(ssh("vnc", host.owner()).ok);
    ASSERT_EQ(asked.size(), 1) << "an unknown key is shown to the user";
    EXPECT_FALSE(asked.first().changed);
    EXPECT_FALSE(knownHosts.find("127.0.0.1", TestHost::kSshPort)) << "and stored only when trusted";
    EXPECT_FALSE(host.sshdLog().mid(earlier.size()).contains("password for")) << "no password before the key was trusted";

    trustNewKeys = true;
    EXPECT_TRUE(ssh("vnc", host.owner()).ok);
    ASSERT_TRUE(knownHosts.find("127.0.0.1", TestHost::kSshPort));

    // The host gets a new key: sshd reads it again on SIGHUP.
    const QString key = host.path("host_ed25519");
    QFile::remove(key);
    QFile::remove(key + ".pub");
    ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key}), 0);
    const QString before = host.sshdLog();
    ASSERT_EQ(QProcess::execute("sh", {"-c", "kill -HUP $(cat " + host.path("sshd.pid") + ")"}), 0);
    // Back once the restarted sshd says it listens: the old one may still take a connection
    // it then drops.
    ASSERT_TRUE(waitUntil([&] { return host.sshdLog().mid(before.size()).contains("Server listening on"); }))
        << "sshd is back";
    asked.clear();
    const RemoteDesktopTestCheck changed = ssh("vnc", host.owner());
    EXPECT_TRUE(changed.message.contains("has changed since it was trusted")) << changed.message.toStdString();
    EXPECT_FALSE(changed.ok);
    EXPECT_TRUE(asked.isEmpty()) << "a changed key is refused, not asked about";
    EXPECT_FALSE(host.sshdLog().mid(before.size()).contains("password for")) << "no password was sent";
}

} // namespace
