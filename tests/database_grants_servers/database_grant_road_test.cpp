// An owner grants a member a shared database from the member access page and takes it
// through unshare, share again, edit, verify and revoke, on the real servers: each step is
// seen by logging in with the member's sealed copy.
#include "database_test.h"
#include "fake_grant_page.h"
#include "features/database_grants/add_database_access_dialog.h"
#include "features/database_grants/database_grant_actions.h"
#include "features/database_grants/database_grant_backend.h"
#include "features/database_grants/database_permission_checklist.h"
#include "features/database_grants/edit_database_access_dialog.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QPushButton>

namespace {

// One server to run against. The port is held as a getter and not as a number, so it is read when
// owner() builds a profile and not when the parameter list is set up.
struct RoadEngine {
    const char *name;
    DatabaseEngine engine;
    int (DatabaseServers::*port)() const;
};

// The real account service over a fixed list of the owner's profiles.
struct ServiceBackend : DatabaseGrantBackend {
    explicit ServiceBackend(DatabaseAccessService &service) : service(service) {}
    QList<DatabaseProfile> profiles() const override { return owned; }
    // Nothing to load: the fixture fills owned before any action runs.
    QCoro::Task<> loadProfiles() override { co_return; }
    // The arguments are taken by value, so the coroutine frame holds its own copies; references
    // could dangle once the task has suspended.
    QCoro::Task<> provision(qint64 memberId, QString key, qint64 userId, DatabaseProfile owner, QJsonObject permissions,
                            QString role, qint64 projectId) override
    {
        co_await service.provision(memberId, key, userId, owner, permissions, role, projectId);
    }
    QCoro::Task<DatabaseAccessVerificationResult> verifyAccess(QJsonObject grant, QString key,
                                                               std::function<void(QJsonObject)> onStep,
                                                               DatabaseProfile owner, QString account) override
    {
        DatabaseAccessVerificationResult result = co_await service.verifyAccess(grant, key, onStep, owner, account);
        co_return result;
    }
    QCoro::Task<> changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject permissions,
                                      QString account) override
    {
        co_await service.changeAccountStatus(action, owner, permissions, account);
    }
    QCoro::Task<> updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions, QString account) override
    {
        co_await service.updateAccountPermissions(owner, permissions, account);
    }
    QCoro::Task<> revokeAccount(DatabaseProfile owner, QString account) override
    {
        co_await service.revokeAccount(owner, account);
    }
    DatabaseAccessService &service;
    QList<DatabaseProfile> owned;
};

class DatabaseGrantRoad : public testing::TestWithParam<RoadEngine> {
protected:
    DatabaseGrantRoad()
    {
        SodiumCryptoService::initialiseLibrary();
        // Two key pairs are in play. This one unlocks the owner's vault and is kept nowhere else;
        // the public half of memberKeys goes into the member record, and memberCopy decrypts with
        // that pair.
        vault.unlock(runTask(crypto.get())->randomBoxKeyPair());
        page.memberRecord.insert("user_public_key", memberKeys.publicKeyBase64());
        // The enum value is added so that each engine works with a member id of its own.
        page.memberRecord.insert("user_id", 700 + int(GetParam().engine));
        // The cloud's grant routes, kept in memory.
        page.cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QByteArray target = request.target;
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // An empty object stands for no grant, so the list is [] then and holds a single entry
            // otherwise.
            if (request.method == "GET" && target.endsWith("/members/2/databases"))
                return {200, QJsonDocument(grant.isEmpty() ? QJsonArray() : QJsonArray{grant}).toJson()};
            if (request.method == "POST" && target.endsWith("/members/2/databases")) {
                // The body is kept whole because memberCopy later reads encrypted_blob,
                // encrypted_key and nonce from it. The id 77 is the one the routes below match on,
                // and the profile id "5" is the one owner() carries.
                grant = body;
                grant.insert("id", 77);
                grant.insert("database_profile_id", "5");
                return {200, QJsonDocument(grant).toJson()};
            }
            // These routes change the one grant in memory. An edit writes the sent keys over the
            // stored ones, so fields it leaves out, such as the id, stay as they were. A delete
            // empties the object, which the list route then shows as [].
            if (request.method == "POST" && target.endsWith("/77/disable"))
                grant.insert("status", "disabled");
            else if (request.method == "POST" && target.endsWith("/77/enable"))
                grant.insert("status", "active");
            else if (request.method == "POST" && target.endsWith("/77/verify"))
                grant.insert("status", body.value("success").toBool() ? "active" : "verification_failed");
            else if (request.method == "PUT" && target.endsWith("/database-access/77"))
                for (auto it = body.begin(); it != body.end(); ++it)
                    grant.insert(it.key(), it.value());
            else if (request.method == "DELETE" && target.endsWith("/database-access/77"))
                grant = {};
            // A request that matches no route also gets this answer, so a wrong path shows up as
            // an unchanged grant and not as an HTTP error.
            return {200, "{}"};
        };
        backend.owned = {owner()};
    }

    DatabaseProfile owner() const
    {
        DatabaseProfile profile;
        profile.id = QStringLiteral("5");
        profile.name = QStringLiteral("orders");
        profile.engine = GetParam().engine;
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = (DatabaseServers::shared().*GetParam().port)();
        profile.username = DatabaseServers::kUser;
        profile.password = DatabaseServers::shared().password();
        profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
        return profile;
    }

    // Opens the sealed profile with the member's keys, as the member's own app would. It reads the
    // grant as it stands at the time of the call, so it needs one that has not been deleted.
    DatabaseProfile memberCopy()
    {
        SodiumCryptoService *sodium = runTask(crypto.get());
        return DatabaseProfile::fromVaultJson(sodium->decryptVaultItem(grant.value("encrypted_blob").toString(),
                                                                       grant.value("encrypted_key").toString(),
                                                                       grant.value("nonce").toString(), memberKeys));
    }

    // "no failure", or what the login or the statement answered.
    QString attempt(const DatabaseProfile &profile, const QString &statement)
    {
        // Declared outside the login coroutine so that the open session outlives it and can run
        // the statement.
        std::unique_ptr<DatabaseSession> session;
        // The coroutine reaches its captures through the lambda object, a temporary that lasts
        // until the end of this statement. The task therefore has to finish inside failureOf.
        const QString login = failureOf([&]() -> QCoro::Task<> {
            const DatabaseRuntimeService runtime;
            session = co_await runtime.connect(profile);
        }());
        // The prefix lets the test tell a locked or dropped account from a statement the server
        // refused for lack of permission.
        if (login != QStringLiteral("no failure"))
            return QStringLiteral("login: ") + login;
        const QString outcome = failureOf(session->query(statement, 1));
        // Reached after a refused statement too, since failureOf hands the failure back as text,
        // so no session is left open.
        runTask(session->close());
        return outcome;
    }

    // Works as the owner and drops the table first, so the test can be repeated on the same
    // server. It is called before the grant is made, so the table is there when the account gets
    // its permissions.
    void prepareTable()
    {
        std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(owner()));
        runTask(session->query(QStringLiteral("DROP TABLE IF EXISTS road_rows"), 1));
        runTask(session->query(QStringLiteral("CREATE TABLE road_rows (v INT)"), 1));
        runTask(session->close());
    }

    // page.start only sets an action going, so that the test can answer its dialog or question;
    // this then turns the event loop until the action has ended.
    bool finish()
    {
        return waitUntil([this] { return *page.finished; });
    }

    // The order of these members matters, as they are initialised from top to bottom: memberKeys
    // needs crypto, service needs vault, crypto and the page's cloudApi, and backend needs
    // service.
    FakeGrantPage page;
    VaultNotifier vault;
    SodiumCryptoProvider crypto{PasswordHashLimits::interactive()};
    VaultKeyPair memberKeys = runTask(crypto.get())->randomBoxKeyPair();
    DatabaseAccessService service{VaultAccess{vault, crypto}, page.cloudApi, DatabaseAccessService::runtimeOpener()};
    ServiceBackend backend{service};
    QJsonObject grant;
};

} // namespace

TEST_P(DatabaseGrantRoad, GrantUnshareShareEditVerifyAndRevoke)
{
    prepareTable();
    const QString read = QStringLiteral("SELECT count(*) FROM road_rows");
    const QString write = QStringLiteral("INSERT INTO road_rows VALUES (1)");

    page.start(database_grant_actions::add(page, backend));
    AddDatabaseAccessDialog *add = nullptr;
    // The dialog opens while the action runs, so it is polled for; the assignment inside the
    // condition keeps the pointer for the steps below.
    ASSERT_TRUE(waitUntil([&] { return (add = page.findChild<AddDatabaseAccessDialog *>()) != nullptr; }));
    add->roleBox()->setCurrentIndex(add->roleBox()->findData("analyst"));
    // Qt sends activated only when a user picks an entry, not from setCurrentIndex, so the signal
    // is emitted by hand.
    emit add->roleBox()->activated(add->roleBox()->currentIndex());
    add->findChild<QPushButton *>("provisionAccess")->click();
    ASSERT_TRUE(finish());
    ASSERT_FALSE(grant.isEmpty()) << FakeGrantPage::toasts().join(" | ").toStdString();
    EXPECT_TRUE(page.toastShows("Database access is ready for this member."));
    EXPECT_EQ(grant.value("role").toString(), "analyst");
    // Read once and kept. The later logins use these same credentials, even after the revoke, when
    // the grant no longer holds a sealed copy.
    const DatabaseProfile member = memberCopy();
    EXPECT_EQ(attempt(member, read), "no failure");
    // Any failure would satisfy this check, a failed login too, but the read just above has shown
    // that the login works.
    EXPECT_NE(attempt(member, write), "no failure") << "the analyst may not write";

    page.start(database_grant_actions::changeStatus(page, page.cloudApi, backend, grant, "disable"));
    ASSERT_TRUE(page.answerConfirm(true));
    ASSERT_TRUE(finish());
    EXPECT_EQ(grant.value("status").toString(), "disabled");
    EXPECT_TRUE(attempt(member, read).startsWith("login: ")) << "the unshared account is locked";

    page.start(database_grant_actions::changeStatus(page, page.cloudApi, backend, grant, "enable"));
    ASSERT_TRUE(page.answerConfirm(true));
    ASSERT_TRUE(finish());
    // The credentials are the ones from before the unshare, so sharing again unlocks the same
    // account with its old password.
    EXPECT_EQ(attempt(member, read), "no failure");

    page.start(database_grant_actions::edit(page, page.cloudApi, backend, grant));
    EditDatabaseAccessDialog *edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = page.findChild<EditDatabaseAccessDialog *>()) != nullptr; }));
    // A click toggles the box, so this step relies on the analyst role having left write switched
    // off.
    edit->checklist()->box("allow_write")->click();
    edit->findChild<QPushButton *>("saveAccess")->click();
    ASSERT_TRUE(finish());
    EXPECT_TRUE(page.toastShows("Database access updated."));
    // The member's app opens the shared profile with the grant's permissions as the cloud
    // now lists them; the server grants the write.
    DatabaseProfile edited = member;
    edited.accessPermissions = grant.value("permissions").toObject();
    EXPECT_EQ(attempt(edited, write), "no failure") << "the edit granted write on the server";

    // Verifying asks the user nothing, so run can take the action to its end in one call.
    ASSERT_TRUE(page.run(database_grant_actions::verify(page, page.cloudApi, backend, grant)));
    EXPECT_TRUE(page.toastShows("Database access verified.")) << FakeGrantPage::toasts().join(" | ").toStdString();
    // Sharing again had already set active, so what this rules out is verification_failed, which
    // the verify route stores when the reported success is not true.
    EXPECT_EQ(grant.value("status").toString(), "active");

    // A copy, because the delete route empties grant while the revoke is still under way.
    const QJsonObject last = grant;
    page.start(database_grant_actions::revoke(page, page.cloudApi, backend, last));
    ASSERT_TRUE(page.answerConfirm(true));
    ASSERT_TRUE(finish());
    EXPECT_TRUE(grant.isEmpty()) << "the cloud grant went after the account";
    EXPECT_TRUE(attempt(member, read).startsWith("login: ")) << "the account is dropped";
}

// Runs the whole road once per server. The name becomes part of the test's name, so googletest
// needs it to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Servers, DatabaseGrantRoad,
                         testing::Values(RoadEngine{"PostgreSQL", DatabaseEngine::postgresql, &DatabaseServers::pgPort},
                                         RoadEngine{"MariaDB", DatabaseEngine::mysql, &DatabaseServers::mariadbPort}),
                         [](const testing::TestParamInfo<RoadEngine> &info) { return std::string(info.param.name); });
