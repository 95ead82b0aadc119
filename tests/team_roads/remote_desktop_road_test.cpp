// An owner grants a member a managed remote desktop account through the member access page;
// the member's own app lists the desktop and opens its sealed credentials, which the host
// takes, at each step of the card. On Linux the host is the test host itself, with
// stand-ins for what a service manager does: /usr/local/bin/systemctl answers "is-active
// xrdp" from the running xrdp, and an Xvnc runs as the account on its password file once
// that exists. Windows and macOS hosts are played by the remote accounts' emulator.
#include "desktop_services.h"
#include "fake_rfb_server.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "features/remote_desktop/vnc_handshake_check.h"
#include "l10n/localization_scope.h"
#include "team_road.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using desktop_services::kRdpPort;
using desktop_services::kVncPort;

// What the host says of the member's managed account at each step of the card.
struct DesktopHostSide {
    std::function<bool(const QString &password)> admits;
    std::function<bool()> exists;
    std::function<bool()> administrator;
};

class RemoteDesktopRoad : public TeamRoad {
protected:
    void SetUp() override
    {
        TeamRoad::SetUp();
        desktop_services::installSystemctl();
    }
    void TearDown() override
    {
        TeamRoad::TearDown();
        for (QProcess *process : {&xrdp, &xvnc}) {
            process->terminate();
            process->waitForFinished();
        }
    }

    // The owner's desktop on the test host, its SSH administrator login sealed with it.
    void addDesktop(const QString &protocol, int port)
    {
        const HostAccount login = host.owner();
        const EncryptedHostCredentials sealed = owner->crypto().encryptHostCredentials(
            {{"username", login.name}, {"password", login.password}, {"domain", QJsonValue()}, {"sshPassword", login.password}},
            owner->vaultKey());
        runTask(owner->api().post("/remote-desktop/hosts", QJsonObject{{"label", "desk"},
                                                                        {"protocol", protocol},
                                                                        {"hostname", "127.0.0.1"},
                                                                        {"port", port},
                                                                        {"username", login.name},
                                                                        {"encrypted_blob", sealed.encryptedBlob},
                                                                        {"nonce", sealed.nonce},
                                                                        {"encrypted_host_key", sealed.encryptedHostKey}}));
    }

    // Add Access → VNC or RDP: a managed account at the given privilege.
    void addThroughDialog(const QString &protocol, const QString &privilege)
    {
        auto *add = panel->findChild<QPushButton *>("addAccess");
        ASSERT_NE(add, nullptr);
        for (QAction *entry : add->menu()->actions())
            if (entry->data() == protocol)
                entry->trigger();
        QDialog *dialog = team_ui::waitForDialog("addRemoteDesktopAccessDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->findChild<QCheckBox *>(protocol + "_create_managed_account")->isChecked())
            << "the managed account is offered first";
        dialog->findChild<QLineEdit *>("remoteUsername")->setText(kUser);
        auto *level = dialog->findChild<QComboBox *>("serverPrivilege");
        level->setCurrentIndex(level->findData(privilege));
        press(dialog, "addRemoteDesktopMain");
    }

    std::optional<QJsonObject> desktopGrant() const
    {
        const QList<QJsonObject> grants = panel->grants("remote-desktop");
        return grants.isEmpty() ? std::nullopt : std::optional<QJsonObject>(grants.first());
    }
    bool desktopStatusBecomes(const QString &status)
    {
        return waitUntil([&] {
            return desktopGrant() && desktopGrant()->value("status").toString() == status && !panel->busy("remote-desktop");
        }, kRoadMs);
    }
    void pressDesktopCard(const QString &action)
    {
        ASSERT_TRUE(desktopGrant());
        emit panel->accessCards()->buttonPressed(QStringLiteral("remote-desktop:%1").arg(desktopGrant()->value("id").toInteger()),
                                                 action);
    }
    // The shared desktop in the member's own list, once it is there (none when it goes).
    std::optional<RemoteDesktopHost> memberDesktop(bool present = true)
    {
        RemoteDesktopHostsNotifier &list = member->container->features().object<RemoteDesktopLists>().remoteDesktopHosts();
        std::optional<RemoteDesktopHost> found;
        waitUntil([&] {
            found.reset();
            for (const RemoteDesktopHost &desktop : list.state())
                if (desktop.isShared)
                    found = desktop;
            return found.has_value() == present;
        }, TeamApp::kPatienceMs);
        return found;
    }
    // The member's credentials, opened with the member's own vault.
    QJsonObject opened(const RemoteDesktopHost &desktop)
    {
        return member->crypto().decryptHostCredentials(desktop.encryptedBlob.value_or(QString()),
                                                       desktop.encryptedHostKey.value_or(QString()),
                                                       desktop.nonce.value_or(QString()),
                                                       *member->container->vaultProvider().state().keyPair);
    }
    bool vncAdmits(const QString &password)
    {
        return runTask(vnc_handshake_check::run("127.0.0.1", kVncPort, password, "auto", kUser, kRoadMs), kRoadMs).ok;
    }

    // Grant, verify, unshare, share again, edit to administrator and revoke, each followed
    // on the host and in the member's app.
    void followTheCard(const QString &protocol, const DesktopHostSide &side)
    {
        addThroughDialog(protocol, "none");
        QDialog *progress = finishedProgress();
        ASSERT_NE(progress, nullptr);
        for (const QString &row : steps)
            EXPECT_TRUE(row.endsWith("✓ OK")) << row.toStdString();
        EXPECT_FALSE(steps.isEmpty());
        closeProgress(progress);
        ASSERT_TRUE(desktopStatusBecomes("active")) << toasts().join('\n').toStdString() << steps.join('\n').toStdString();
        EXPECT_FALSE(desktopGrant()->value("last_verified_at").toString().isEmpty()) << "the set-up checked the account";
        EXPECT_TRUE(side.exists());
        EXPECT_FALSE(side.administrator());
        std::optional<RemoteDesktopHost> shared = memberDesktop();
        ASSERT_TRUE(shared);
        const QJsonObject credentials = opened(*shared);
        EXPECT_EQ(credentials.value("username").toString(), kUser);
        const QString password = credentials.value("password").toString();
        EXPECT_TRUE(side.admits(password));

        pressDesktopCard("verify");
        progress = finishedProgress();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(team_ui::shows(progress, l10n().verificationSucceeded())) << steps.join('\n').toStdString();
        closeProgress(progress);
        ASSERT_TRUE(desktopStatusBecomes("active"));

        pressDesktopCard("disable");
        confirm();
        ASSERT_TRUE(desktopStatusBecomes("disabled")) << toasts().join('\n').toStdString();
        EXPECT_FALSE(memberDesktop(false).has_value());
        EXPECT_FALSE(side.admits(password));

        pressDesktopCard("enable");
        confirm();
        ASSERT_TRUE(desktopStatusBecomes("active")) << toasts().join('\n').toStdString();
        shared = memberDesktop();
        ASSERT_TRUE(shared);
        EXPECT_TRUE(side.admits(opened(*shared).value("password").toString()));

        pressDesktopCard("edit");
        QDialog *edit = team_ui::waitForDialog("editRemoteDesktopAccessDialog");
        ASSERT_NE(edit, nullptr);
        auto *level = edit->findChild<QComboBox *>("serverPrivilege");
        level->setCurrentIndex(level->findData("passwordless_sudo"));
        press(edit, "saveAccess");
        ASSERT_TRUE(waitUntil([&] {
            return desktopGrant() && desktopGrant()->value("server_privilege").toString() == "passwordless_sudo"
                   && !panel->busy("remote-desktop");
        }, kRoadMs)) << toasts().join('\n').toStdString();
        EXPECT_TRUE(side.administrator());
        EXPECT_TRUE(side.admits(opened(*memberDesktop()).value("password").toString()));

        pressDesktopCard("revoke");
        confirm();
        ASSERT_TRUE(waitUntil([&] { return !desktopGrant() && !panel->busy("remote-desktop"); }, kRoadMs))
            << toasts().join('\n').toStdString();
        EXPECT_FALSE(side.exists());
        EXPECT_FALSE(side.administrator());
        EXPECT_FALSE(memberDesktop(false).has_value());
    }

    QProcess xrdp;
    QProcess xvnc;
};

} // namespace

// Linux: the member's own Xvnc takes the sealed password; the privilege edit reaches the
// host's sudoers, which visudo accepts.
TEST_F(RemoteDesktopRoad, AManagedVncAccountFollowsTheCardOnTheHostAndInTheMembersApp)
{
    addDesktop("vnc", kVncPort);
    desktop_services::serveVncFor(xvnc, kUser);
    followTheCard("vnc", {
        .admits = [&](const QString &password) { return vncAdmits(password); },
        .exists = [] { return accountExists(kUser); },
        .administrator = [] {
            return QFile::exists("/etc/sudoers.d/tarvex-" + kUser)
                   && hostShell("visudo -c >/dev/null && echo sudoers-ok").contains("sudoers-ok");
        },
    });
}

TEST_F(RemoteDesktopRoad, AManagedRdpAccountIsMadeBehindTheRunningXrdpAndRevoked)
{
    ASSERT_TRUE(desktop_services::startXrdp(xrdp));
    addDesktop("rdp", kRdpPort);
    addThroughDialog("rdp", "none");
    QDialog *progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    for (const QString &row : steps)
        EXPECT_TRUE(row.endsWith("✓ OK")) << row.toStdString();
    closeProgress(progress);
    ASSERT_TRUE(desktopStatusBecomes("active")) << toasts().join('\n').toStdString();
    EXPECT_TRUE(accountExists(kUser));
    std::optional<RemoteDesktopHost> shared = memberDesktop();
    ASSERT_TRUE(shared);
    EXPECT_EQ(opened(*shared).value("username").toString(), kUser);

    // Verify probes the RDP port; with xrdp stopped it fails.
    pressDesktopCard("verify");
    closeProgress(finishedProgress());
    ASSERT_TRUE(desktopStatusBecomes("active")) << steps.join('\n').toStdString();
    xrdp.terminate();
    xrdp.waitForFinished();
    pressDesktopCard("verify");
    progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(team_ui::shows(progress, l10n().verificationSucceeded())) << steps.join('\n').toStdString();
    closeProgress(progress);
    EXPECT_TRUE(waitUntil([&] { return desktopGrant() && desktopGrant()->value("status").toString() != "active"; }, kRoadMs));

    pressDesktopCard("revoke");
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !desktopGrant() && !panel->busy("remote-desktop"); }, kRoadMs))
        << toasts().join('\n').toStdString();
    EXPECT_FALSE(accountExists(kUser));
    EXPECT_FALSE(memberDesktop(false).has_value());
}

namespace {

// A Windows or macOS desktop host played by fake_system.py: the test host's sshd hands the
// owner's logins to the emulator as their forced command, so the app's runs reach it on
// port 22 as they would a real host.
class EmulatedDesktopRoad : public RemoteDesktopRoad {
protected:
    void emulate(QJsonObject initial)
    {
        ASSERT_TRUE(emulator.isValid());
        ::chmod(emulator.path().toLocal8Bit().constData(), 0777);
        QFile::remove("/usr/local/bin/fake_system.py");
        ASSERT_TRUE(QFile::copy(TARVEX_FAKE_SYSTEM, "/usr/local/bin/fake_system.py"));
        ::chmod("/usr/local/bin/fake_system.py", 0755);
        initial.insert("owner", host.owner().name);
        initial.insert("passwords", QJsonArray{host.owner().password});
        initial.insert("log", QJsonArray{});
        initial.insert("fail", QJsonArray{});
        initial.insert("drop", QJsonArray{});
        for (const QString name : {"state.json", "state.json.lock"}) {
            QFile file(emulator.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name == "state.json" ? QJsonDocument(initial).toJson() : QByteArray());
            file.close();
            ::chmod(file.fileName().toLocal8Bit().constData(), 0666);
        }
        QFile config(host.path("sshd_config"));
        ASSERT_TRUE(config.open(QIODevice::Append));
        config.write(QStringLiteral("Match User %1\n  ForceCommand /usr/local/bin/fake_system.py %2\n")
                         .arg(host.owner().name, emulator.path())
                         .toUtf8());
        config.close();
        stopSshd();
        startSshd();
    }
    QJsonObject emulatorState() const
    {
        QFile file(emulator.filePath("state.json"));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject account() const { return emulatorState().value("users").toObject().value(kUser).toObject(); }
    bool emulated(const QString &name) const { return emulatorState().value("users").toObject().contains(name); }

    QTemporaryDir emulator;
};

} // namespace

// Windows: the account table of the emulator; Remote Desktop Services' port is xrdp's.
TEST_F(EmulatedDesktopRoad, AManagedWindowsRdpAccountFollowsTheCard)
{
    ASSERT_TRUE(desktop_services::startXrdp(xrdp));
    emulate({{"system", "windows"}, {"users", QJsonObject{}}});
    addDesktop("rdp", kRdpPort);
    followTheCard("rdp", {
        .admits = [&](const QString &password) {
            const QJsonObject user = account();
            return user.value("enabled").toBool() && !password.isEmpty() && user.value("password").toString() == password;
        },
        .exists = [&] { return emulated(kUser); },
        .administrator = [&] { return account().value("groups").toArray().contains("Administrators"); },
    });
    EXPECT_FALSE(emulatorState().value("log").toArray().contains("PASSWORD IN ARGV"));
}

// macOS: real bash and sudo with the emulator's directory tools, the tools the scripts call
// by full path in overlays of /usr/sbin and /usr/bin; Screen Sharing admits a user whom the
// directory authenticates and who is in its access group.
TEST_F(EmulatedDesktopRoad, AManagedMacVncAccountFollowsTheCard)
{
    emulate({{"system", "macos-host"},
             {"users", QJsonObject{}},
             {"groups", QJsonObject{{"admin", QJsonArray{host.owner().name}}, {"staff", QJsonArray{}},
                                    {"com.apple.access_screensharing", QJsonArray{}}}}});
    const QString tools = hostShell(
        "/usr/local/bin/fake_system.py " + emulator.path() + " install-macos-tools && d='" + host.path("mac") + "' && "
        "for top in /usr/sbin /usr/bin; do l=\"$d$(echo $top | tr / _)\"; mkdir -p \"$l/upper\" \"$l/work\" && "
        "mount -t overlay tarvex-mac -o \"lowerdir=$top,upperdir=$l/upper,workdir=$l/work\" $top || exit 1; done && "
        "ln -s /usr/local/bin/sysadminctl /usr/sbin/sysadminctl && ln -s /usr/local/bin/pwpolicy /usr/bin/pwpolicy && echo ready");
    ASSERT_TRUE(tools.contains("ready")) << tools.toStdString();
    FakeRfbServer screenSharing;
    screenSharing.admits = [](const QString &user, const QString &password) {
        QProcess signIn;
        signIn.start("/usr/local/bin/dscl", {"/Local/Default", "-authonly", user});
        signIn.write(password.toUtf8() + '\n');
        signIn.closeWriteChannel();
        signIn.waitForFinished();
        QProcess member;
        member.start("/usr/local/bin/dseditgroup", {"-o", "checkmember", "-m", user, "com.apple.access_screensharing"});
        member.waitForFinished();
        return signIn.exitCode() == 0 && member.exitCode() == 0;
    };
    addDesktop("vnc", screenSharing.port());
    const auto inGroup = [&](const QString &group) {
        return emulatorState().value("groups").toObject().value(group).toArray().contains(kUser);
    };
    followTheCard("vnc", {
        .admits = [&](const QString &password) {
            return runTask(vnc_handshake_check::run("127.0.0.1", screenSharing.port(), password, "auto", kUser, kRoadMs),
                           kRoadMs).ok;
        },
        .exists = [&] { return emulated(kUser) && accountExists(kUser); },
        .administrator = [&] { return inGroup("admin"); },
    });
    EXPECT_FALSE(emulatorState().value("log").toArray().contains("PASSWORD IN ARGV"));
}
