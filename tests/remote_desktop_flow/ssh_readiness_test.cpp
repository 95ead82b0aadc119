/*
 * Runs the provisioning half of the remote desktop test service against a local sshd and compares
 * its answers word for word. A test first sets the sudo password file and the system the host
 * poses as, then calls ssh(), which sends one request and hands back the second of the two checks.
 * Host key prompts raised on the way collect in the fixture, so a test can tell whether a
 * connection got that far.
 */
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "host_keys/known_hosts_service.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "sshd_server.h"
#include "test_loop.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The SSH provisioning check on a real sshd: the port is the fixture's, not 22.
struct SshReadinessTest : ::testing::Test {
    SshdServer sshd;
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    RdpCertificatePins pins{preferences};
    // Members are built in declaration order, so the store has to stay above knownHosts and pins,
    // and those two above the service that is given them.
    RemoteDesktopTestService service{knownHosts, pins, ViewerSearchPlaces{"/nowhere", "/nowhere", "", "x86_64", "/nowhere"}};
    QList<HostKeyPrompt> asked;
    bool trustNewKeys = true;

    // The one password fills both the desktop account and the provisioning account, so an empty
    // one leaves both password fields empty while the user names stay set.
    RemoteDesktopTestCheck ssh(int port, const QString &protocol, const QString &password)
    {
        // Set on every call because the fixture has two ports: port() and fakeOsPort().
        service.sshPort = port;
        // The protocol check fails fast (nothing listens on port 1); only the SSH check counts.
        RemoteDesktopTestRequest request{protocol, "127.0.0.1", 1, SshdServer::kUser, password, "", "auto", false,
                                         SshdServer::kUser, password};
        HostKeyPrompter prompter = [this](HostKeyPrompt prompt) -> QCoro::Task<bool> {
            asked.append(prompt);
            co_return trustNewKeys;
        };
        const RemoteDesktopTestResult result = runTask(service.test(std::move(request), {prompter, {}}));
        // An ASSERT cannot be used in a function that returns a value. If the list is too short,
        // value(1) below gives a default check instead of reading past the end.
        EXPECT_EQ(result.checks.size(), 2);
        return result.checks.value(1);
    }
    void setSudoPassword(const QString &password)
    {
        QFile file(sshd.path("sudo_password"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(password.toUtf8());
        file.close();
        // Group and others may read the file, so a process under another account than the test's
        // can open it.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    }
};

// Ends in a space because the reason is appended directly.
const QString kSshFailure = "SSH authentication and administrator/sudo access are required for member provisioning. ";

TEST_F(SshReadinessTest, EachSystemAnswersWithItsReadinessOrItsRefusal)
{
    setSudoPassword(sshd.password());
    struct Case {
        const char *system;
        QString protocol;
        QString password;
        bool ok;
        QString message; // after "Authenticated on 127.0.0.1:<port>. " or the failure sentence
    };
    const QList<Case> cases{
        {"macos", "vnc", sshd.password(), true, "macOS administrator and VNC provisioning tools are ready."},
        {"macos", "rdp", sshd.password(), false, "Managed RDP account provisioning on macOS is not supported."},
        {"windows", "rdp", sshd.password(), true,
         "Windows administrator, local-user tools, OpenSSH, and RDP services are ready."},
        {"windows", "vnc", sshd.password(), false, "Managed VNC account provisioning on Windows is not supported safely."},
        {"freebsd", "vnc", sshd.password(), false, "Managed VNC account provisioning on Windows is not supported safely."},
    };
    for (const Case &c : cases) {
        sshd.setFakeOs(c.system);
        const RemoteDesktopTestCheck check = ssh(sshd.fakeOsPort(), c.protocol, c.password);
        EXPECT_EQ(check.ok, c.ok) << c.system << " " << check.message.toStdString();
        const QString expected = c.ok ? QStringLiteral("Authenticated on 127.0.0.1:%1. ").arg(sshd.fakeOsPort()) + c.message
                                      : kSshFailure + c.message;
        EXPECT_EQ(check.message, expected) << c.system;
    }
    // The request still sends the login password, so the login works and only sudo refuses. The
    // macos and vnc pair passed in the table above, which leaves the password as the only
    // difference.
    setSudoPassword("another");
    sshd.setFakeOs("macos");
    const RemoteDesktopTestCheck wrongSudo = ssh(sshd.fakeOsPort(), "vnc", sshd.password());
    EXPECT_FALSE(wrongSudo.ok);
    EXPECT_EQ(wrongSudo.message, kSshFailure + "Sorry, try again.\nsudo: 1 incorrect password attempt")
        << "sudo's own words; the password went on its standard input";
}

// Our own refusals come from the catalogue; sudo's words stay as sudo wrote them.
TEST_F(SshReadinessTest, OurRefusalsSpeakTheUsersLanguage)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    setSudoPassword(sshd.password());
    const QString needs = "Für die Bereitstellung von Mitgliedern sind SSH-Anmeldung und Administrator-/sudo-Rechte "
                          "erforderlich. ";
    for (const auto &[system, protocol, reason] : QList<std::tuple<const char *, QString, QString>>{
             {"macos", "rdp", "Die Bereitstellung verwalteter RDP-Konten wird unter macOS nicht unterstützt."},
             {"windows", "vnc", "Die Bereitstellung verwalteter VNC-Konten ist unter Windows nicht sicher möglich."}}) {
        sshd.setFakeOs(system);
        EXPECT_EQ(ssh(sshd.fakeOsPort(), protocol, sshd.password()).message, needs + reason) << system;
    }
}

TEST_F(SshReadinessTest, EmptyAccountFieldsFailWithoutAConnection)
{
    // A server does listen on this port, so a connection attempt would have raised a host key
    // prompt. The empty list shows that the fields are checked first.
    const RemoteDesktopTestCheck check = ssh(sshd.port(), "rdp", "");
    EXPECT_EQ(check.message, "Enter the SSH provisioning username and password.");
    EXPECT_TRUE(asked.isEmpty());
}

} // namespace
