/*
 * Drives the remote desktop grant actions, their dialogs, the grant card and the audit list
 * against a fake page, a scripted cloud and the fake host backend. A test arranges failures,
 * starts an action, answers its questions or dialogs, waits for the finished flag, and then
 * compares the host call log, the cloud requests and the toasts. The recurring theme is order: the
 * host step comes first, and the cloud record changes only according to its outcome. Actions that
 * need input are started and answered while suspended; those that need none are simply run to the
 * end.
 */
#include "fake_grant_page.h"
#include "fake_remote_backend.h"
#include "features/projects/access_progress.h"
#include "features/remote_desktop_grants/add_remote_desktop_access_dialog.h"
#include "features/remote_desktop_grants/edit_remote_desktop_access_dialog.h"
#include "features/remote_desktop_grants/remote_desktop_audit_dialog.h"
#include "features/remote_desktop_grants/remote_desktop_grant_actions.h"
#include "features/remote_desktop_grants/remote_desktop_grant_card.h"
#include "l10n/localization_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kSavedVncError =
    "Saved VNC authentication failed. Edit and successfully test the VNC connection before trying again.";

// Holds everything one action touches. Table tests build a new rig for each case, so requests,
// toasts, reload counts and pending failures start from zero every time.
struct RemoteGrantRig {
    RemoteGrantRig()
    {
        page.reloadKind = "remote-desktop";
        // The handler captures this, so a rig has to stay at the address where it was constructed.
        page.cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QByteArray route = request.method + " " + request.target;
            // The number is how many more times the route fails. With 1, the first request reads
            // 1, gets a 500 and leaves 0; the second reads 0 and succeeds. The contains check
            // keeps unlisted routes from being inserted by the lookup.
            if (failing.contains(route) && failing[route]-- > 0)
                return {500, R"({"message":"cloud is down"})"};
            // Reads answer with an empty list and writes with an empty object, so a reload
            // succeeds without bringing any grants.
            return {200, request.method == "GET" ? QByteArray("[]") : QByteArray("{}")};
        };
    }
    AccessProgressController *progress() const { return page.findChild<AccessProgressController *>(); }
    template <typename Dialog>
    Dialog *dialog() const
    {
        Dialog *found = nullptr;
        // The action suspends before its dialog appears, so the search is repeated until the child
        // both exists and is visible. The pointer stays null if no such child turned up, which is
        // why callers assert on it.
        waitUntil([&] { return (found = page.findChild<Dialog *>()) && found->isVisible(); });
        return found;
    }

    FakeGrantPage page;
    FakeRemoteBackend backend;
    // Keys are the method, a space and the full target including /api, unlike the paths given to
    // page.requests, which leave that prefix out.
    QHash<QByteArray, int> failing;
    // Host id 3 matches the backend's default host. There is no managed_account key, and the
    // actions then treat the account as managed; tests for existing accounts insert false.
    QJsonObject grant{{"id", 11},
                      {"status", "active"},
                      {"protocol", "vnc"},
                      {"remote_desktop_host_id", 3},
                      {"host_label", "Design PC"},
                      {"remote_username", "trvx_ann"},
                      {"server_privilege", "none"}};
};

// Inheriting the rig lets test bodies use page, backend and grant directly. GoogleTest constructs
// a new fixture for each test, so no state carries over.
struct RemoteDesktopGrantActionsTest : ::testing::Test, RemoteGrantRig {};

} // namespace

TEST_F(RemoteDesktopGrantActionsTest, VerifyRecordsSuccessOnceAndSaysAFailedReload)
{
    // Only the list reload fails, after the verification has already been recorded.
    failing["GET /api/projects/1/members/2/remote-desktop"] = 1;
    ASSERT_TRUE(page.run(remote_desktop_grant_actions::verify(page, page.cloudApi, backend, grant)));
    const auto posts = page.requests("POST", "/projects/remote-desktop-access/11/verify");
    // The failed reload must not cause the success to be posted a second time.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(FakeGrantPage::body(posts.first()).value("success").toBool());
    // This is the one step the fake backend prepends to its otherwise empty result.
    EXPECT_EQ(FakeGrantPage::body(posts.first()).value("provisioning_steps").toArray().size(), 1);
    EXPECT_EQ(backend.calls, (QStringList{"fetch", "password 3", "verify trvx_ann none admin-secret"}));
    EXPECT_TRUE(progress()->finished() && progress()->succeeded());
    EXPECT_TRUE(page.toastShows("Verified; the list could not be refreshed: cloud is down"));
    // The plain success toast has to be replaced by the combined message, not shown beside it.
    EXPECT_FALSE(FakeGrantPage::toasts().contains("VNC access verified."));
}

TEST_F(RemoteDesktopGrantActionsTest, VerifyFailuresAreRecordedShownAndReloaded)
{
    // The first two cases stop at the host lookup: a host shared with the owner counts as
    // unavailable, just like a deleted one. The other two reach the host and differ in whether it
    // supplies an error text. All of them must end in the same record, progress state, toast and
    // reload.
    const struct {
        const char *name;
        std::function<void(RemoteGrantRig &)> arrange;
        const char *error;
    } cases[] = {
        {"owner host deleted", [](RemoteGrantRig &r) { r.backend.hostList.clear(); },
         "The owner RDP/VNC host is unavailable."},
        {"host shared with the owner",
         [](RemoteGrantRig &r) { r.backend.hostList = {FakeRemoteBackend::host(3, "vnc", true)}; },
         "The owner RDP/VNC host is unavailable."},
        {"host says failed",
         [](RemoteGrantRig &r) {
             // The three values are the status, the steps and the error text.
             r.backend.result = {"verification_failed", {}, QString("VNC port closed")};
         },
         "VNC port closed"},
        {"failed without words",
         [](RemoteGrantRig &r) {
             r.backend.result = {"verification_failed", {}, std::nullopt};
         },
         "Verification failed."},
    };
    for (const auto &c : cases) {
        RemoteGrantRig r;
        c.arrange(r);
        ASSERT_TRUE(r.page.run(remote_desktop_grant_actions::verify(r.page, r.page.cloudApi, r.backend, r.grant))) << c.name;
        const auto posts = r.page.requests("POST", "/projects/remote-desktop-access/11/verify");
        ASSERT_EQ(posts.size(), 1) << c.name;
        // The whole body is compared, so an extra field would fail the test. The fake host does
        // return a step in the last two cases, and a failed verification is posted without it.
        EXPECT_EQ(FakeGrantPage::body(posts.first()), (QJsonObject{{"success", false}, {"error", c.error}})) << c.name;
        EXPECT_TRUE(r.progress()->finished() && !r.progress()->succeeded()) << c.name;
        EXPECT_EQ(r.progress()->message().value_or(""), c.error) << c.name;
        EXPECT_TRUE(r.page.toastShows(c.error)) << c.name;
        EXPECT_EQ(r.page.reloads, 1) << c.name;
    }
}

TEST_F(RemoteDesktopGrantActionsTest, UnshareShowsTheSavedCredentialTextOnlyForSignInFailures)
{
    const struct {
        const char *name;
        QJsonObject grant;
        std::function<void(RemoteGrantRig &)> arrange;
        QString toast;
        // Zero means that the host step failed and the cloud was never asked to change the grant.
        int posts;
    } cases[] = {
        {"host refuses the login",
         {},
         [](RemoteGrantRig &r) {
             // This text is swapped for the advice to edit the saved connection, as is a locked
             // vault. An unreachable host keeps its own words, because new credentials would not
             // help there.
             r.backend.result = {"verification_failed", {}, QString("Authentication failed")};
         },
         kSavedVncError,
         0},
        {"vault locked",
         {},
         [](RemoteGrantRig &r) { r.backend.passwordFailure = "Vault is locked."; },
         kSavedVncError,
         0},
        {"host unreachable",
         {},
         [](RemoteGrantRig &r) {
             r.backend.result = {"verification_failed", {}, QString("Could not connect to 10.0.0.3:22.")};
         },
         "Could not connect to 10.0.0.3:22.",
         0},
        {"owner host gone",
         {},
         [](RemoteGrantRig &r) { r.backend.hostList.clear(); },
         "The owner RDP/VNC host is unavailable.",
         0},
        {"existing account, cloud fails",
         {{"managed_account", false}},
         [](RemoteGrantRig &r) { r.failing["POST /api/projects/remote-desktop-access/11/disable"] = 1; },
         "cloud is down",
         1},
    };
    for (const auto &c : cases) {
        RemoteGrantRig r;
        // Lays the case's fields over the default grant; an empty object leaves it a managed VNC
        // grant. With managed_account false the host step is skipped, and one failed POST is
        // reported at once, without the retry that managed accounts get.
        for (auto it = c.grant.begin(); it != c.grant.end(); ++it)
            r.grant.insert(it.key(), it.value());
        c.arrange(r);
        r.page.start(remote_desktop_grant_actions::changeStatus(r.page, r.page.cloudApi, r.backend, r.grant, "disable"));
        // The action is suspended on its question here, so it has to be answered before waiting
        // for the finished flag.
        ASSERT_TRUE(r.page.answerConfirm(true)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return *r.page.finished; })) << c.name;
        EXPECT_TRUE(r.page.toastShows(c.toast)) << c.name;
        EXPECT_EQ(r.page.requests("POST", "/projects/remote-desktop-access/11/disable").size(), c.posts) << c.name;
    }
}

// A host step that fails without words of its own says so in the user's language.
TEST_F(RemoteDesktopGrantActionsTest, HostStepsWithoutWordsFailInTheUsersLanguage)
{
    LocalizationScope german;
    // Set before any rig exists, so every message produced in the loop is looked up in German.
    german.setLocale(QLocale(QLocale::German));
    const struct {
        const char *name;
        std::function<QCoro::Task<>(RemoteGrantRig &)> action;
        // Verify asks nothing, while unshare and revoke wait for a confirmation; without the
        // answer they would not finish.
        bool confirm;
        QString toast;
    } cases[] = {
        {"verify",
         [](RemoteGrantRig &r) {
             return remote_desktop_grant_actions::verify(r.page, r.page.cloudApi, r.backend, r.grant);
         },
         false, "Überprüfung fehlgeschlagen."},
        {"unshare",
         [](RemoteGrantRig &r) {
             return remote_desktop_grant_actions::changeStatus(r.page, r.page.cloudApi, r.backend, r.grant,
                                                               "disable");
         },
         true, "Die Aktualisierung des entfernten Kontos ist fehlgeschlagen."},
        {"revoke",
         [](RemoteGrantRig &r) {
             return remote_desktop_grant_actions::revoke(r.page, r.page.cloudApi, r.backend, r.grant);
         },
         true, "Das Aufräumen des entfernten Kontos ist fehlgeschlagen."},
    };
    for (const auto &c : cases) {
        RemoteGrantRig r;
        // A failure status with no error text forces each action onto its own fallback sentence.
        r.backend.result = {"verification_failed", {}, std::nullopt};
        r.page.start(c.action(r));
        if (c.confirm) {
            ASSERT_TRUE(r.page.answerConfirm(true)) << c.name;
        }
        ASSERT_TRUE(waitUntil([&] { return *r.page.finished; })) << c.name;
        EXPECT_TRUE(r.page.toastShows(c.toast)) << c.name;
    }
}

TEST_F(RemoteDesktopGrantActionsTest, ShareAgainRecordsTheHostsStepsAndRetriesTheCloudOnce)
{
    grant.insert("status", "disabled");
    // One failure means the first POST gets a 500 and the second succeeds, which makes the two
    // posts expected below.
    failing["POST /api/projects/remote-desktop-access/11/enable"] = 1;
    page.start(remote_desktop_grant_actions::changeStatus(page, page.cloudApi, backend, grant, "enable"));
    QString question;
    ASSERT_TRUE(page.answerConfirm(true, &question));
    EXPECT_TRUE(question.startsWith("Share Design PC again?"));
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    const auto posts = page.requests("POST", "/projects/remote-desktop-access/11/enable");
    ASSERT_EQ(posts.size(), 2) << "one quiet retry";
    // The retry must carry the host's step as well, since it is the request that gets recorded.
    EXPECT_EQ(FakeGrantPage::body(posts.last()).value("provisioning_steps").toArray().size(), 1);
    EXPECT_EQ(backend.calls.last(), "enable trvx_ann none admin-secret");
    EXPECT_EQ(page.reloads, 1);
    // The grant is marked busy with its kind, id and action, and the empty string afterwards
    // clears the mark.
    EXPECT_EQ(page.busyMarks, (QStringList{"remote-desktop:11:enable", QString()}));
}

TEST_F(RemoteDesktopGrantActionsTest, RevokeDeletesTheGrantOnlyAfterTheHostRemovedTheAccount)
{
    // The host refuses to remove the account, so the grant has to survive; deleting it would leave
    // an account on the server that no grant points at.
    backend.result = {"verification_failed", {}, QString("userdel: user trvx_ann is currently used by process 4")};
    page.start(remote_desktop_grant_actions::revoke(page, page.cloudApi, backend, grant));
    ASSERT_TRUE(page.answerConfirm(true));
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    EXPECT_TRUE(page.requests("DELETE", "/projects/remote-desktop-access/11").isEmpty());
    EXPECT_TRUE(page.toastShows("userdel: user trvx_ann is currently used by process 4"));

    // An empty status makes the fake host answer revoked, so this second attempt gets past the
    // host step.
    backend.result = {};
    // Two failures use up the first DELETE and its quiet retry. The action then asks a second
    // question, and confirming it sends the third DELETE, which succeeds.
    failing["DELETE /api/projects/remote-desktop-access/11"] = 2;
    page.start(remote_desktop_grant_actions::revoke(page, page.cloudApi, backend, grant));
    ASSERT_TRUE(page.answerConfirm(true));
    QString apart;
    ASSERT_TRUE(page.answerConfirm(true, &apart));
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    EXPECT_TRUE(
        apart.contains("The managed account trvx_ann was deleted on the server; the grant still points at it."));
    // All three belong to the second attempt, as the first one sent none.
    EXPECT_EQ(page.requests("DELETE", "/projects/remote-desktop-access/11").size(), 3);
    EXPECT_TRUE(page.toastShows("VNC access revoked."));

    // A separate rig gives an empty call log, so the check below can prove that the host was not
    // even looked up.
    RemoteGrantRig existing;
    existing.grant.insert("managed_account", false);
    existing.page.start(
        remote_desktop_grant_actions::revoke(existing.page, existing.page.cloudApi, existing.backend, existing.grant));
    ASSERT_TRUE(existing.page.answerConfirm(true));
    ASSERT_TRUE(waitUntil([&] { return *existing.page.finished; }));
    EXPECT_TRUE(existing.backend.calls.isEmpty()) << "an existing account is not touched on the host";
    EXPECT_TRUE(existing.page.toastShows("VNC access revoked."));
}

TEST_F(RemoteDesktopGrantActionsTest, EditUpdatesTheHostThenPutsTheChoice)
{
    page.start(remote_desktop_grant_actions::edit(page, page.cloudApi, backend, grant));
    // The local variable hides the member function of the same name within its own initializer, so
    // this-> is required.
    auto *dialog = this->dialog<EditRemoteDesktopAccessDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->privilegeBox()->count(), 3) << "VNC offers limited sudo";
    // Entries are picked by their stored value, which does not depend on position or on the
    // translated label.
    dialog->privilegeBox()->setCurrentIndex(dialog->privilegeBox()->findData("limited_passwordless_sudo"));
    dialog->roleBox()->setCurrentIndex(dialog->roleBox()->findData("operator"));
    dialog->findChild<QPushButton *>("saveAccess")->click();
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    // The host receives the newly chosen privilege, not the none still held in the grant.
    EXPECT_EQ(backend.calls.last(), "update trvx_ann limited_passwordless_sudo admin-secret");
    const auto puts = page.requests("PUT", "/projects/remote-desktop-access/11");
    ASSERT_EQ(puts.size(), 1);
    const QJsonObject body = FakeGrantPage::body(puts.first());
    EXPECT_EQ(body.value("role").toString(), "operator");
    EXPECT_EQ(body.value("server_privilege").toString(), "limited_passwordless_sudo");
    EXPECT_TRUE(page.toastShows("VNC access updated."));

    RemoteGrantRig failed;
    failed.backend.result = {"verification_failed", {}, std::nullopt};
    failed.page.start(remote_desktop_grant_actions::edit(failed.page, failed.page.cloudApi, failed.backend, failed.grant));
    // Saving without a change still runs the host update, whose failure then keeps the PUT from
    // being sent.
    failed.dialog<EditRemoteDesktopAccessDialog>()->findChild<QPushButton *>("saveAccess")->click();
    ASSERT_TRUE(waitUntil([&] { return *failed.page.finished; }));
    EXPECT_TRUE(failed.page.requests("PUT", "/projects/remote-desktop-access/11").isEmpty())
        << "the cloud keeps the old policy";
    EXPECT_TRUE(failed.page.toastShows("Policy update failed."));

    RemoteGrantRig gone;
    // The dialog opens even without an owner host; the lookup fails only after saving.
    gone.backend.hostList.clear();
    gone.page.start(remote_desktop_grant_actions::edit(gone.page, gone.page.cloudApi, gone.backend, gone.grant));
    gone.dialog<EditRemoteDesktopAccessDialog>()->findChild<QPushButton *>("saveAccess")->click();
    ASSERT_TRUE(waitUntil([&] { return *gone.page.finished; }));
    EXPECT_TRUE(gone.page.busyMarks.isEmpty()) << "no owner host: nothing is marked busy";
    EXPECT_TRUE(gone.page.toastShows("The owner RDP/VNC host is unavailable."));
}

TEST_F(RemoteDesktopGrantActionsTest, AddOffersTheOwnersFreeHostsOfTheProtocol)
{
    // A host is dropped for having the wrong protocol or for being shared with the owner, and both
    // lead to the advice to add one. In the last case host 3 qualifies but the member already
    // holds a grant for it, so the message differs.
    const struct {
        const char *protocol;
        QList<RemoteDesktopHost> hosts;
        const char *toast;
    } cases[] = {
        {"rdp", {FakeRemoteBackend::host(3, "vnc")}, "Add and test an RDP host before sharing access."},
        {"vnc", {FakeRemoteBackend::host(3, "vnc", true)}, "Add and test an VNC host before sharing access."},
        {"vnc", {FakeRemoteBackend::host(3, "vnc")}, "All available VNC hosts are already assigned to this member."},
    };
    for (const auto &c : cases) {
        RemoteGrantRig r;
        r.backend.hostList = c.hosts;
        r.page.lists.insert("remote-desktop", {r.grant});
        // No dialog opens when there is nothing to offer, so the action can run to its end without
        // input.
        ASSERT_TRUE(r.page.run(remote_desktop_grant_actions::add(r.page, r.backend, c.protocol)));
        EXPECT_TRUE(r.page.toastShows(c.toast)) << c.toast;
    }
}

TEST_F(RemoteDesktopGrantActionsTest, AddManagedSaysACreatedGrantExistsWhenOnlyTheReloadFailed)
{
    const struct {
        const char *name;
        RemoteDesktopProvisionResult result;
        // Counts failed list reloads. A created grant still counts as a success when only the
        // reload fails, so that the user is not led to create it twice.
        int failingReloads;
        QString toast;
        bool progressOk;
    } cases[] = {
        {"created, reload fails",
         {},
         1,
         "The access was created, but the list could not be refreshed: cloud is down",
         true},
        {"host refuses the login",
         {"provisioning_failed", {}, QString("Authentication failed")},
         0,
         kSavedVncError,
         false},
        {"service not running",
         {"provisioning_failed", {}, QString("VNC service did not answer on port 5901")},
         0,
         "VNC service did not answer on port 5901",
         false},
    };
    for (const auto &c : cases) {
        RemoteGrantRig r;
        r.backend.result = c.result;
        // The suggested name drops the domain, lowers the case, turns the dot and the plus into
        // underscores and adds the prefix: Ann.Lee+ops becomes trvx_ann_lee_ops.
        r.page.memberRecord.insert("user_email", "Ann.Lee+ops@example.com");
        r.failing["GET /api/projects/1/members/2/remote-desktop"] = c.failingReloads;
        r.page.start(remote_desktop_grant_actions::add(r.page, r.backend, "vnc"));
        auto *dialog = r.dialog<AddRemoteDesktopAccessDialog>();
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_EQ(dialog->usernameEdit()->text(), "trvx_ann_lee_ops") << c.name;
        dialog->mainButton()->click();
        ASSERT_TRUE(waitUntil([&] { return *r.page.finished; })) << c.name;
        // Entries 0 and 1 are the host fetch and the password lookup. Using value() yields an
        // empty string if the log is shorter, so the expectation fails instead of reading out of
        // range.
        EXPECT_EQ(r.backend.calls.value(2), "provision 3 trvx_ann_lee_ops developer none admin-secret") << c.name;
        EXPECT_TRUE(r.page.toastShows(c.toast)) << c.name;
        ASSERT_TRUE(r.progress()) << c.name;
        EXPECT_EQ(r.progress()->succeeded(), c.progressOk) << c.name;
    }
}

TEST_F(RemoteDesktopGrantActionsTest, AddExistingWarnsAndSharesWithoutTheHost)
{
    page.start(remote_desktop_grant_actions::add(page, backend, "vnc"));
    auto *dialog = this->dialog<AddRemoteDesktopAccessDialog>();
    ASSERT_TRUE(dialog);
    auto *warning = dialog->findChild<QLabel *>("sharesOwnerPassword");
    // isHidden reports the label's own hidden state, whereas isVisible would also depend on its
    // parents.
    EXPECT_TRUE(warning->isHidden()) << "the managed account is offered first";
    dialog->usernameEdit()->setText("root");
    dialog->mainButton()->click();
    EXPECT_TRUE(dialog->isVisible()) << "a refused user name keeps the dialog open";
    // Unticking the managed account shows the warning and changes the button. The name root,
    // refused a moment ago, no longer blocks the dialog because no account is to be created.
    dialog->managedBox()->click();
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(dialog->mainButton()->text(), "Share Access");
    dialog->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    // Neither a password lookup nor a provision call appears: sharing an existing account needs no
    // sign-in to the host.
    EXPECT_EQ(backend.calls, (QStringList{"fetch", "share 3", "fetch"}));
    EXPECT_TRUE(page.toastShows("Existing VNC account shared with this member."));
}

TEST(RemoteDesktopGrantCard, ButtonsAndTilesFollowTheGrant)
{
    // With no managed_account key the card shows a managed account, and with no remote_username
    // its tile stays empty.
    const QJsonObject grant{
        {"id", 4},
        {"protocol", "rdp"},
        {"server_privilege", "passwordless_sudo"},
        {"permissions", QJsonObject{{"allow_clipboard", false}, {"allow_drive_redirection", true}}}};
    const AccessCard card = remoteDesktopGrantCard(grant, std::nullopt);
    QStringList tiles;
    for (const AccessCardTile &tile : card.tiles)
        tiles.append(tile.caption + "=" + tile.value + (tile.appSide ? " (app)" : ""));
    // Only the denied clipboard is named; the allowed drive redirection is not listed. For RDP,
    // passwordless_sudo is worded as local administrator.
    EXPECT_EQ(tiles, (QStringList{"Remote account=", "Server privilege=Local administrator",
                                  "Permissions=No clipboard (app)", "Protocol=RDP", "Last verified=Not verified"}));
    EXPECT_EQ(card.badge->text, "Managed Account");
    EXPECT_EQ(card.statusTitle, "Access is ready");
    QStringList labels;
    for (const AccessCardButton &button : card.buttons)
        labels.append(button.label);
    EXPECT_EQ(labels, (QStringList{"Verify", "Edit", "Audit", "Unshare", "Revoke"}));

    // Naming a running action disables every button of the card, not just its own, and changes the
    // wording of the one that was pressed.
    const AccessCard busy = remoteDesktopGrantCard(grant, QString("revoke"));
    for (const AccessCardButton &button : busy.buttons)
        EXPECT_FALSE(button.enabled);
    EXPECT_EQ(busy.buttons.last().label, "Revoking…");
    EXPECT_EQ(busy.busyWord.value_or(""), "Revoking");

    const AccessCard existing =
        remoteDesktopGrantCard({{"id", 5}, {"managed_account", false}, {"protocol", "vnc"}}, {});
    EXPECT_EQ(existing.badge->text, "Existing Account");
    EXPECT_EQ(existing.tiles.size(), 3) << "no privilege or policy of an existing account";
}

TEST(RemoteDesktopAuditDialog, ListsTheEntriesOnceWithTheirFallbacks)
{
    FakeGrantPage page;
    page.cloud.handler = [](const HttpResponder::Request &) -> HttpResponder::Answer {
        // The second entry lacks a message, name and time, so the event type and the email stand
        // in and the text ends after the dot. The bare string is not an object and is skipped,
        // leaving two entries.
        return {200, R"([{"status":"success","message":"Provisioned","actor_name":"Owner","created_at":"t1"},
                         {"event_type":"verify","actor_email":"o@x.io"}, "skip"])"};
    };
    auto *dialog = new RemoteDesktopAuditDialog(11, {{"host_label", "Design PC"}}, {page.cloudApi, page}, &page);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    ASSERT_EQ(dialog->entries().size(), 2);
    const QSet<QString> texts = shownTexts(dialog);
    for (const char *text : {"Provisioned", "Owner · t1", "verify", "o@x.io · ", " Audit Log"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_EQ(dialog->findChildren<QLabel *>("auditSuccess").size(), 1);
    // The entry without a status is shown as a failure; only an explicit success earns the other
    // mark.
    EXPECT_EQ(dialog->findChildren<QLabel *>("auditFailure").size(), 1);
    EXPECT_EQ(page.cloud.requests.size(), 1);
}

TEST(RemoteDesktopGrantDialogsByKeyboard, EnterAcceptsAndEscapeCancels)
{
    QWidget parent;
    parent.show();
    // Factories are needed because each key press closes its dialog: two dialogs times two keys
    // make four instances.
    const std::function<QDialog *()> makers[] = {
        [&] {
            return new AddRemoteDesktopAccessDialog(
                "rdp", {FakeRemoteBackend::host(3, "rdp")}, "trvx_ann", [](const QString &) {}, &parent);
        },
        [&] {
            return new EditRemoteDesktopAccessDialog({{"protocol", "rdp"}, {"host_label", "Design PC"}}, &parent);
        },
    };
    for (const auto &make : makers) {
        for (const bool enter : {true, false}) {
            QDialog *dialog = make();
            dialog->show();
            // Keys go to the focused field, as they would for a user, or to the dialog itself when
            // nothing has focus.
            QWidget *field = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QTest::keyClick(field, enter ? Qt::Key_Return : Qt::Key_Escape);
            // Through a QDialog pointer, result() is the accept code; the add dialog has its own
            // result() that returns the chosen values.
            EXPECT_EQ(dialog->result(), enter ? QDialog::Accepted : QDialog::Rejected)
                << dialog->objectName().toStdString();
            // A QDialog starts out with the Rejected code, so for Escape it is this check that
            // proves the key closed it.
            EXPECT_FALSE(dialog->isVisible());
            delete dialog;
        }
    }
}

TEST(RemoteDesktopGrantDialogs, ANewGrantStartsFromTheProtocolsPolicy)
{
    QWidget parent;
    for (const char *protocol : {"rdp", "vnc"}) {
        // Each dialog is destroyed at the end of its pass, before the parent, and so removes
        // itself from the parent's children.
        AddRemoteDesktopAccessDialog dialog(
            protocol, {FakeRemoteBackend::host(3, protocol)}, "trvx_ann", [](const QString &) {}, &parent);
        const QJsonObject permissions = dialog.result().permissions;
        const bool rdp = QLatin1String(protocol) == "rdp";
        // Both protocols carry the same number of entries; what differs is their values, with
        // audio and multiple monitors on for RDP and off for VNC.
        EXPECT_EQ(permissions.size(), 29);
        EXPECT_TRUE(permissions.value("allow_clipboard").toBool());
        EXPECT_EQ(permissions.value("allow_audio").toBool(), rdp);
        EXPECT_EQ(permissions.value("allow_multiple_monitors").toBool(), rdp);
        EXPECT_EQ(dialog.privilegeBox()->count(), rdp ? 2 : 3);
    }
}
