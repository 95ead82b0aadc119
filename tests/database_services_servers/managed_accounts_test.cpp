// The managed account statements on the real servers: the account logs in with exactly the
// granted rights, is refused once disabled and is gone after the drop.
#include "database_test.h"
#include "features/database_services/access/database_account_statements.h"
#include "features/database_services/access/managed_password.h"

namespace {

// Takes one account through its whole life on PostgreSQL, MariaDB and Redis with the statements
// that DatabaseAccountStatements builds. The owner's connection runs those statements, while
// separate connections under the account's own name and password show what the server then allows.
// The steps build on each other and must keep their order: provision with read, grant again with
// write, disable, enable, drop.
struct AccountEngine {
    const char *name;
    DatabaseEngine engine;
    DatabaseType type;
};

class ManagedAccounts : public testing::TestWithParam<AccountEngine> {
protected:
    ConnectValue ownerValue() const
    {
        switch (GetParam().engine) {
        case DatabaseEngine::postgresql:
            return pgValue();
        case DatabaseEngine::mysql:
            return mariadbValue();
        default: {
            ConnectValue value = serverValue(DatabaseServers::shared().redisPort());
            value.user.clear(); // the default user, with the server's password
            return value;
        }
        }
    }
    // Differs from the owner's value in name and password only, so a different outcome comes from
    // the account and not from the server or database reached.
    ConnectValue memberValue(const QString &name, const QString &password) const
    {
        ConnectValue value = ownerValue();
        value.user = name;
        value.password = password;
        return value;
    }
    void runAll(ConnectionWrapper &db, const QStringList &statements)
    {
        for (const QString &statement : statements)
            run(db, statement);
    }
};

TEST_P(ManagedAccounts, AccountHoldsExactlyTheGrantedRights)
{
    const AccountEngine e = GetParam();
    const DatabaseAccountStatements statements(e.engine);
    // The engine's number is added so that each engine's run gets different input for the account
    // name.
    const QString name = statements.username(7, 42 + int(e.engine));
    const QString password = newManagedPassword();
    auto owner = openWrapper(ownerValue(), e.type);
    const bool redis = e.engine == DatabaseEngine::redis;
    if (!redis) {
        // A table left by an interrupted run would make the CREATE fail. Redis needs no such step,
        // as SET overwrites the key.
        run(*owner, QStringLiteral("DROP TABLE IF EXISTS shared_rows"));
        run(*owner, QStringLiteral("CREATE TABLE shared_rows (v INT)"));
        run(*owner, QStringLiteral("INSERT INTO shared_rows VALUES (1)"));
    } else {
        run(*owner, QStringLiteral("SET shared 1"));
    }
    // Redis has no named databases, so its statements get an empty name.
    const QString database = redis ? QString() : DatabaseServers::kDatabase;
    // The first flag grants reading and the second writing, as the checks below show: the read
    // must pass and the write must fail.
    runAll(*owner, statements.provision(name, password, database, DatabaseAccessFlags{true, false, false, false}));

    auto member = openWrapper(memberValue(name, password), e.type);
    EXPECT_EQ(failureOf(member->query(redis ? QStringLiteral("GET shared") : QStringLiteral("SELECT v FROM shared_rows"))),
              QStringLiteral("no failure"));
    EXPECT_NE(failureOf(member->query(redis ? QStringLiteral("SET shared 2") : QStringLiteral("INSERT INTO shared_rows VALUES (2)"))),
              QStringLiteral("no failure"));
    runTask(member->close());

    // Re-granted with write: the same account may now change rows.
    for (const QString &revoke : statements.revocations(name))
        failureOf(owner->query(revoke));
    // The revocations before this go through failureOf, so an error in one of them does not end
    // the test. They come first so that the new grants are not taken away again.
    runAll(*owner, statements.grants(name, database, DatabaseAccessFlags{true, true, false, false}));
    // A new login under the same password shows that changing the rights left the credentials
    // alone.
    member = openWrapper(memberValue(name, password), e.type);
    EXPECT_EQ(failureOf(member->query(redis ? QStringLiteral("SET shared 2") : QStringLiteral("INSERT INTO shared_rows VALUES (2)"))),
              QStringLiteral("no failure"));
    runTask(member->close());

    run(*owner, statements.disable(name));
    // The login itself has to fail, not merely a later query.
    EXPECT_NE(failureOf(ConnectionWrapper::open(memberValue(name, password), e.type, nullptr)), QStringLiteral("no failure"));
    // Enabling is given no password, so the login that follows proves that the old one survived
    // being disabled.
    run(*owner, statements.statusChange(QStringLiteral("enable"), name, database, {}));
    member = openWrapper(memberValue(name, password), e.type);
    runTask(member->close());

    runAll(*owner, statements.drop(name, database));
    // The verify statement looks the account up. For a dropped account the SQL engines return no
    // row, while Redis returns one row with a null cell, hence the two checks.
    const BaseQueryResult exists = run(*owner, statements.statusChange(QStringLiteral("verify"), name, database, {}));
    if (redis)
        EXPECT_EQ(cellTexts(exists.rows.first()).first(), QStringLiteral("<null>")); // a nil reply
    else
        EXPECT_TRUE(exists.rows.isEmpty());
    if (!redis)
        run(*owner, QStringLiteral("DROP TABLE shared_rows"));
    runTask(owner->close());
}

// The type stands beside the engine because opening a connection needs the one and building
// statements the other.
INSTANTIATE_TEST_SUITE_P(Engines, ManagedAccounts,
                         testing::Values(AccountEngine{"PostgreSQL", DatabaseEngine::postgresql, DatabaseType::pg},
                                         AccountEngine{"MariaDB", DatabaseEngine::mysql, DatabaseType::mysql},
                                         AccountEngine{"Redis", DatabaseEngine::redis, DatabaseType::redis}),
                         [](const testing::TestParamInfo<AccountEngine> &info) { return info.param.name; });

} // namespace
