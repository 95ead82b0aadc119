/*
 * Runs the database grant actions verify, changeStatus, revoke, edit and add against a fake page,
 * a fake cloud and a fake database backend. The work on the database server goes through the
 * backend, and its outcome is then recorded by a cloud request, so a failure can leave the two
 * sides apart. The tests inject failures on either side and compare backend.calls, the requests
 * the cloud received, and the toasts, dialogs and reloads of the page. Actions that open a dialog
 * are started and then answered step by step; the others are run to their end in one call.
 */
#include "fake_database_backend.h"
#include "fake_grant_page.h"
#include "features/database_grants/add_database_access_dialog.h"
#include "features/database_grants/database_grant_actions.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/database_grants/database_permission_checklist.h"
#include "features/database_grants/edit_database_access_dialog.h"
#include "features/projects/access_progress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Expected both when the server refuses the saved login and when the vault is locked, since these
// cases share one wording.
const QString kSavedDatabaseError = "Saved Database authentication failed. Edit and successfully test the "
                                    "Database connection before trying again.";

// Kept apart from the test fixture so that a table test can build a new one for each case, with no
// requests, calls or counters left from the case before. The cloud handler captures this, so a rig
// must stay where it was built and not be copied.
struct DatabaseGrantRig {
    DatabaseGrantRig()
    {
        page.cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QByteArray route = request.method + " " + request.target;
            // The count says how often a route still fails. With 2, the first two requests get a
            // 500 and the third goes through. Asking contains first keeps the lookup from adding
            // an entry for each route that is requested.
            if (failing.contains(route) && failing[route]-- > 0)
                return {500, R"({"message":"cloud is down"})"};
            // Each GET that is not set to fail gets the same list, whatever its route; the other
            // methods get an empty object.
            if (request.method == "GET")
                return {200, reloadList};
            return {200, "{}"};
        };
    }


    // Looks the controller up among the children of the page. It is null until an action has
    // created one, so call this only after the action has run.
    AccessProgressController *progress() const { return page.findChild<AccessProgressController *>(); }
    // Flattens each step to its label and outcome, so that order, wording and result are compared
    // in one go.
    QStringList progressSteps() const
    {
        QStringList steps;
        for (const AccessStep &step : progress()->steps())
            steps.append(step.label + (step.ok ? " ok" : " failed"));
        return steps;
    }

    FakeGrantPage page;
    FakeDatabaseBackend backend;
    // The key is the method, a blank and the full target with its /api prefix, for example "DELETE
    // /api/projects/database-access/7".
    QHash<QByteArray, int> failing;
    QByteArray reloadList = "[]";
    // The ids come back in the expectations: 7 in the request paths, 5 and the user name in the
    // recorded backend calls. Only allow_read is set, so the other permissions have to be filled
    // in by the code under test.
    const QJsonObject grant{{"id", 7},
                            {"status", "active"},
                            {"database_profile_id", "5"},
                            {"database_label", "orders"},
                            {"database_username", "trvx_t1_u9"},
                            {"role", "analyst"},
                            {"permissions", QJsonObject{{"allow_read", true}}}};
};

// Gives the tests with a single scenario one ready rig. Those that loop over a table build their
// own in each round and leave this one alone.
struct DatabaseGrantActionsTest : ::testing::Test, DatabaseGrantRig {};

} // namespace

// The server check and the post both succeed and only the list request afterwards fails. That must
// not turn the outcome into a failed verification.
TEST_F(DatabaseGrantActionsTest, VerifyRecordsTheOutcomeOnceEvenWhenTheReloadFails)
{
    // Stands for a credential the backend renewed while it verified; it has to be sent to the
    // cloud in the same post as the success.
    backend.credentialUpdate = QJsonObject{{"encrypted_blob", "b"}, {"owner_nonce", "n"}};
    failing["GET /api/projects/1/members/2/databases"] = 1;
    ASSERT_TRUE(page.run(database_grant_actions::verify(page, page.cloudApi, backend, grant)));

    const auto posts = page.requests("POST", "/projects/database-access/7/verify");
    ASSERT_EQ(posts.size(), 1) << "a failing reload is never re-posted as a failed verification";
    const QJsonObject body = FakeGrantPage::body(posts.first());
    EXPECT_TRUE(body.value("success").toBool());
    // The body carries two steps while the progress shows three, because the third is the saving
    // of this very request and cannot be reported inside it.
    EXPECT_EQ(body.value("provisioning_steps").toArray().size(), 2);
    EXPECT_EQ(body.value("encrypted_blob").toString(), "b") << "the upgraded credential travels with the success";
    EXPECT_EQ(backend.calls, QStringList{"verify 5 trvx_t1_u9 member-key"});
    ASSERT_TRUE(progress()->finished());
    EXPECT_TRUE(progress()->succeeded());
    EXPECT_EQ(progressSteps(),
              (QStringList{"authenticate database administrator ok", "verify managed database account ok",
                           "save database verification result ok"}));
    EXPECT_TRUE(page.toastShows("Verified; the list could not be refreshed: cloud is down"));
    // The toast about the failed reload takes the place of the plain success message, so the user
    // does not see both.
    EXPECT_FALSE(FakeGrantPage::toasts().contains("Database access verified."));
    // The page is marked busy once for this grant and action and then released by an empty mark,
    // even though the reload failed.
    EXPECT_EQ(page.busyMarks, (QStringList{"databases:7:verify", QString()}));
}

// Whatever goes wrong, the same cause must arrive in three places: the error of the last post, the
// progress and a toast.
TEST_F(DatabaseGrantActionsTest, VerifyFailuresReachTheCloudTheProgressAndAToast)
{
    const struct {
        const char *name;
        // Changes the rig of the case before the action starts, so each case states only what
        // differs from a working set-up.
        std::function<void(DatabaseGrantRig &)> arrange;
        QStringList steps;
        const char *error;
    } cases[] = {
        {"service fails",
         [](DatabaseGrantRig &t) { t.backend.failure = "Managed database account was not found."; },
         {"authenticate database administrator ok", "verify managed database account ok",
          "verify database access failed"},
         "Managed database account was not found."},
        {"success post fails",
         [](DatabaseGrantRig &t) { t.failing["POST /api/projects/database-access/7/verify"] = 1; },
         {"authenticate database administrator ok", "verify managed database account ok",
          "save database verification result failed"},
         "cloud is down"},
        {"owner profile gone",
         [](DatabaseGrantRig &t) { t.backend.profileList.clear(); },
         {},
         "The owner database profile is unavailable."},
    };
    for (const auto &c : cases) {
        DatabaseGrantRig t;
        c.arrange(t);
        ASSERT_TRUE(t.page.run(database_grant_actions::verify(t.page, t.page.cloudApi, t.backend, t.grant)));
        // When the success post itself fails, a second post follows that reports the failure. The
        // failing count is 1, so that second one gets through, and this is why the last post is
        // examined.
        const auto posts = t.page.requests("POST", "/projects/database-access/7/verify");
        ASSERT_FALSE(posts.isEmpty()) << c.name;
        const QJsonObject body = FakeGrantPage::body(posts.last());
        // The default is true, so a body without the field fails the check as well.
        EXPECT_FALSE(body.value("success").toBool(true)) << c.name;
        EXPECT_EQ(body.value("error").toString(), c.error) << c.name;
        EXPECT_EQ(t.progressSteps(), c.steps) << c.name;
        // Finished and succeeded are separate states: after a failure the progress must have ended
        // and not be left running.
        EXPECT_TRUE(t.progress()->finished() && !t.progress()->succeeded()) << c.name;
        EXPECT_TRUE(t.page.toastShows(c.error)) << c.name;
        EXPECT_EQ(t.page.reloads, 1) << c.name;
    }
}

TEST_F(DatabaseGrantActionsTest, UnshareWordsEachFailureByItsCause)
{
    const struct {
        const char *name;
        // An empty value lets the backend work normally; a text makes its server step fail with
        // that message.
        std::optional<QString> serverFailure;
        bool ownerMissing;
        QString toast;
    } cases[] = {
        {"login refused", QString("FATAL: password authentication failed for user \"owner\""), false,
         kSavedDatabaseError},
        {"vault locked", QString("Vault is locked."), false, kSavedDatabaseError},
        {"server gone", QString("could not connect to server: Connection refused"), false,
         "could not connect to server: Connection refused"},
        {"owner profile deleted", std::nullopt, true, "The owner database profile is unavailable."},
    };
    for (const auto &c : cases) {
        DatabaseGrantRig t;
        t.backend.failure = c.serverFailure;
        // With no profiles left the action has no administrator login to use and must stop with a
        // message of its own.
        if (c.ownerMissing)
            t.backend.profileList.clear();
        // Started and not run to the end, because the action waits for a confirmation that the
        // next statement gives.
        t.page.start(database_grant_actions::changeStatus(t.page, t.page.cloudApi, t.backend, t.grant, "disable"));
        ASSERT_TRUE(t.page.answerConfirm(true)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return *t.page.finished; })) << c.name;
        EXPECT_TRUE(t.page.toastShows(c.toast)) << c.name;
        EXPECT_TRUE(t.page.requests("POST", "/projects/database-access/7/disable").isEmpty())
            << c.name << ": nothing is recorded when the server step failed";
    }
}

// Here the server step works and the cloud refuses to record it. Only the recording may be
// repeated, because the account is already disabled on the server.
TEST_F(DatabaseGrantActionsTest, ServerAheadOfCloudIsRetriedThenSaidAndOfferedAgain)
{
    // Three failures use up the two automatic tries and the one after the first yes, so the
    // question has to come a second time before the request is accepted.
    failing["POST /api/projects/database-access/7/disable"] = 3;
    page.start(database_grant_actions::changeStatus(page, page.cloudApi, backend, grant, "disable"));
    QString question;
    ASSERT_TRUE(page.answerConfirm(true, &question));
    EXPECT_TRUE(question.startsWith("Unshare orders?"));
    // Two tries, then the owner is told the server holds the new state.
    QString apart;
    ASSERT_TRUE(page.answerConfirm(true, &apart));
    // Counted right after the yes, while only the two automatic tries have been sent. Waiting for
    // anything before this check would let the third one in.
    EXPECT_EQ(page.requests("POST", "/projects/database-access/7/disable").size(), 2);
    EXPECT_TRUE(apart.contains("The managed account was disabled on the server."));
    EXPECT_TRUE(apart.contains("cloud is down"));
    // The third try fails too; the fourth, after a second yes, is recorded.
    ASSERT_TRUE(page.answerConfirm(true));
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    EXPECT_EQ(page.requests("POST", "/projects/database-access/7/disable").size(), 4);
    EXPECT_EQ(backend.calls, QStringList{"disable 5 trvx_t1_u9"}) << "the server step runs once";
    // The list is reloaded once, after the recording has finally succeeded, and not after each
    // failed try.
    EXPECT_EQ(page.reloads, 1);
}

// Two runs share one rig. In the first the server refuses to drop the account, so the cloud must
// not be asked to delete the grant. In the second the account is dropped but the cloud fails, and
// the question must name the account that is gone.
TEST_F(DatabaseGrantActionsTest, RevokeKeepsTheGrantWhenTheServerRefusesAndNamesTheDeletedAccountOtherwise)
{
    backend.failure = "ERROR: role \"trvx_t1_u9\" cannot be dropped because some "
                      "objects depend on it";
    page.start(database_grant_actions::revoke(page, page.cloudApi, backend, grant));
    QString question;
    ASSERT_TRUE(page.answerConfirm(true, &question));
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    // The question names the account that will be deleted, so the owner sees it before agreeing.
    EXPECT_TRUE(question.contains("`trvx_t1_u9`"));
    EXPECT_TRUE(page.requests("DELETE", "/projects/database-access/7").isEmpty());
    EXPECT_TRUE(page.toastShows("ERROR: role \"trvx_t1_u9\" cannot be dropped "
                                "because some objects depend on it"));

    // Clears the failure for the second run; without this the server would refuse again and the
    // cloud request would not be reached.
    backend.failure.reset();
    // Two failures cover both automatic tries, which is what brings up the second question.
    failing["DELETE /api/projects/database-access/7"] = 2;
    page.start(database_grant_actions::revoke(page, page.cloudApi, backend, grant));
    ASSERT_TRUE(page.answerConfirm(true));
    QString apart;
    // Answers no to the offer to try again, which ends the action without recording the deletion.
    ASSERT_TRUE(page.answerConfirm(false, &apart));
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    EXPECT_TRUE(apart.contains("The managed account trvx_t1_u9 was deleted on "
                               "the server; the grant still points at it."));
    // The counter spans both runs, so the refusal by the server did not reload the page either.
    EXPECT_EQ(page.reloads, 0) << "declined: the page stays as it was";
}

TEST_F(DatabaseGrantActionsTest, EditRunsTheServerFirstAndPutsTheDialogsChoice)
{
    page.start(database_grant_actions::edit(page, page.cloudApi, backend, grant));
    EditDatabaseAccessDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page.findChild<EditDatabaseAccessDialog *>()) && dialog->isVisible(); }));
    // Only import is clicked. The checklist turns write on along with it, which is checked further
    // down in the body that is sent.
    dialog->checklist()->box("allow_import")->click();
    dialog->findChild<QPushButton *>("saveAccess")->click();
    ASSERT_TRUE(waitUntil([&] { return *page.finished; }));
    EXPECT_EQ(backend.calls, QStringList{"update 5 trvx_t1_u9"});
    const auto puts = page.requests("PUT", "/projects/database-access/7");
    ASSERT_EQ(puts.size(), 1);
    const QJsonObject body = FakeGrantPage::body(puts.first());
    EXPECT_EQ(body.value("role").toString(), "analyst");
    // The grant held one permission, yet the full set of 14 is sent, so those that are off are
    // stated too and not merely left out.
    EXPECT_EQ(body.value("permissions").toObject().size(), 14);
    EXPECT_TRUE(body.value("permissions").toObject().value("allow_write").toBool()) << "import turned write on";
    // Server and cloud must receive the same permissions, or the grant would describe rights the
    // account does not have.
    EXPECT_EQ(backend.updated, body.value("permissions").toObject());
    EXPECT_TRUE(page.toastShows("Database access updated."));
}

// A profile counts only if its engine has managed users, it is the owner's own and the member has
// no grant for it yet. When none is left the action ends with a toast and no dialog.
TEST_F(DatabaseGrantActionsTest, AddOffersOnlyTheOwnersServerDatabasesNotYetGranted)
{
    const struct {
        const char *name;
        // In the case "all granted" the profile id is the text "5" while the grant holds the
        // number 5. The two must be treated as equal, or the database would be offered a second
        // time.
        QList<DatabaseProfile> profiles;
        QList<QJsonObject> grants;
        const char *toast;
    } cases[] = {
        {"only sqlite",
         {FakeDatabaseBackend::profile("1", DatabaseEngine::sqlite)},
         {},
         "Add a server database before sharing access. SQLite does not support "
         "managed users."},
        {"only shared with the owner",
         {FakeDatabaseBackend::profile("1", DatabaseEngine::mysql, true)},
         {},
         "Add a server database before sharing access. SQLite does not support "
         "managed users."},
        {"all granted",
         {FakeDatabaseBackend::profile("5", DatabaseEngine::postgresql)},
         {{{"database_profile_id", 5}}},
         "All available databases are already shared with this member. Use the "
         "existing access cards to edit or "
         "re-enable access."},
    };
    for (const auto &c : cases) {
        DatabaseGrantRig t;
        t.backend.profileList = c.profiles;
        t.page.lists.insert("databases", c.grants);
        ASSERT_TRUE(t.page.run(database_grant_actions::add(t.page, t.backend)));
        EXPECT_TRUE(t.page.toastShows(c.toast)) << c.name;
        EXPECT_FALSE(t.page.findChild<AddDatabaseAccessDialog *>()) << c.name;
    }
    // The list at hand has only a profile that was shared with the owner, so the action must load
    // the profiles before it decides. The loaded one is the owner's own and becomes the single
    // entry in the dialog.
    DatabaseGrantRig t;
    t.backend.profileList = {FakeDatabaseBackend::profile("1", DatabaseEngine::mysql, true)};
    t.backend.loadedProfiles = {FakeDatabaseBackend::profile("3", DatabaseEngine::mysql)};
    t.page.start(database_grant_actions::add(t.page, t.backend));
    AddDatabaseAccessDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = t.page.findChild<AddDatabaseAccessDialog *>()) != nullptr; }));
    EXPECT_EQ(t.backend.calls, QStringList{"load"}) << "no profile of the owner's own: the list is loaded first";
    EXPECT_EQ(dialog->profileBox()->count(), 1);
    // Closes the dialog without a choice, so that the waiting action can end before the rig is
    // destroyed.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return *t.page.finished; }));
}

// Tells three outcomes apart: an access that exists although the list is stale, one that failed
// before the server was reached, and one the server refused.
TEST_F(DatabaseGrantActionsTest, AddSaysACreatedGrantExistsWhenOnlyTheReloadFailed)
{
    const struct {
        const char *name;
        std::optional<QString> failure;
        int failingReloads;
        QJsonObject member;
        QString toast;
        // The number of backend calls expected. It is 0 for the member without a user id, because
        // that record is refused before anything is created on the server.
        int provisions;
    } cases[] = {
        {"created, reload fails",
         std::nullopt,
         1,
         {{"id", 2}, {"user_id", 9}},
         "The access was created, but the list could not be refreshed: cloud is "
         "down",
         1},
        {"created", std::nullopt, 0, {{"id", 2}, {"user_id", 9}}, "Database access is ready for this member.", 1},
        {"member without user id",
         std::nullopt,
         0,
         {{"id", 2}},
         "Database access provisioning failed: The member record is incomplete.",
         0},
        {"server refuses",
         QString("must be superuser to create roles: permission denied"),
         0,
         {{"id", 2}, {"user_id", 9}},
         database_grant_texts::missingRightsMessage(),
         1},
    };
    for (const auto &c : cases) {
        DatabaseGrantRig t;
        t.backend.failure = c.failure;
        t.page.memberRecord = c.member;
        // A count of 0 leaves the route working, so the same assignment serves the cases with and
        // without a failing reload.
        t.failing["GET /api/projects/1/members/2/databases"] = c.failingReloads;
        t.page.start(database_grant_actions::add(t.page, t.backend));
        AddDatabaseAccessDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = t.page.findChild<AddDatabaseAccessDialog *>()) != nullptr; }))
            << c.name;
        // Setting the index in code does not emit activated, which Qt sends only for a choice made
        // by the user. The signal is therefore emitted by hand, so that code listening for such a
        // choice runs.
        dialog->roleBox()->setCurrentIndex(dialog->roleBox()->findData("developer"));
        emit dialog->roleBox()->activated(dialog->roleBox()->currentIndex());
        dialog->findChild<QPushButton *>("provisionAccess")->click();
        ASSERT_TRUE(waitUntil([&] { return *t.page.finished; })) << c.name;
        EXPECT_TRUE(t.page.toastShows(c.toast)) << c.name;
        // A failed reload after the creation must not read as failed provisioning, or the owner
        // might create the access again.
        EXPECT_FALSE(FakeGrantPage::toasts().contains("Database access provisioning failed: cloud is down")) << c.name;
        EXPECT_EQ(t.backend.calls.size(), c.provisions) << c.name;
        if (c.provisions) {
            // The call shows where the values come from: 2 and 9 are id and user_id of the member
            // record, 5 is the profile, and developer is the role picked in the dialog.
            EXPECT_EQ(t.backend.calls.first(), "provision 2 9 5 developer 1") << c.name;
            EXPECT_EQ(t.backend.provisioned.size(), 14) << c.name;
        }
    }
}
