// An owner grants a member a managed remote desktop account on the test host through the
// member access page; the member's own app lists the desktop and opens its sealed
// credentials, which the host's VNC server takes, at each step of the card. Stand-ins for
// what a service manager does: /usr/local/bin/systemctl answers "is-active xrdp" from the
// running xrdp, and an Xvnc runs as the account on its password file once that exists.
#include "desktop_services.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "features/remote_desktop/vnc_handshake_check.h"
#include "l10n/localization_scope.h"
#include "team_road.h"

#include <QFile>

namespace {

using desktop_services::kRdpPort;
using desktop_services::kVncPort;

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

    QProcess xrdp;
    QProcess xvnc;
};

} // namespace

TEST_F(RemoteDesktopRoad, AManagedVncAccountFollowsTheCardOnTheHostAndInTheMembersApp)
{
    addDesktop("vnc", kVncPort);
    desktop_services::serveVncFor(xvnc, kUser);
    addThroughDialog("vnc", "none");
    QDialog *progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    for (const QString &row : steps)
        EXPECT_TRUE(row.endsWith("✓ OK")) << row.toStdString();
    EXPECT_FALSE(steps.isEmpty());
    closeProgress(progress);
    ASSERT_TRUE(desktopStatusBecomes("active")) << toasts().join('\n').toStdString();
    EXPECT_TRUE(accountExists(kUser));
    EXPECT_FALSE(QFile::exists("/etc/sudoers.d/tarvex-" + kUser));

    // The member's app lists the desktop; its sealed password opens the member's VNC session.
    std::optional<RemoteDesktopHost> shared = memberDesktop();
    ASSERT_TRUE(shared);
    const QJsonObject credentials = opened(*shared);
    EXPECT_EQ(credentials.value("username").toString(), kUser);
    const QString password = credentials.value("password").toString();
    ASSERT_FALSE(password.isEmpty());
    EXPECT_TRUE(vncAdmits(password));

    pressDesktopCard("verify");
    progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(team_ui::shows(progress, l10n().verificationSucceeded())) << steps.join('\n').toStdString();
    closeProgress(progress);
    ASSERT_TRUE(desktopStatusBecomes("active"));

    // Unshare: the member's list loses the desktop and the host refuses the account.
    pressDesktopCard("disable");
    confirm();
    ASSERT_TRUE(desktopStatusBecomes("disabled")) << toasts().join('\n').toStdString();
    EXPECT_FALSE(memberDesktop(false).has_value());
    EXPECT_FALSE(vncAdmits(password));

    pressDesktopCard("enable");
    confirm();
    ASSERT_TRUE(desktopStatusBecomes("active")) << toasts().join('\n').toStdString();
    shared = memberDesktop();
    ASSERT_TRUE(shared);
    EXPECT_TRUE(vncAdmits(opened(*shared).value("password").toString()));

    // The privilege edit reaches the host's sudoers, which visudo accepts.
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
    EXPECT_TRUE(QFile::exists("/etc/sudoers.d/tarvex-" + kUser));
    EXPECT_TRUE(hostShell("visudo -c >/dev/null && echo sudoers-ok").contains("sudoers-ok"));

    // Revoke: the account goes, and with it the member's desktop.
    pressDesktopCard("revoke");
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !desktopGrant() && !panel->busy("remote-desktop"); }, kRoadMs))
        << toasts().join('\n').toStdString();
    EXPECT_FALSE(accountExists(kUser));
    EXPECT_FALSE(QFile::exists("/etc/sudoers.d/tarvex-" + kUser));
    EXPECT_FALSE(memberDesktop(false).has_value());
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
