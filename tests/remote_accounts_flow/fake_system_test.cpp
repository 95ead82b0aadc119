// Provisioning and the lifecycle against the fake-system server: Windows answers from the
// emulator's account table; macOS runs the script in real bash with stand-in account
// tools. Only a real host shows that PowerShell, LogonUser and the macOS account tools
// accept the scripts as written.
#include "access_service_rig.h"
#include "core/errors.h"
#include "sshd_server.h"
#include "test_loop.h"
#include "vault/sodium_crypto_service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The longest wait for one whole run. It is six times the service timeout chosen in SetUp, which
// leaves the service room to report its own failure first.
constexpr int kLimitMs = 120000;

// Answers an X.224 connection request as an RDP server does: TPKT version 3.
class RdpStandIn {
public:
    // Port 0 lets the system pick a free port, which port() then reports.
    RdpStandIn()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is dropped unread: whatever the client sends, it gets the same
                    // answer.
                    socket->readAll();
                    // The length is given because the bytes contain zeros; without it the array
                    // would end after its first byte.
                    socket->write(QByteArray("\x03\x00\x00\x13\x0e\xd0\x00\x00\x12\x34\x00\x02\x1f\x08\x00\x02\x00\x00\x00", 19));
                });
            }
        });
    }
    int port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
};

// A real sshd hands every session to fake_system.py, which works on the files in dir. A test sets
// the accounts with setState(), runs the service, and reads the outcome back through users() and
// log(); what the service sent to the API is found in cloud.requests. Windows without accounts is
// the starting state.
class FakeSystemTest : public ::testing::Test, protected AccessServiceRig {
protected:
    void SetUp() override
    {
        // The library is initialised before the crypto service is used, and the vault is unlocked
        // with a fresh key pair, so that runs find an open vault and a signed-in API.
        SodiumCryptoService::initialiseLibrary();
        SodiumCryptoService *sodium = runTask(crypto.get());
        vault.unlock(sodium->randomBoxKeyPair());
        api.setToken(QStringLiteral("token"));
        // Everything below is written into this folder, so an invalid one ends the set-up here.
        ASSERT_TRUE(dir.isValid());
        ::chmod(dir.path().toLocal8Bit().constData(), 0777);
        QFile::copy(TARVEX_FAKE_SYSTEM, dir.filePath("fake_system.py"));
        ::chmod(dir.filePath("fake_system.py").toLocal8Bit().constData(), 0755);
        QDir(dir.path()).mkdir("bin");
        // Seven symbolic links to one script: calling a tool by any of these names from bin runs
        // fake_system.py.
        for (const char *tool : {"dscl", "sysadminctl", "dseditgroup", "pwpolicy", "launchctl", "sw_vers", "defaults"})
            QFile::link(dir.filePath("fake_system.py"), dir.filePath(QStringLiteral("bin/") + tool));
        // Stands in for sudo with a password helper. It insists on -A, drops each -p with its
        // prompt, runs $SUDO_ASKPASS and compares what it prints with admin_password. A mismatch
        // gives sudo's own message and exit code 1; a match runs the rest of the command without
        // changing the user.
        writeFile("bin/sudo", "#!/bin/sh\n[ \"$1\" = -A ] || exit 2\nshift\nwhile [ \"$1\" = -p ]; do shift 2; done\n"
                              "[ \"$(\"$SUDO_ASKPASS\")\" = \"$(cat \"$FAKE_SYSTEM_DIR/admin_password\")\" ] || "
                              "{ echo 'sudo: 1 incorrect password attempt' >&2; exit 1; }\nexec \"$@\"\n", 0755);
        // The login password serves as the sudo password too, so the one adminPassword of a
        // request fits both.
        writeFile("admin_password", sshd.password(), 0644);
        setState("windows", {});
        // ForceCommand makes sshd run the script in place of whatever command the client asks for,
        // so nothing the service sends is executed directly by the login shell.
        port = sshd.startVariant({QStringLiteral("ForceCommand /usr/bin/python3 %1 %2").arg(dir.filePath("fake_system.py"), dir.path())});
        // The service refuses a host key it does not know. This needs the port from the line
        // above, because the key is checked for that address and port.
        trustHostKey();
        service.sshPort = port;
        service.timeoutMs = 20000;
    }

    // The mode is set after the file is written, so the umask has no say in it. A failed open
    // leaves only this helper, not the caller.
    void writeFile(const QString &name, const QString &text, int mode)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        ::chmod(file.fileName().toLocal8Bit().constData(), mode);
    }
    // Replaces the whole state: earlier accounts are gone and the log starts empty, which lets a
    // loop call it once per case. The state and its lock file are writable for all, since the
    // script may run as another user than the test.
    void setState(const QString &system, const QJsonObject &users, const QStringList &fail = {})
    {
        QJsonObject state{{"system", system}, {"users", users}, {"fail", QJsonArray::fromStringList(fail)},
                          {"passwords", QJsonArray{sshd.password()}}, {"log", QJsonArray{}}};
        writeFile("state.json", QJsonDocument(state).toJson(), 0666);
        writeFile("state.json.lock", "", 0666);
    }
    // Reads the file anew on each call, so users() and log() show the host at that moment, and an
    // object fetched earlier does not follow later changes.
    QJsonObject state() const
    {
        QFile file(dir.filePath("state.json"));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject users() const { return state().value("users").toObject(); }
    QStringList log() const
    {
        QStringList lines;
        for (const QJsonValue &line : state().value("log").toArray())
            lines.append(line.toString());
        return lines;
    }
    // Logs in once and accepts whatever key is offered, which puts it into knownHosts. This login
    // also leaves one "Accepted password" line in sshd's log, and the test of untrusted keys
    // counts on it.
    void trustHostKey()
    {
        SshClient client;
        SshConnectOptions options;
        options.host = "127.0.0.1";
        options.port = port;
        options.username = SshdServer::kUser;
        options.password = sshd.password();
        const HostKeyPrompter trust = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
        runTask(client.connectToHost(options, knownHostsCheck(knownHosts, "127.0.0.1", port, trust)), kLimitMs);
    }

    // The port here is that of the desktop service; the SSH port is set on the service itself. The
    // username is the administrator who logs in, not the account to be made.
    RemoteDesktopHost host(const QString &protocol, int desktopPort) const
    {
        RemoteDesktopHost result;
        result.id = 5;
        result.protocol = protocol;
        result.hostname = "127.0.0.1";
        result.port = desktopPort;
        result.username = SshdServer::kUser;
        return result;
    }
    // The project and member numbers reappear in the request path that the first test checks.
    RemoteDesktopProvisionRequest request(const QString &name, int desktopPort, const QString &privilege = "none")
    {
        return {.projectId = 9, .memberId = 31, .memberPublicKey = memberKeys.publicKeyBase64(),
                .host = host("rdp", desktopPort), .remoteUsername = name, .role = "developer", .serverPrivilege = privilege,
                .permissions = QJsonObject{{"allow_clipboard", true}}, .adminPassword = sshd.password()};
    }
    // Each run through this helper also checks that the steps reported while it went on are the
    // same, in the same order, as those in the final result.
    RemoteDesktopProvisionResult provision(const RemoteDesktopProvisionRequest &request)
    {
        QList<RemoteProvisionStep> live;
        const RemoteDesktopAccessService::OnStep onStep = [&live](const RemoteProvisionStep &step) { live.append(step); };
        const RemoteDesktopProvisionResult result = runTask(service.provision(request, onStep), kLimitMs);
        EXPECT_EQ(live, result.steps);
        return result;
    }
    // Failed steps are marked in the text, so comparing one list checks names, order and outcome
    // together.
    static QStringList labels(const RemoteDesktopProvisionResult &result)
    {
        QStringList out;
        for (const RemoteProvisionStep &step : result.steps)
            out.append(step.label + (step.ok ? "" : " (failed)"));
        return out;
    }
    // The full name is what marks an account as managed: the refusal tests use accounts with other
    // names there.
    static QJsonObject managedUser(int rid)
    {
        return {{"full_name", "Tarvex Managed Remote Desktop User"}, {"enabled", true}, {"password", "old"}, {"rid", rid},
                {"groups", QJsonArray{"Remote Desktop Users"}}};
    }

    SshdServer sshd;
    QTemporaryDir dir;
    int port = 0;
};

// The password is made up during the run, so the test takes it from the fake account table. It
// must be missing from the request as plain text and yet appear when the sealed part is opened
// with the member's key.
TEST_F(FakeSystemTest, WindowsAccountIsCreatedAndItsGrantCarriesOnlySealedSecrets)
{
    RdpStandIn rdp;
    // On Windows this privilege comes out as membership in Administrators, checked below.
    const RemoteDesktopProvisionResult result = provision(request("member1", rdp.port(), "passwordless_sudo"));
    ASSERT_EQ(result.status, "active") << result.error.value_or("").toStdString();
    EXPECT_EQ(labels(result), (QStringList{"authenticate SSH provisioning account", "detect remote operating system",
                                           "validate Windows RDP and SSH requirements", "create Windows RDP user and policy",
                                           "apply managed permission policy", "verify RDP service"}));
    for (const RemoteProvisionStep &step : result.steps)
        EXPECT_FALSE(step.command.contains("powershell")) << step.command.toStdString();
    const QJsonObject account = users().value("member1").toObject();
    EXPECT_EQ(account.value("groups").toArray(), (QJsonArray{"Administrators", "Remote Desktop Users"}));
    const QString password = account.value("password").toString();
    EXPECT_EQ(password.size(), 24);

    ASSERT_EQ(cloud.requests.size(), 1);
    const HttpResponder::Request &post = cloud.requests.first();
    EXPECT_EQ(post.target, "/api/projects/9/members/31/remote-desktop");
    EXPECT_FALSE(post.body.contains(password.toUtf8()));
    EXPECT_FALSE(post.body.contains(sshd.password().toUtf8()));
    const QJsonObject body = QJsonDocument::fromJson(post.body).object();
    EXPECT_EQ(body.value("remote_username").toString(), "member1");
    EXPECT_TRUE(body.value("managed_account").toBool());
    // One entry for each of the six labels above.
    EXPECT_EQ(body.value("provisioning_steps").toArray().size(), 6);
    // The domain "." is how Windows names the local machine.
    EXPECT_EQ(openedForMember(body), (QJsonObject{{"username", "member1"}, {"password", password}, {"domain", "."}}));
    EXPECT_FALSE(log().contains("PASSWORD IN ARGV"));
}

// What a run changed is undone after a later failure (the RDP port does not answer), and
// only that: a created account goes, an existing managed one is disabled.
TEST_F(FakeSystemTest, AFailureAfterTheScriptUndoesOnlyWhatTheRunChanged)
{
    struct Case {
        QJsonObject before;
        QString rollback;
        std::optional<bool> enabledAfter; // none: the account is gone
    };
    // The managed account starts enabled, so finding it disabled afterwards shows that the
    // rollback acted on it.
    const QList<Case> cases{
        {{}, "roll back newly created Windows RDP user", std::nullopt},
        {{{"member1", managedUser(1001)}}, "roll back managed account changes", false},
    };
    for (const Case &c : cases) {
        setState("windows", c.before);
        // Nothing listens on this port, so the script succeeds and only the later check of the RDP
        // service fails.
        const RemoteDesktopProvisionResult result = provision(request("member1", freePort()));
        EXPECT_EQ(result.status, "provisioning_failed");
        const QStringList steps = labels(result);
        ASSERT_GE(steps.size(), 2);
        // Only the last two steps are compared, because the ones before them are not this test's
        // subject. The size check above keeps mid() from starting below zero.
        EXPECT_EQ(steps.mid(steps.size() - 2), (QStringList{c.rollback, "provision RDP access (failed)"}));
        EXPECT_EQ(users().contains("member1"), c.enabledAfter.has_value());
        if (c.enabledAfter) {
            EXPECT_EQ(users().value("member1").toObject().value("enabled").toBool(), *c.enabledAfter);
        }
        // The grant is not sent for an account that was rolled back.
        EXPECT_TRUE(cloud.requests.isEmpty());
    }
}

// Refusals that leave the host as it was: an existing account we do not manage, a
// built-in, limited sudo (Windows has no narrower rule than administrator).
TEST_F(FakeSystemTest, WindowsRefusesWhatItCannotGrantSafelyWithNothingChanged)
{
    // With a working RDP answer in place, a refusal cannot come from a dead port.
    RdpStandIn rdp;
    QJsonObject unmanaged{{"full_name", "Alice Example"}, {"enabled", true}, {"password", "hers"}, {"rid", 1001},
                          {"groups", QJsonArray{}}};
    struct Case {
        QString name;
        QString privilege;
        QString error;
    };
    // The first case fails on the account, the second on the privilege alone: member1 is free, and
    // alice is there only to show that she is left untouched.
    const QList<Case> cases{
        {"alice", "none", "The account alice already exists and is not managed by Tarvex."},
        {"member1", "limited_passwordless_sudo", "Windows RDP supports Standard user or Local administrator privilege."},
    };
    for (const Case &c : cases) {
        setState("windows", {{"alice", unmanaged}});
        const RemoteDesktopProvisionResult result = provision(request(c.name, rdp.port(), c.privilege));
        EXPECT_EQ(result.status, "provisioning_failed");
        EXPECT_EQ(result.error.value_or(""), c.error);
        // Comparing the whole table finds an added account as well as a changed one.
        EXPECT_EQ(users(), (QJsonObject{{"alice", unmanaged}}));
    }
}

// These refusals leave provision() as a StateError instead of a failed result, and the empty log
// at the end shows that no command reached the host.
TEST_F(FakeSystemTest, NamesThatAreNeverManagedAreRefusedBeforeAnyConnection)
{
    struct Case {
        QString name;
        QString owner;
        QString error;
    };
    // The first owner differs from the asked name only in letter case and is still recognised.
    // "_svc" would fit the general pattern, which allows a leading underscore, so it needs a rule
    // of its own. "Member" fails for its capital.
    const QList<Case> cases{
        {SshdServer::kUser, SshdServer::kUser.toUpper(),
         "The managed RDP username must be different from the SSH provisioning administrator."},
        {"administrator", SshdServer::kUser, "This remote username is reserved."},
        {"_svc", SshdServer::kUser, "Names starting with \"_\" belong to system accounts."},
        {"Member", SshdServer::kUser,
         "Use 1-32 lowercase letters, numbers, underscore, or hyphen. Start with a letter or underscore."},
    };
    for (const Case &c : cases) {
        RemoteDesktopProvisionRequest asked = request(c.name, 1);
        asked.host.username = c.owner;
        try {
            // An exception of another type is not caught here and fails the test.
            runTask(service.provision(asked));
            ADD_FAILURE() << c.name.toStdString() << " was provisioned";
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
    EXPECT_TRUE(log().isEmpty());
}

// The second service shares the vault, the API and the pins, but has an empty store of host keys,
// so the trust gained in SetUp does not help it.
TEST_F(FakeSystemTest, AHostKeyNotTrustedYetIsRefusedBeforeThePasswordIsSent)
{
    MemoryPreferenceStore empty;
    KnownHostsService fresh{empty};
    RemoteDesktopAccessService untrusting{VaultAccess{vault, crypto}, api, fresh, pins};
    // The port was set on the rig's service only and has to be given again.
    untrusting.sshPort = port;
    const RemoteDesktopProvisionResult result = runTask(untrusting.provision(request("member1", 1)), kLimitMs);
    EXPECT_EQ(result.status, "provisioning_failed");
    EXPECT_EQ(result.error.value_or(""),
              QStringLiteral("The SSH host key of 127.0.0.1:%1 is not trusted yet. Test the host first.").arg(port));
    EXPECT_EQ(labels(result), QStringList{"provision RDP access (failed)"});
    // A refused key is not remembered either, so a second attempt would be refused in the same
    // way.
    EXPECT_TRUE(fresh.getAll().isEmpty());
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(sshd.log(port).count("Accepted password"), 1); // the trusting login of SetUp alone
}

// The steps run on one account and each starts from the state the previous one left, so their
// order matters.
TEST_F(FakeSystemTest, WindowsLifecycleMovesTheAccountAndRevokeLeavesItAbsent)
{
    RdpStandIn rdp;
    setState("windows", {{"member1", managedUser(1001)}});
    const auto manage = [&](const QString &action, const QString &privilege) {
        return runTask(service.manage({host("rdp", rdp.port()), "member1", privilege, sshd.password()}, action), kLimitMs);
    };
    struct Step {
        QString action;
        QString privilege;
        QString status;
        std::optional<bool> enabled;
    };
    // The verify after disable fails because the account is off. The verify after update fails
    // although it is on: the account now has administrator rights while "none" is expected. The
    // second revoke finds no account and still reports success.
    const QList<Step> steps{
        {"verify", "none", "active", true},
        {"disable", "none", "disabled", false},
        {"verify", "none", "verification_failed", false},
        {"enable", "none", "active", true},
        {"update", "passwordless_sudo", "active", true},
        {"verify", "none", "verification_failed", true},
        {"revoke", "none", "revoked", std::nullopt},
        {"revoke", "none", "revoked", std::nullopt},
    };
    for (const Step &step : steps) {
        const RemoteDesktopProvisionResult result = manage(step.action, step.privilege);
        EXPECT_EQ(result.status, step.status) << step.action.toStdString() << ": " << result.error.value_or("").toStdString();
        EXPECT_EQ(users().contains("member1"), step.enabled.has_value());
        if (step.enabled) {
            EXPECT_EQ(users().value("member1").toObject().value("enabled").toBool(), *step.enabled);
        }
    }
    // An unknown action throws instead of returning a failed result.
    EXPECT_THROW(runTask(service.manage({host("rdp", rdp.port()), "member1", "none", sshd.password()}, "rotate")),
                 StateError);
}

// macOS: the script itself (real bash) meets an existing account it did not create and
// stops before any account tool changes anything.
TEST_F(FakeSystemTest, MacosNeverReplacesAnAccountItDidNotCreate)
{
    // The full name is not the managed one, which is what the script has to notice.
    setState("macos", {{"member1", QJsonObject{{"full_name", "Member One"}, {"uid", 502}}}});
    RemoteDesktopProvisionRequest asked = request("member1", 1);
    // The request helper always builds an RDP host; macOS is provisioned through VNC.
    asked.host.protocol = "vnc";
    const RemoteDesktopProvisionResult result = provision(asked);
    EXPECT_EQ(result.status, "provisioning_failed");
    // Only the beginning is compared, so text that follows the message does not matter.
    EXPECT_TRUE(result.error.value_or("").startsWith("The account member1 already exists and is not managed by Tarvex."))
        << result.error.value_or("").toStdString();
    // Reading the account is allowed; the two tools checked here are the ones that would change
    // users and groups.
    for (const QString &line : log()) {
        EXPECT_FALSE(line.startsWith("sysadminctl")) << line.toStdString();
        EXPECT_FALSE(line.startsWith("dseditgroup")) << line.toStdString();
        EXPECT_NE(line, "PASSWORD IN ARGV");
    }
    // Proves that the script got as far as looking at the account. Without this an empty log would
    // pass the loop above.
    EXPECT_TRUE(log().contains("dscl . -read /Users/member1 RealName"));
}

} // namespace
