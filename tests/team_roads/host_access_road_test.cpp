// An owner shares the test host with a member as a managed account, through the member
// access page's dialogs; the member's own app uses it, and every later action of the card
// is seen on the host and in the member's app.
#include "l10n/localization_scope.h"
#include "team_road.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace {

class HostAccessRoad : public TeamRoad {
protected:
    // Add Access → SSH, a managed account with limited sudo for /usr/bin/id, package
    // managers blocked and logins only from 127.0.0.1; the passwordless confirmation taken.
    void addThroughDialog(const QString &allowedIp = QStringLiteral("127.0.0.1"))
    {
        const AppLocalizations &t = l10n();
        auto *add = panel->findChild<QPushButton *>("addAccess");
        ASSERT_NE(add, nullptr);
        for (QAction *entry : add->menu()->actions())
            if (entry->data() == "ssh")
                entry->trigger();
        QDialog *dialog = team_ui::waitForDialog("addHostAccessDialog");
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit *>("remoteUsername")->setText(kUser);
        auto *level = dialog->findChild<QComboBox *>("sudoLevel");
        level->setCurrentIndex(level->findData("limited_passwordless_sudo"));

        press(dialog, t.limitedSudoCommands());
        QDialog *sudo = team_ui::waitForDialog("limitedSudoDialog");
        ASSERT_NE(sudo, nullptr);
        sudo->findChild<QPlainTextEdit *>("sudoCommands")->setPlainText("/usr/bin/id");
        press(sudo, "save");
        ASSERT_TRUE(closes(sudo));

        press(dialog, t.permissions());
        QDialog *permissions = team_ui::waitForDialog("permissionsDialog");
        ASSERT_NE(permissions, nullptr);
        press(permissions, t.allowedIps());
        QDialog *ips = team_ui::waitForDialog("allowedIpsDialog");
        ASSERT_NE(ips, nullptr);
        ips->findChild<QPlainTextEdit *>("linesField")->setPlainText(allowedIp);
        press(ips, "save");
        ASSERT_TRUE(closes(ips));
        press(permissions, t.commandRestrictions());
        QDialog *restrictions = team_ui::waitForDialog("commandRestrictionsDialog");
        ASSERT_NE(restrictions, nullptr);
        restrictions->findChild<QCheckBox *>("enableCommandRestrictions")->setChecked(true);
        processEvents();
        press(restrictions, "Package Management");
        QDialog *group = team_ui::waitForDialog("restrictionGroupDialog");
        ASSERT_NE(group, nullptr);
        press(group, "blockAll");
        press(group, "save");
        ASSERT_TRUE(closes(group));
        press(restrictions, "save");
        ASSERT_TRUE(closes(restrictions));
        press(permissions, "savePermissions");
        ASSERT_TRUE(closes(permissions));

        press(dialog, "submitAccess");
        confirmPasswordless();
    }

    // Passwordless sudo is confirmed at each save that keeps it.
    static void confirmPasswordless()
    {
        QDialog *confirmation = team_ui::waitForDialog("passwordlessSudoConfirmation");
        ASSERT_NE(confirmation, nullptr);
        confirmation->findChild<QCheckBox *>("understood")->setChecked(true);
        press(confirmation, "confirm");
    }

    bool statusBecomes(const QString &status)
    {
        return waitUntil([&] { return grantStatus() == status && !panel->busy("hosts"); }, kRoadMs);
    }

    QJsonArray auditOf(qint64 grantId)
    {
        return runTask(owner->api().getList(QStringLiteral("/projects/host-access/%1/audit-logs").arg(grantId)));
    }
};

} // namespace

TEST_F(HostAccessRoad, TheMemberGainsAndLosesTheHostAtEachStepOfTheCard)
{
    addThroughDialog();
    QDialog *progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(team_ui::shows(progress, l10n().verificationSucceeded())) << steps.join('\n').toStdString();
    for (const char *step : {"create remote user", "install authorized key", "apply sudo policy", "verify remote policy",
                             "verify passwordless sudo"})
        EXPECT_TRUE(steps.contains(QStringLiteral("%1 ✓ OK").arg(step))) << step << "\n" << steps.join('\n').toStdString();
    for (const QString &row : steps)
        EXPECT_TRUE(row.endsWith("✓ OK")) << row.toStdString();
    closeProgress(progress);
    ASSERT_TRUE(statusBecomes("active"));
    const qint64 grantId = grant()->value("id").toInteger();
    EXPECT_TRUE(accountExists(kUser));
    EXPECT_TRUE(hostShell("cat /home/trvx_max/.ssh/authorized_keys").contains("from=\"127.0.0.1\""));

    // The member's app lists the host and logs in with the managed key.
    const std::optional<Host> shared = memberHost();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->teamHostAccessId, grantId);
    EXPECT_TRUE(shared->commandRestrictionsEnabled);
    {
        MemberTerminal terminal(*member, *shared);
        ASSERT_TRUE(terminal.waitFor("$")) << terminal.screen().toStdString();
        terminal.type("echo me-$(whoami)");
        ASSERT_TRUE(terminal.waitFor("me-trvx_max")) << terminal.screen().toStdString();

        // The app's gate stops a package manager before the host sees it, and tells the cloud.
        terminal.type("apt-get --version");
        EXPECT_TRUE(waitUntil([&] {
            const QJsonArray log = auditOf(grantId);
            return std::any_of(log.begin(), log.end(), [](const QJsonValue &entry) {
                return entry.toObject().value("event_type").toString().contains("blocked");
            });
        }, TeamApp::kPatienceMs)) << QJsonDocument(auditOf(grantId)).toJson().toStdString();
        team_ui::closeDialogs();
        EXPECT_FALSE(terminal.screen().contains("apt ")) << terminal.screen().toStdString();

        // The host's sudo allows the listed command without a password and nothing else.
        const int before = int(terminal.screen().size());
        terminal.type("sudo -n /usr/bin/id -un; sudo -n /usr/bin/whoami || echo refused-$?");
        ASSERT_TRUE(terminal.waitFor("refused-1", before)) << terminal.screen().toStdString();
        EXPECT_TRUE(terminal.screen().mid(before).contains("root")) << terminal.screen().toStdString();

        // Unshare: the host locks the account and ends the member's open terminal.
        pressCard("disable");
        confirm();
        ASSERT_TRUE(statusBecomes("disabled")) << toasts().join('\n').toStdString();
        EXPECT_TRUE(terminal.ended()) << terminal.screen().toStdString();
    }
    EXPECT_TRUE(memberListsNoTeamHost()) << "an unshared host leaves the member's list";
    EXPECT_FALSE(hostShell("cat /home/trvx_max/.ssh/authorized_keys").contains("ssh-ed25519"));

    // Share again: the key goes back and the member logs in again.
    pressCard("enable");
    confirm();
    ASSERT_TRUE(statusBecomes("active")) << toasts().join('\n').toStdString();
    ASSERT_TRUE(memberHost());
    EXPECT_TRUE(hostShell("cat /home/trvx_max/.ssh/authorized_keys").contains("from=\"127.0.0.1\""));

    // An edit of the role alone leaves the host as it was.
    const QString sudoersBefore = hostShell("cat /etc/sudoers.d/* | grep trvx_max");
    const QDateTime keysWritten = QFileInfo("/home/trvx_max/.ssh/authorized_keys").lastModified();
    pressCard("edit");
    QDialog *edit = team_ui::waitForDialog("editHostAccessDialog");
    ASSERT_NE(edit, nullptr);
    auto *role = edit->findChild<QComboBox *>("role");
    role->setCurrentIndex(role->findData("operator"));
    press(edit, "saveChanges");
    confirmPasswordless();
    ASSERT_TRUE(waitUntil([&] { return grant()->value("role").toString() == "operator" && !panel->busy("hosts"); }, kRoadMs));
    EXPECT_EQ(hostShell("cat /etc/sudoers.d/* | grep trvx_max"), sudoersBefore);
    EXPECT_EQ(QFileInfo("/home/trvx_max/.ssh/authorized_keys").lastModified(), keysWritten);

    // An edit of the sudo list reaches the host's sudoers, checked by visudo.
    pressCard("edit");
    edit = team_ui::waitForDialog("editHostAccessDialog");
    ASSERT_NE(edit, nullptr);
    press(edit, l10n().limitedSudoCommands());
    QDialog *sudo = team_ui::waitForDialog("limitedSudoDialog");
    ASSERT_NE(sudo, nullptr);
    sudo->findChild<QPlainTextEdit *>("sudoCommands")->setPlainText("/usr/bin/id\n/usr/bin/whoami");
    press(sudo, "save");
    ASSERT_TRUE(closes(sudo));
    press(edit, "saveChanges");
    confirmPasswordless();
    progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    closeProgress(progress);
    ASSERT_TRUE(waitUntil([&] { return grant()->value("sudo_commands").toArray().size() == 2 && !panel->busy("hosts"); },
                          kRoadMs));
    EXPECT_TRUE(hostShell("cat /etc/sudoers.d/* | grep trvx_max").contains("/usr/bin/whoami"));
    EXPECT_TRUE(hostShell("visudo -c >/dev/null && echo sudoers-ok").contains("sudoers-ok"));

    // Rotate: the old key stops opening the account, the member's app logs in with the new one.
    const QString keyBefore = hostShell("cat /home/trvx_max/.ssh/authorized_keys");
    pressCard("rotate");
    confirm();
    progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(team_ui::shows(progress, l10n().verificationSucceeded())) << steps.join('\n').toStdString();
    closeProgress(progress);
    ASSERT_TRUE(waitUntil([&] { return !panel->busy("hosts"); }, kRoadMs));
    EXPECT_NE(hostShell("cat /home/trvx_max/.ssh/authorized_keys"), keyBefore);
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<Host> now = memberHost();
        return now.has_value();
    }));
    {
        runTask(member->container->accountListsProvider().hosts().fetch());
        MemberTerminal terminal(*member, *memberHost());
        ASSERT_TRUE(terminal.waitFor("$")) << terminal.screen().toStdString();
        terminal.type("sudo -n /usr/bin/whoami");
        ASSERT_TRUE(terminal.waitFor("root")) << terminal.screen().toStdString();
    }

    // Verify from the card.
    pressCard("verify");
    progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(team_ui::shows(progress, l10n().verificationSucceeded())) << steps.join('\n').toStdString();
    closeProgress(progress);
    ASSERT_TRUE(statusBecomes("active"));

    // Revoke: the account goes with its sudo rule, and the member's list loses the host.
    pressCard("revoke");
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !grant() && !panel->busy("hosts"); }, kRoadMs)) << toasts().join('\n').toStdString();
    EXPECT_FALSE(accountExists(kUser));
    EXPECT_FALSE(hostShell("cat /etc/sudoers.d/* 2>/dev/null").contains("trvx_max"));
    EXPECT_TRUE(memberListsNoTeamHost());
}

// The cloud answering 500 on each route, sshd stopped and the vault locked: each failure says
// where it happened, host and cloud end up telling the same story, and only the owner's
// credentials get the saved-credential sentence.
TEST_F(HostAccessRoad, FailuresAlongTheRoadSayWhereTheyHappenedAndKeepHostAndCloudInStep)
{
    const QString savedCredential = l10n().savedCredentialFailed(l10n().host(), l10n().host());
    const QString grants = QStringLiteral("/projects/%1/members/%2/hosts").arg(project.id).arg(project.member.value("id").toInteger());
    const auto cloudStatus = [&] {
        const QJsonArray listed = runTask(owner->api().getList(grants));
        return listed.isEmpty() ? QString() : listed.at(0).toObject().value("status").toString();
    };
    const auto failRoute = [&](const QString &method, const QString &path, int times) {
        cloud.admin("/fail-route", {{"method", method}, {"path", "/api" + path}, {"times", times}});
    };
    const auto toastStarting = [&](const QString &start) {
        return waitUntil([&] {
            const QStringList shown = toasts();
            return std::any_of(shown.cbegin(), shown.cend(), [&](const QString &text) { return text.startsWith(start); });
        }, TeamApp::kPatienceMs);
    };
    const auto idle = [&] { return waitUntil([&] { return !panel->busy("hosts"); }, kRoadMs); };

    // The cloud does not record the grant: the account made for it is taken back.
    failRoute("POST", grants, 1);
    addThroughDialog();
    QDialog *progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(team_ui::shows(progress, l10n().verificationSucceeded()));
    EXPECT_TRUE(steps.contains("record access ✕ Failed")) << steps.join('\n').toStdString();
    closeProgress(progress);
    EXPECT_FALSE(accountExists(kUser));
    EXPECT_EQ(cloudStatus(), QString());
    EXPECT_FALSE(toasts().contains(savedCredential));

    addThroughDialog();
    closeProgress(finishedProgress());
    ASSERT_TRUE(statusBecomes("active"));
    const qint64 grantId = grant()->value("id").toInteger();
    const QString access = QStringLiteral("/projects/host-access/%1").arg(grantId);

    // The host passes the check and the cloud refuses it twice: nothing says it failed.
    failRoute("POST", access + "/verify", 2);
    pressCard("verify");
    closeProgress(finishedProgress());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(toastStarting(l10n().verifiedOnHostCloudNot(QString()).section(':', 0, 0))) << toasts().join('\n').toStdString();
    EXPECT_EQ(cloudStatus(), "active");
    EXPECT_EQ(grantStatus(), "active");
    for (const QJsonValue &entry : auditOf(grantId))
        EXPECT_NE(entry.toObject().value("event_type").toString(), "access_verify") << "no failed verification was recorded";

    // Unshare: the host locks the account, the cloud refuses twice; the toast names both sides,
    // and unsharing again brings the cloud along.
    failRoute("POST", access + "/disable", 2);
    pressCard("disable");
    confirm();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(toastStarting(l10n().unsharedOnHostCloudNot(QString()).section(':', 0, 0))) << toasts().join('\n').toStdString();
    EXPECT_FALSE(hostShell("cat /home/trvx_max/.ssh/authorized_keys").contains("ssh-ed25519"));
    EXPECT_EQ(cloudStatus(), "active");
    pressCard("disable");
    confirm();
    ASSERT_TRUE(statusBecomes("disabled"));

    // Share again: one refusal is taken by the second write.
    failRoute("POST", access + "/enable", 1);
    pressCard("enable");
    confirm();
    ASSERT_TRUE(statusBecomes("active")) << toasts().join('\n').toStdString();
    EXPECT_TRUE(hostShell("cat /home/trvx_max/.ssh/authorized_keys").contains("ssh-ed25519"));

    // sshd stopped: the host's own failure, never the saved-credential sentence.
    for (QWidget *toast : AppToast::entries())
        delete toast;
    stopSshd();
    pressCard("verify");
    progress = finishedProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(team_ui::shows(progress, l10n().verificationSucceeded()));
    closeProgress(progress);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }));
    EXPECT_FALSE(toasts().contains(savedCredential)) << toasts().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return cloudStatus() == "verification_failed"; }));
    startSshd();

    // The owner's vault locked: the saved credentials cannot be opened, the host keeps its key.
    const QString keys = hostShell("cat /home/trvx_max/.ssh/authorized_keys");
    owner->container->vaultProvider().lock();
    pressCard("rotate");
    confirm();
    closeProgress(finishedProgress());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(waitUntil([&] { return toasts().contains(savedCredential); })) << toasts().join('\n').toStdString();
    EXPECT_EQ(hostShell("cat /home/trvx_max/.ssh/authorized_keys"), keys);
}
