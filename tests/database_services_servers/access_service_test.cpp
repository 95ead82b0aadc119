// The managed account service on the real servers, with a local HTTP stand-in for the
// cloud's grant calls: the member's account logs in with what the grant seals, holds the
// granted rights, is refused while disabled and gone after the drop.
#include "cloud/api_service.h"
#include "database_test.h"
#include "features/database_services/access/database_access_service.h"
#include "features/database_services/access/database_account_statements.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "http_responder.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QJsonDocument>

namespace {

// Takes a member's database account through its life on PostgreSQL, MariaDB and Redis: created,
// given other rights, disabled, enabled, verified, upgraded and dropped. The service changes the
// account on the real server and sends the grant to a local HTTP responder, which records each
// request and answers 200, or 403 for the methods in refuse. The tests read the grant back from
// the recorded requests, decrypt the member's copy with memberKeys and log in with it through
// attempt. Accounts outlive the fixture on the server, so each test drops its account before it
// starts.
struct AccessEngine {
    const char *name;
    DatabaseEngine engine;
    // A pointer to a member function, because the ports come from the running servers and the
    // table of engines is built before a test asks for them.
    int (DatabaseServers::*port)() const;
    const char *readProbe;
    const char *writeProbe;
};

// Both ids are also written out in the request path /api/projects/9/members/31/databases that the
// tests look for, so they have to change together.
constexpr qint64 kProjectId = 9;
constexpr qint64 kMemberId = 31;

class AccessService : public testing::TestWithParam<AccessEngine> {
protected:
    AccessService()
    {
        SodiumCryptoService::initialiseLibrary();
        SodiumCryptoService *service = runTask(crypto.get());
        // The vault stands for the owner. Its key pair is not memberKeys, so the owner's copy in a
        // grant and the member's copy open with different keys.
        vault.unlock(service->randomBoxKeyPair());
        api.setToken(QStringLiteral("token"));
        // The set is read at each request, so a test can turn a refusal on and off between two
        // calls. With "PUT" in it, a POST still gets 200 while a PUT gets 403 and the service
        // fails with "Refused."
        cloud.handler = [this](const HttpResponder::Request &request) {
            return HttpResponder::Answer{refuse.contains(request.method) ? 403 : 200,
                                         refuse.contains(request.method) ? QByteArray(R"({"error":"Refused."})")
                                                                         : QByteArray("{}")};
        };
    }

    bool redis() const { return GetParam().engine == DatabaseEngine::redis; }

    DatabaseProfile owner() const
    {
        DatabaseProfile profile;
        profile.id = QStringLiteral("5");
        profile.name = QStringLiteral("orders");
        profile.engine = GetParam().engine;
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = (DatabaseServers::shared().*GetParam().port)();
        // Redis: the default user, whose password the server requires.
        profile.username = redis() ? QString() : DatabaseServers::kUser;
        profile.password = DatabaseServers::shared().password();
        if (!redis())
            profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
        return profile;
    }

    // Derived by the same code that writes the account statements, so the tests can name the
    // account without reading it from a grant.
    QString accountName() const { return DatabaseAccountStatements(GetParam().engine).username(kProjectId, memberUserId()); }
    // The engine's number is added to 600, so the engines work with different users and therefore
    // different account names.
    qint64 memberUserId() const { return 600 + int(GetParam().engine); }

    void provision(const QJsonObject &permissions)
    {
        // Only the public half of the member's keys goes in; the private half stays in the fixture
        // and opens the result in memberCopy.
        runTask(service.provision(kMemberId, memberKeys.publicKeyBase64(), memberUserId(), owner(), permissions,
                                  QStringLiteral("viewer"), kProjectId));
    }

    // Keeps the order of the recorded requests: first() is the oldest match and last() the newest.
    // Refused requests are in the list too.
    QList<HttpResponder::Request> requestsTo(const QByteArray &method, const QByteArray &target) const
    {
        QList<HttpResponder::Request> found;
        for (const auto &request : cloud.requests) {
            if (request.method == method && request.target == target)
                found.append(request);
        }
        return found;
    }

    // The profile the member's app opens: the grant's member copy.
    DatabaseProfile memberCopy(const QJsonObject &grant)
    {
        SodiumCryptoService *sodium = runTask(crypto.get());
        return DatabaseProfile::fromVaultJson(sodium->decryptVaultItem(
            grant.value("encrypted_blob").toString(), grant.value("encrypted_key").toString(),
            grant.value("nonce").toString(), memberKeys));
    }

    // "no failure" or what the login or the statement answered.
    QString attempt(const DatabaseProfile &profile, const QString &statement)
    {
        std::unique_ptr<DatabaseSession> session;
        // The lambda captures by reference and is a temporary, but it lives until the end of this
        // full expression, and failureOf finishes the coroutine before that. Storing the task and
        // running it later would leave the captures dangling.
        const QString login = failureOf([&]() -> QCoro::Task<> {
            const DatabaseRuntimeService runtime;
            session = co_await runtime.connect(profile);
        }());
        // The prefix lets a test tell a refused login from a statement refused after a good login.
        if (login != QStringLiteral("no failure"))
            return QStringLiteral("login: ") + login;
        // failureOf turns an error into text, so the session below is closed whether or not the
        // statement worked.
        const QString outcome = failureOf(session->query(statement, 1));
        runTask(session->close());
        return outcome;
    }

    // Tests that need it call it before provision, so that the probed table or key is there when
    // the rights are granted.
    void prepareRows()
    {
        const DatabaseProfile admin = owner();
        std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(admin));
        if (redis()) {
            // Redis has no tables, so access_rows is a plain key there, and SET overwrites what an
            // earlier test left.
            runTask(session->query(QStringLiteral("SET access_rows 1"), 1));
        } else {
            runTask(session->query(QStringLiteral("DROP TABLE IF EXISTS access_rows"), 1));
            runTask(session->query(QStringLiteral("CREATE TABLE access_rows (v INT)"), 1));
        }
        runTask(session->close());
    }

    void dropAccount()
    {
        try {
            runTask(service.revokeAccount(owner(), accountName()));
        } catch (const std::exception &) {
            // Not there: nothing to drop.
        }
    }

    // Members are built in this order and depend on it: api asks cloud for its address, service is
    // given vault, crypto and api, and memberKeys are drawn through crypto.
    HttpResponder cloud;
    // Holds HTTP methods, not paths, so an entry refuses the method for every target.
    QSet<QByteArray> refuse;
    ApiService api{cloud.baseUrl()};
    VaultNotifier vault;
    SodiumCryptoProvider crypto{PasswordHashLimits::interactive()};
    DatabaseAccessService service{VaultAccess{vault, crypto}, api, DatabaseAccessService::runtimeOpener()};
    VaultKeyPair memberKeys = runTask(crypto.get())->randomBoxKeyPair();
};

// A right that is not named is not granted: with this object alone the write probe has to fail.
const QJsonObject kReadOnly{{"allow_read", true}};
const QJsonObject kReadWrite{{"allow_read", true}, {"allow_write", true}};

TEST_P(AccessService, AccountLivesThroughItsGrant)
{
    prepareRows();
    dropAccount();
    provision(kReadOnly);
    const QByteArray path = "/api/projects/9/members/31/databases";
    ASSERT_EQ(requestsTo("POST", path).size(), 1);
    const QJsonObject grant = QJsonDocument::fromJson(requestsTo("POST", path).first().body).object();
    // Pins the number of fields, so one added to or dropped from the grant shows up here.
    EXPECT_EQ(grant.keys().size(), 14);
    EXPECT_EQ(grant.value("database_profile_id").toInteger(), 5);
    EXPECT_EQ(grant.value("database_username").toString(), accountName());
    EXPECT_EQ(grant.value("status").toString(), "active");
    EXPECT_EQ(grant.value("provisioning_steps").toArray().size(), 3);
    // Searches the raw body rather than chosen fields, so the administrator's password may not
    // stand in clear in any of them.
    EXPECT_FALSE(QString::fromUtf8(requestsTo("POST", path).first().body).contains(DatabaseServers::shared().password()));

    const DatabaseProfile member = memberCopy(grant);
    EXPECT_EQ(member.username, accountName());
    EXPECT_TRUE(member.isShared);
    const QString read = QString::fromLatin1(GetParam().readProbe);
    const QString write = QString::fromLatin1(GetParam().writeProbe);
    EXPECT_EQ(attempt(member, read), "no failure");
    // The engines word a denied write differently, so only the fact of a failure is checked.
    EXPECT_NE(attempt(member, write), "no failure");

    // The member's copy follows the grant, as the cloud hands it over.
    runTask(service.updateAccountPermissions(owner(), kReadWrite, accountName()));
    // Only the permissions in the copy change. It logs in with the same password as before, so new
    // rights must leave the credential alone.
    DatabaseProfile writer = member;
    writer.accessPermissions = kReadWrite;
    EXPECT_EQ(attempt(writer, write), "no failure");

    runTask(service.changeAccountStatus(QStringLiteral("disable"), owner(), kReadWrite, accountName()));
    // The prefix shows that a disabled account is stopped at the login, not at the statement.
    EXPECT_TRUE(attempt(member, read).startsWith("login: "));
    runTask(service.changeAccountStatus(QStringLiteral("enable"), owner(), kReadWrite, accountName()));
    EXPECT_EQ(attempt(member, read), "no failure");

    // The grant as the cloud keeps it verifies through the owner's copy.
    QStringList labels;
    // Passes only the member's public key, so the managed credential has to be opened with the
    // owner's side of the grant. The steps run from the administrator's login over the account to
    // a login as the member.
    const DatabaseAccessVerificationResult verified = runTask(service.verifyAccess(
        grant, memberKeys.publicKeyBase64(), [&](QJsonObject step) { labels.append(step.value("label").toString()); },
        owner(), accountName()));
    EXPECT_EQ(labels, (QStringList{"authenticate database administrator", "verify administrator database connection",
                                   "verify managed database account", "decrypt managed verification credential",
                                   "authenticate managed database account", "verify managed database connection"}));
    // The grant already holds the owner's copy, so there is no new credential to store.
    EXPECT_FALSE(verified.credentialUpdate);

    runTask(service.revokeAccount(owner(), accountName()));
    EXPECT_TRUE(attempt(member, read).startsWith("login: "));
    // A disabled account would refuse the login as well; this failure shows that the account is
    // really gone.
    EXPECT_EQ(failureOf(service.changeAccountStatus(QStringLiteral("verify"), owner(), {}, accountName())),
              "Managed database account was not found.");
}

TEST_P(AccessService, RefusedGrantLeavesTheAccountDisabledAndAgainResetsIt)
{
    prepareRows();
    dropAccount();
    // Provisioning works on the server before it asks the cloud, so a refused POST comes when the
    // account already exists.
    refuse.insert("POST");
    EXPECT_EQ(failureOf(service.provision(kMemberId, memberKeys.publicKeyBase64(), memberUserId(), owner(), kReadOnly,
                                          QStringLiteral("viewer"), kProjectId)),
              "Refused.");
    const QString read = QString::fromLatin1(GetParam().readProbe);
    const auto posts = [&] { return requestsTo("POST", "/api/projects/9/members/31/databases"); };
    ASSERT_EQ(posts().size(), 1);
    // The account exists, but its credential takes no login.
    runTask(service.changeAccountStatus(QStringLiteral("verify"), owner(), {}, accountName()));
    // The responder records a request even when it refuses it, so the credential the cloud turned
    // down can still be tried.
    const DatabaseProfile refused = memberCopy(QJsonDocument::fromJson(posts().first().body).object());
    EXPECT_TRUE(attempt(refused, read).startsWith("login: "));

    // Shared again: the existing account takes the new password and is unlocked.
    refuse.clear();
    provision(kReadOnly);
    // The first POST is the refused one and the second the accepted one, hence last() for the
    // credential that must work.
    ASSERT_EQ(posts().size(), 2);
    EXPECT_EQ(attempt(memberCopy(QJsonDocument::fromJson(posts().last().body).object()), read), "no failure");
    dropAccount();
}

TEST_P(AccessService, UpgradeStoresTheCredentialBeforeChangingThePassword)
{
    dropAccount();
    provision(kReadOnly);
    QJsonObject grant = QJsonDocument::fromJson(requestsTo("POST", "/api/projects/9/members/31/databases").first().body).object();
    const DatabaseProfile before = memberCopy(grant);
    // A grant made before the owner's copy existed.
    for (const char *key : {"owner_encrypted_blob", "owner_nonce", "owner_encrypted_key"})
        grant.remove(QLatin1String(key));
    // The test adds the id and the team id itself. The id becomes the end of the PUT path, and
    // both return in the member's copy as accessId 77 and projectId 9, although the team id is
    // sent as a string.
    grant.insert("id", 77);
    grant.insert("team_id", QString::number(kProjectId));
    const QString read = QString::fromLatin1(GetParam().readProbe);

    // The cloud refuses to keep the new credential: the server's password stays as it was.
    refuse.insert("PUT");
    QJsonArray steps;
    EXPECT_EQ(failureOf(service.verifyAccess(grant, memberKeys.publicKeyBase64(),
                                             [&](QJsonObject step) { steps.append(step); }, owner(), accountName())),
              "Refused.");
    EXPECT_EQ(steps.last().toObject().value("label").toString(), "verify database access");
    // Changing the password before the PUT would lock the member out here, as no stored copy would
    // hold the new one.
    EXPECT_EQ(attempt(before, read), "no failure");

    refuse.clear();
    const DatabaseAccessVerificationResult upgraded =
        runTask(service.verifyAccess(grant, memberKeys.publicKeyBase64(), {}, owner(), accountName()));
    ASSERT_TRUE(upgraded.credentialUpdate);
    const auto puts = requestsTo("PUT", "/api/projects/database-access/77");
    // One PUT comes from the refused attempt and one from the accepted one; last() is the one the
    // cloud kept.
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(puts.last().body).object(), *upgraded.credentialUpdate);
    // Lays the update over the old grant as the cloud would: its keys replace or add values, and
    // the rest, such as the id, stays.
    QJsonObject stored = grant;
    for (auto it = upgraded.credentialUpdate->begin(); it != upgraded.credentialUpdate->end(); ++it)
        stored.insert(it.key(), it.value());
    const DatabaseProfile after = memberCopy(stored);
    EXPECT_EQ(after.accessId, 77);
    EXPECT_EQ(after.projectId, kProjectId);
    EXPECT_EQ(attempt(after, read), "no failure");
    // The old password must stop working, which shows that the upgrade set a new one on the server
    // and did not just seal the old one again.
    EXPECT_TRUE(attempt(before, read).startsWith("login: "));

    // The server's password changed behind the stored one (an interrupted upgrade): the
    // next verify sets it back from the owner's copy.
    const DatabaseProfile admin = owner();
    std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(admin));
    runTask(session->query(DatabaseAccountStatements(GetParam().engine).rotatePassword(accountName(), "Other-Pass-1234567"), 1));
    runTask(session->close());
    EXPECT_TRUE(attempt(after, read).startsWith("login: "));
    const DatabaseAccessVerificationResult repaired =
        runTask(service.verifyAccess(stored, memberKeys.publicKeyBase64(), {}, owner(), accountName()));
    // The stored credential was right all along and only the server had to change, so nothing new
    // goes to the cloud.
    EXPECT_FALSE(repaired.credentialUpdate);
    EXPECT_EQ(attempt(after, read), "no failure");
    dropAccount();
}

TEST_P(AccessService, ForeignCredentialAndMissingAdministratorAreStepsOfTheirOwn)
{
    dropAccount();
    provision(kReadOnly);
    const QJsonObject grant = QJsonDocument::fromJson(requestsTo("POST", "/api/projects/9/members/31/databases").first().body).object();
    DatabaseProfile moved = owner();
    moved.host = QStringLiteral("localhost");
    QJsonArray steps;
    EXPECT_EQ(failureOf(service.verifyAccess(grant, {}, [&](QJsonObject step) { steps.append(step); }, moved,
                                             accountName())),
              "The saved managed credential does not match this database access grant.");
    EXPECT_EQ(steps.last().toObject().value("label").toString(), "verify database access");
    EXPECT_FALSE(steps.last().toObject().value("ok").toBool());

    DatabaseProfile wrong = owner();
    wrong.password = QStringLiteral("not-the-password");
    // Emptied so that the count below covers this call alone.
    steps = {};
    EXPECT_NE(failureOf(service.verifyAccess(grant, {}, [&](QJsonObject step) { steps.append(step); }, wrong,
                                             accountName())),
              "no failure");
    // One step means that nothing else was tried once the administrator's login had failed.
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first().toObject().value("label").toString(), "connect to database");
    dropAccount();
}

// Runs each test once per engine. The last argument names the runs, and googletest takes only
// unique names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Engines, AccessService,
    testing::Values(AccessEngine{"PostgreSQL", DatabaseEngine::postgresql, &DatabaseServers::pgPort,
                                 "SELECT v FROM access_rows", "INSERT INTO access_rows VALUES (2)"},
                    AccessEngine{"MariaDB", DatabaseEngine::mysql, &DatabaseServers::mariadbPort,
                                 "SELECT v FROM access_rows", "INSERT INTO access_rows VALUES (2)"},
                    AccessEngine{"Redis", DatabaseEngine::redis, &DatabaseServers::redisPort, "GET access_rows",
                                 "SET access_rows 2"}),
    [](const testing::TestParamInfo<AccessEngine> &info) { return info.param.name; });

} // namespace
