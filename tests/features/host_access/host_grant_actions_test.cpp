/*
 * Runs HostGrantActions against a local HTTP responder for the cloud and lambdas for the work on
 * the host, and checks what is posted and what the page is told when one side succeeds and the
 * other fails. A test sets the lambdas in `calls` and the refusals in `failing`, schedules a
 * button press if a question will come up, and then runs one action to its end. The responder logs
 * requests and bodies, and FakePage logs toasts, reports and busy states; the checks read those
 * logs. Ids tie the data together: grant 7, host 42, project 4, member 9.
 */
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/task_scope.h"
#include "features/host_access/host_access_card.h"
#include "features/host_access/host_grant_actions.h"
#include "features/projects/grant_failures.h"
#include "core/failure_kind.h"
#include "http_responder.h"
#include "inventory/hosts_notifier.h"
#include "settings/settings_notifier.h"
#include "ssh/ssh_error.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "settings/navigation.h"
#include "storage/storage_service.h"
#include "test_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Its id is the host_id of managedGrant. The responder gives this record both for the single host
// and as the one entry of the host list.
const QJsonObject kHostRecord{{"id", 42}, {"label", "web"}, {"hostname", "10.0.0.5"}, {"port", 22},
                              {"username", "owner"}, {"auth_type", "password"}};

// Keeps the operation name and drops the rest of a report.
struct RecordingSink : ErrorSink {
    void report(const std::exception &, const QString &, const QString &operation, const QVariantMap &) override
    {
        operations.append(operation);
    }
    QStringList operations;
};

// The member access page as the actions see it: grants held here, toasts and reports
// recorded, a reload that reads the cloud's "hosts" list (or fails on demand).
struct FakePage : MemberAccessPage {
    FakePage(ApiService &api, QWidget &window) : _api(api), _window(window) {}

    QWidget *dialogParent() override { return &_window; }
    // Project 4 and member 9 below are the ids in the path that reload() asks for, so they have to
    // change together with it and with the responder's routes.
    QJsonObject project() const override { return {{"id", 4}}; }
    QJsonObject member() const override
    {
        return {{"id", 9}, {"user_id", 21}, {"user_public_key", "member-key"}, {"user_email", "ana@example.com"}};
    }
    bool dark() const override { return false; }
    std::function<bool()> openCheck() const override
    {
        // The guard is copied into the returned function, which therefore turns false once this
        // scope is cancelled, however late it is called.
        const TaskScope::Guard guard = scope.guard();
        return [guard] { return !guard.cancelled(); };
    }
    QList<QJsonObject> grants(const QString &list) const override { return lists.value(list); }
    // Matches by id and does nothing if the id is not held. A test that wants to see a status
    // change, or prove there was none, must put the grant into `lists` first.
    void replaceGrant(const QString &list, const QJsonObject &grant) override
    {
        for (QJsonObject &held : lists[list])
            if (held.value("id") == grant.value("id"))
                held = grant;
    }
    std::optional<Busy> busy(const QString &) const override { return current; }
    void setBusy(const QString &, std::optional<Busy> next) override
    {
        // Only starts are logged; an empty `next` clears the state and leaves no entry. Two
        // entries in busyActions thus mean two runs.
        current = next;
        if (next)
            busyActions.append(next->action);
    }
    // One set for all lists, handed out by reference so that the actions add and remove ids in
    // place.
    QSet<qint64> &locallyFailed(const QString &) override { return failed; }
    void refreshCards() override {}
    QCoro::Task<> reload() override
    {
        // Counted before the request, so a reload that fails counts as well.
        ++reloads;
        // If this throws, the insert below is not reached and the page keeps its old grants. The
        // path is written without the "/api" that the responder sees in front of it.
        const QJsonArray list = co_await _api.getList("/projects/4/members/9/hosts");
        QList<QJsonObject> hosts;
        for (const QJsonValue &value : list)
            hosts.append(value.toObject());
        lists.insert(kHostGrantList, hosts);
    }
    TaskScope &tasks() override { return scope; }
    void toastError(const QString &text) override { errors.append(text); }
    void toastSuccess(const QString &text) override { successes.append(text); }
    void captureError(const std::exception &, const QString &operation, QVariantMap) override
    {
        reported.append(operation);
    }

    ApiService &_api;
    QWidget &_window;
    QHash<QString, QList<QJsonObject>> lists;
    std::optional<Busy> current;
    QStringList busyActions;
    QSet<qint64> failed;
    int reloads = 0;
    QStringList errors;
    QStringList successes;
    QStringList reported;
    TaskScope scope;
};

// Presses the button of the next modal dialog that opens ("confirmButton" of a question,
// or the named one).
void pressInNextDialog(const QString &button = QStringLiteral("confirmButton"))
{
    // Has to be called before the action is run, since the test body is then busy waiting. Each
    // call presses one button and no more, so an action run twice needs two calls.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            // A visible dialog without this button is passed over and the timer goes on, so the
            // press waits for the right dialog.
            if (auto *press = dialog->findChild<QAbstractButton *>(button)) {
                press->click();
                // Deleted later and not at once, because this code runs inside the timer's own
                // signal.
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(20);
}

struct HostGrantActionsTest : ::testing::Test {
    HostGrantActionsTest()
    {
        // The request is logged before a refusal is considered, so count() includes the tries that
        // were refused. Refusals come before the routes and can thus hit any request.
        cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QString target = QString::fromLatin1(request.target);
            requests.append(QString::fromLatin1(request.method) + ' ' + target);
            bodies.append(QJsonDocument::fromJson(request.body).object());
            // Keys are the start of "METHOD path", values the refusals still to give: with 2 the
            // first two matching requests get a 500, going 2, 1, 0, and the third is answered
            // normally.
            for (auto it = failing.cbegin(); it != failing.cend(); ++it)
                if ((QString::fromLatin1(request.method) + ' ' + target).startsWith(it.key()) && it.value() > 0) {
                    // Changes the map during the loop over it, which is why the return follows
                    // directly and `it` is not used again.
                    --failing[it.key()];
                    return {500, R"({"error": "database unavailable"})"};
                }
            if (target.startsWith("/api/hosts/42"))
                return {200, QJsonDocument(kHostRecord).toJson()};
            if (target.endsWith("/members/9/hosts"))
                return {200, QJsonDocument(cloudGrants).toJson()};
            if (target == "/api/hosts")
                return {200, QJsonDocument(QJsonArray{kHostRecord}).toJson()};
            // Whatever has no route succeeds, so posts and deletes are accepted unless `failing`
            // says otherwise.
            return {200, "{}"};
        };
        // The one host call with a default here; a test supplies the others that its action
        // reaches.
        calls.savedPasswordForHost = [](QJsonObject) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("owner-password");
        };
        window.show();
    }
    // Cancels while all members still exist, so that work left over sees its guard as cancelled
    // before the page and the services go.
    ~HostGrantActionsTest() override { page.scope.cancel(); }

    HostGrantActions actions()
    {
        return HostGrantActions({api, hosts, settings, sink, calls});
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &request : requests)
            n += request.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Gives the body of the first match, or an empty object if there was none. Index i pairs the
    // two lists, so a test that clears one of them must not use this afterwards without clearing
    // the other.
    QJsonObject bodyOf(const QString &prefix) const
    {
        for (int i = 0; i < int(requests.size()); ++i)
            if (requests.at(i).startsWith(prefix))
                return bodies.at(i);
        return {};
    }

    // Members are built from top to bottom and several take references to earlier ones: `api`
    // needs the responder's address, `settings` needs four of those above it, `page` needs `api`
    // and `window`. Keep this order.
    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    HostsNotifier hosts{api};
    RecordingSink sink;
    MemoryPreferenceStore preferences;
    MemorySecureStore secure;
    StorageService storage{preferences, secure};
    HostTerminalLayoutNotifier layout{QStringLiteral("tabs")};
    SettingsNotifier settings{api, storage, layout, sink};
    HostAccountCalls calls;
    QWidget window;
    FakePage page{api, window};
    QStringList requests;
    QList<QJsonObject> bodies;
    QMap<QString, int> failing;
    QJsonArray cloudGrants;
    // Has no "managed_account" field and is still treated as managed; the test for shared access
    // sets the field to false.
    const QJsonObject managedGrant{{"id", 7}, {"host_id", 42}, {"host_label", "web"}, {"hostname", "10.0.0.5"},
                                   {"remote_username", "trvx_ana"}, {"status", "active"}, {"public_key", "ssh-ed25519 AAAA"}};
};

RemoteHostLifecycleResult resultWith(const QString &status)
{
    RemoteHostLifecycleResult result;
    result.status = status;
    result.steps = {{"check", "true", 0, {}, {}, true}};
    return result;
}

} // namespace

// Host and cloud both accept the check and just the reload afterwards fails. That must not be
// taken for a failed verification: one post with success, no mark on the grant, and a toast that
// names the refresh.
TEST_F(HostGrantActionsTest, AReloadFailingAfterASuccessfulVerificationIsShownNotPostedAsAFailure)
{
    calls.verifyAccess = [](RemoteHostLifecycleRequest, HostAccountCalls::OnStep onStep)
        -> QCoro::Task<RemoteHostLifecycleResult> {
        onStep({"check", "true", 0, {}, {}, true});
        co_return resultWith("active");
    };
    // The method is part of the key, so this refuses the one GET of the list and leaves the verify
    // post alone.
    failing.insert("GET /api/projects/4/members/9/hosts", 1);
    HostGrantActions a = actions();
    runTask(a.verify(page, managedGrant));
    EXPECT_EQ(count("POST /api/projects/host-access/7/verify"), 1);
    EXPECT_EQ(bodyOf("POST /api/projects/host-access/7/verify").value("success"), QJsonValue(true));
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_TRUE(page.errors.first().startsWith("Verified; the list could not be refreshed")) << page.errors.first().toStdString();
    EXPECT_FALSE(page.failed.contains(7));
    EXPECT_FALSE(page.current.has_value());
}

TEST_F(HostGrantActionsTest, AVerificationTheHostPassedIsNeverPostedAsFailedWhenTheCloudRefusesIt)
{
    calls.verifyAccess = [](RemoteHostLifecycleRequest, HostAccountCalls::OnStep) -> QCoro::Task<RemoteHostLifecycleResult> {
        co_return resultWith("active");
    };
    // Two, because a write is tried twice: with 1 the second try would get through and there would
    // be no toast.
    failing.insert("POST /api/projects/host-access/7/verify", 2);
    page.lists.insert(kHostGrantList, {managedGrant});
    HostGrantActions a = actions();
    runTask(a.verify(page, managedGrant));
    EXPECT_EQ(count("POST /api/projects/host-access/7/verify"), 2) << "the success is written a second time, never as a failure";
    EXPECT_EQ(bodyOf("POST /api/projects/host-access/7/verify").value("success"), QJsonValue(true));
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_TRUE(page.errors.first().startsWith("The host passed the check, but the cloud did not record it"))
        << page.errors.first().toStdString();
    EXPECT_FALSE(page.failed.contains(7));
    // Shows that replaceGrant was not used to set a failed status; the grant was put into the page
    // above so that such a change would be seen here.
    EXPECT_EQ(page.lists.value(kHostGrantList).first().value("status"), managedGrant.value("status"));
}

TEST_F(HostGrantActionsTest, ARaisedVerificationMarksTheGrantAndPostsTheFailure)
{
    calls.verifyAccess = [](RemoteHostLifecycleRequest, HostAccountCalls::OnStep) -> QCoro::Task<RemoteHostLifecycleResult> {
        throw SshError(SshError::Kind::AuthenticationFailed, "Authentication failed.");
        // Never reached, but the co_return makes this lambda a coroutine. Without it the error
        // would be thrown by the call itself and not come out of the awaited task.
        co_return {};
    };
    page.lists.insert(kHostGrantList, {managedGrant});
    HostGrantActions a = actions();
    runTask(a.verify(page, managedGrant));
    EXPECT_TRUE(page.failed.contains(7));
    EXPECT_EQ(page.lists.value(kHostGrantList).first().value("status"), "verification_failed");
    // Compared with QJsonValue(false) and not read as a bool: if nothing had been posted, the
    // value would be undefined, which is not equal to false.
    EXPECT_EQ(bodyOf("POST /api/projects/host-access/7/verify").value("success"), QJsonValue(false));
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_TRUE(page.errors.first().startsWith("Saved Host authentication failed.")) << page.errors.first().toStdString();
    EXPECT_EQ(page.reported, QStringList{"projects.verifyManagedAccess"});
    // The card shows it as needing repair while the record still says active.
    EXPECT_EQ(host_access_card::card(managedGrant, std::nullopt, page.failed).status, "Verify failed");
}

// First sorts five errors directly, then runs a disable whose read of the host is refused by the
// cloud, to see that such a failure does not get the credential toast either.
TEST_F(HostGrantActionsTest, OnlyCredentialFailuresGetTheSavedCredentialToast)
{
    const struct {
        const char *what;
        std::function<void()> fail;
        bool credential;
    } cases[] = {
        // As the SSH client throws it: with the kind of its refusal.
        {"ssh login", [] { throw SshError(SshError::Kind::AuthenticationFailed, FailureKind::SshAuthenticationRefused, "denied"); }, true},
        {"no saved authentication", [] { throw StateError("Saved host authentication is missing."); }, true},
        {"network", [] { throw NetworkError("Connection refused"); }, false},
        {"host down", [] { throw SshError(SshError::Kind::Network, "No route to host"); }, false},
        {"state", [] { throw StateError("Host access update failed."); }, false},
    };
    for (const auto &c : cases) {
        try {
            c.fail();
        } catch (const std::exception &error) {
            // Caught by reference, so the real type is still there to be examined. The two
            // StateError cases differ only in their text, which means the wording decides between
            // them.
            EXPECT_EQ(grant_failures::isCredentialFailure(error), c.credential) << c.what;
        }
    }
    // A cloud failure on the host read shows the cloud's own words.
    failing.insert("GET /api/hosts/42", 1);
    calls.disableAccess = [](RemoteHostLifecycleRequest) -> QCoro::Task<RemoteHostLifecycleResult> {
        co_return resultWith("disabled");
    };
    pressInNextDialog();
    HostGrantActions a = actions();
    runTask(a.changeStatus(page, managedGrant, "disable"));
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_FALSE(page.errors.first().startsWith("Saved Host")) << page.errors.first().toStdString();
    // The read of the host comes first, so its failure stops the action before the cloud is told
    // that anything was disabled.
    EXPECT_EQ(count("POST /api/projects/host-access/7/disable"), 0);
}

TEST_F(HostGrantActionsTest, HostAheadOfTheCloudIsRetriedOnceThenSaysWhichSideHoldsWhat)
{
    calls.disableAccess = [](RemoteHostLifecycleRequest) -> QCoro::Task<RemoteHostLifecycleResult> {
        co_return resultWith("disabled");
    };
    // One failure: the second try records it.
    failing.insert("POST /api/projects/host-access/7/disable", 1);
    pressInNextDialog();
    HostGrantActions a = actions();
    runTask(a.changeStatus(page, managedGrant, "disable"));
    EXPECT_EQ(count("POST /api/projects/host-access/7/disable"), 2);
    EXPECT_TRUE(page.errors.isEmpty());
    EXPECT_EQ(page.reloads, 1);

    // Two failures: the toast says the host no longer accepts the member but the cloud
    // still lists the access as shared.
    requests.clear();
    failing.insert("POST /api/projects/host-access/7/disable", 2);
    pressInNextDialog();
    runTask(a.changeStatus(page, managedGrant, "disable"));
    EXPECT_EQ(count("POST /api/projects/host-access/7/disable"), 2);
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_TRUE(page.errors.first().startsWith("The host no longer accepts the member")) << page.errors.first().toStdString();
    // One entry for each of the two runs: the second try of a write belongs to the same busy state
    // and adds none.
    EXPECT_EQ(page.busyActions, (QStringList{"disable", "disable"}));
    EXPECT_FALSE(page.current.has_value());
}

TEST_F(HostGrantActionsTest, AManagedRevokeWhoseDeleteFailsSaysTheAccountIsGone)
{
    calls.revokeAccess = [](RemoteHostLifecycleRequest request) -> QCoro::Task<RemoteHostLifecycleResult> {
        // EXPECT and not ASSERT, because the plain return inside ASSERT is not allowed in a
        // coroutine.
        EXPECT_TRUE(request.deleteRemoteUser);
        EXPECT_EQ(request.sudoLevel, "none");
        co_return resultWith("revoked");
    };
    // Refuses both tries, after the host has already removed the account; the toast has to tell
    // that half.
    failing.insert("DELETE /api/projects/host-access/7", 2);
    pressInNextDialog();
    HostGrantActions a = actions();
    runTask(a.revoke(page, managedGrant));
    EXPECT_EQ(count("DELETE /api/projects/host-access/7"), 2);
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_TRUE(page.errors.first().startsWith("The account was removed from the host")) << page.errors.first().toStdString();
}

// No request is set to fail, so the cloud accepts both runs. The only difference is the list it
// returns: still holding the grant in the first run, empty in the second.
TEST_F(HostGrantActionsTest, ASharedRevokeTheServerDidNotCarryOutSaysSo)
{
    QJsonObject shared = managedGrant;
    shared.insert("managed_account", false);
    cloudGrants = QJsonArray{shared};
    pressInNextDialog();
    HostGrantActions a = actions();
    runTask(a.revoke(page, shared));
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_EQ(page.errors.first(), "Could not remove access. The server did not remove this access record.");
    EXPECT_TRUE(page.successes.isEmpty());

    cloudGrants = QJsonArray();
    page.errors.clear();
    pressInNextDialog();
    runTask(a.revoke(page, shared));
    EXPECT_TRUE(page.errors.isEmpty());
    EXPECT_EQ(page.successes, QStringList{"web access revoked."});
}

// Access made on the host must be reported as existing even if the list cannot be read again
// afterwards.
TEST_F(HostGrantActionsTest, SetupThatProvisionedButCouldNotReloadSaysTheAccessExists)
{
    QJsonObject draft = managedGrant;
    draft.insert("status", "draft");
    calls.createAccess = [](RemoteHostProvisionRequest request, HostAccountCalls::OnStep) -> QCoro::Task<QJsonObject> {
        EXPECT_EQ(request.remoteUsername, "trvx_ana");
        // The value that the fixture's savedPasswordForHost returns, so setup passes the saved
        // password on for sudo.
        EXPECT_EQ(request.sudoPassword, "owner-password");
        co_return QJsonObject{{"status", "active"}};
    };
    failing.insert("GET /api/projects/4/members/9/hosts", 1);
    // As if an earlier try had failed: the mark must be gone after the setup although the reload
    // fails.
    page.failed.insert(7);
    HostGrantActions a = actions();
    runTask(a.setup(page, draft));
    EXPECT_FALSE(page.failed.contains(7));
    ASSERT_EQ(page.errors.size(), 1);
    EXPECT_TRUE(page.errors.first().startsWith("The access was created")) << page.errors.first().toStdString();
}

// The first grant lacks "id", the second "host_id". Both actions must return before any request or
// busy state, and no button press is scheduled, so revoke must also return before it asks its
// question.
TEST_F(HostGrantActionsTest, AGrantWithoutIdsStartsNothing)
{
    HostGrantActions a = actions();
    runTask(a.verify(page, QJsonObject{{"host_id", 42}}));
    runTask(a.revoke(page, QJsonObject{{"id", 7}}));
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(page.busyActions.isEmpty());
}
