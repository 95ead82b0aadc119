/*
 * Checks the exact statements that create, change and remove managed database accounts on each
 * engine, and the passwords made for them. No server is contacted: an engine, a user name and
 * access flags go in, and the text that comes out is compared word for word. Where a call may
 * refuse, textOrFailure turns the failure into "kind: message", so statements and refusals can
 * share one table. Order within a list matters, since later statements build on earlier ones.
 */
#include "dialect_failure.h"
#include "features/database_services/access/database_account_statements.h"
#include "features/database_services/access/managed_password.h"

#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using E = DatabaseEngine;

TEST(ManagedAccountNames, NamesFromProjectAndUser)
{
    EXPECT_EQ(DatabaseAccountStatements(E::postgresql).username(7, 42), "trvx_t7_u42");
    EXPECT_EQ(DatabaseAccountStatements(E::oracle).username(7, 42), "TRVX_T7_U42");
    // Oracle keeps unquoted names in upper case and compares string literals exactly, so the
    // lower-case name passed in has to be raised inside the query to find its row.
    EXPECT_EQ(DatabaseAccountStatements(E::oracle).statusChange("verify", "trvx_t7_u42", {}, {}),
              "SELECT 1 FROM ALL_USERS WHERE USERNAME = 'TRVX_T7_U42'");
    // The service name stands in when there is no database parameter. Once both are present,
    // "database" wins.
    DatabaseProfile profile;
    profile.parameters = {{"service", "ORCL"}};
    EXPECT_EQ(DatabaseAccountStatements::targetDatabase(profile), "ORCL");
    profile.parameters.insert("database", "app");
    EXPECT_EQ(DatabaseAccountStatements::targetDatabase(profile), "app");
}

TEST(ManagedAccountFlags, ReadIsOnUnlessExactlyFalse)
{
    const DatabaseAccessFlags none = DatabaseAccessFlags::fromPermissions({});
    EXPECT_TRUE(none.read);
    EXPECT_FALSE(none.write);
    // Only real booleans count. The text "false" doesn't turn reading off, and neither the text
    // "true" nor the number 1 turns a right on, so a badly typed permission can't widen access
    // beyond reading.
    const DatabaseAccessFlags textual =
        DatabaseAccessFlags::fromPermissions({{"allow_read", "false"}, {"allow_write", "true"}, {"allow_ddl", 1}});
    EXPECT_TRUE(textual.read);
    EXPECT_FALSE(textual.write);
    EXPECT_FALSE(textual.ddl);
    EXPECT_FALSE(DatabaseAccessFlags::fromPermissions({{"allow_read", false}}).read);
}

TEST(ManagedAccountProvision, StatementsFollowTheFlags)
{
    // The flags stand in the order read, write, ddl and a fourth that lets the account manage
    // rights, seen below as db_securityadmin on SQL Server.
    const DatabaseAccessFlags off{false, false, false, false};
    const DatabaseAccessFlags all{true, true, true, true};
    const DatabaseAccessFlags writeOnly{false, true, false, false};
    // The expected list holds the whole sequence, so an extra grant fails the case just as a
    // missing one does.
    struct Case {
        E engine;
        QString database;
        DatabaseAccessFlags flags;
        QStringList expected;
    };
    // With every flag off the account is still created, just without data rights. Names are quoted
    // by engine rules: the backtick in a`b is doubled to a``b, so it can't end the identifier. All
    // four flags on MySQL shrink to one GRANT ALL. SQL Server creates the login first, then
    // changes database, because the user and its roles live there. Redis applies rules from left
    // to right, so "-@dangerous" has to follow "+@write" to take effect. MongoDB falls back to
    // "test" when no database is named.
    const QList<Case> cases = {
        {E::mysql, "app", off, {"CREATE USER 'u'@'%' IDENTIFIED BY 'pw'"}},
        {E::mysql, "a`b", all, {"CREATE USER 'u'@'%' IDENTIFIED BY 'pw'", "GRANT ALL PRIVILEGES ON `a``b`.* TO 'u'@'%' WITH GRANT OPTION"}},
        {E::mysql, "app", {true, true, true, false},
         {"CREATE USER 'u'@'%' IDENTIFIED BY 'pw'", "GRANT SELECT ON `app`.* TO 'u'@'%'",
          "GRANT INSERT, UPDATE, DELETE ON `app`.* TO 'u'@'%'", "GRANT CREATE, ALTER, INDEX, DROP ON `app`.* TO 'u'@'%'"}},
        {E::postgresql, "app", off, {"CREATE ROLE \"u\" LOGIN PASSWORD 'pw'", "GRANT CONNECT ON DATABASE \"app\" TO \"u\""}},
        {E::postgresql, "", writeOnly,
         {"CREATE ROLE \"u\" LOGIN PASSWORD 'pw'", "GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO \"u\"",
          "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO \"u\""}},
        {E::oracle, "", {true, false, false, false},
         {"CREATE USER \"u\" IDENTIFIED BY \"pw\"", "GRANT CREATE SESSION TO \"u\"", "GRANT SELECT ANY TABLE TO \"u\""}},
        {E::sqlServer, "app", {true, false, false, true},
         {"CREATE LOGIN [u] WITH PASSWORD = 'pw', CHECK_POLICY = ON", "USE [app]", "CREATE USER [u] FOR LOGIN [u]",
          "ALTER ROLE db_datareader ADD MEMBER [u]", "ALTER ROLE db_securityadmin ADD MEMBER [u]"}},
        {E::redis, "", off,
         {"ACL SETUSER \"u\" on resetpass \">pw\" \"-@all\" \"-@all\" \"+ping\" \"+select\" resetkeys \"~*\""}},
        {E::redis, "", writeOnly,
         {"ACL SETUSER \"u\" on resetpass \">pw\" \"-@all\" \"+@write\" \"-@dangerous\" \"+ping\" \"+select\" resetkeys \"~*\""}},
        {E::redis, "", all,
         {"ACL SETUSER \"u\" on resetpass \">pw\" \"-@all\" \"+@all\" \"+ping\" \"+select\" resetkeys \"~*\""}},
        {E::mongodb, "", off, {"db.createUser({\"user\":\"u\",\"pwd\":\"pw\",\"roles\":[]})"}},
        {E::mongodb, "", writeOnly,
         {"db.createUser({\"user\":\"u\",\"pwd\":\"pw\",\"roles\":[{\"role\":\"readWrite\",\"db\":\"test\"}]})"}},
        {E::mongodb, "app", all,
         {"db.createUser({\"user\":\"u\",\"pwd\":\"pw\",\"roles\":[{\"role\":\"dbOwner\",\"db\":\"app\"}]})"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DatabaseAccountStatements(c.engine).provision("u", "pw", c.database, c.flags), c.expected);
}

TEST(ManagedAccountProvision, RefusesMysqlWithoutDatabaseAndSqlite)
{
    // Without a database a grant would cover every database of the server.
    EXPECT_EQ(textOrFailure([] { return DatabaseAccountStatements(E::mysql).provision("u", "pw", "", {}).join(";"); }),
              "format: A MySQL database is required for managed accounts.");
    // Grants can be asked for without provision, so the same refusal has to stand on this path
    // too.
    EXPECT_EQ(textOrFailure([] { return DatabaseAccountStatements(E::mysql).grants("u", "", {}).join(";"); }),
              "format: A MySQL database is required for managed accounts.");
    // An unsuitable engine is reported as "state", while a missing database is a "format" failure,
    // so the two kinds stay apart.
    EXPECT_EQ(textOrFailure([] { return DatabaseAccountStatements(E::sqlite).provision("u", "pw", "", {}).join(";"); }),
              "state: SQLite has no managed accounts.");
    EXPECT_EQ(textOrFailure([] { return DatabaseAccountStatements(E::sqlite).drop("u", "").join(";"); }),
              "state: SQLite has no managed accounts.");
}

TEST(ManagedAccountStatus, StatementPerActionAndEngine)
{
    struct Case {
        E engine;
        QString action;
        QString expected;
    };
    // MySQL, PostgreSQL and Redis switch the account itself off, while MongoDB's user is disabled
    // by emptying its roles. Enabling it therefore has to grant something again: even with all
    // flags off it gets "read" on the database. An unknown action and an engine without accounts
    // end in the same message.
    const QList<Case> cases = {
        {E::mysql, "revoke", "ALTER USER 'u'@'%' ACCOUNT LOCK"},
        {E::mysql, "enable", "ALTER USER 'u'@'%' ACCOUNT UNLOCK"},
        {E::postgresql, "disable", "ALTER ROLE \"u\" NOLOGIN"},
        {E::postgresql, "verify", "SELECT 1 FROM pg_roles WHERE rolname = 'u'"},
        {E::sqlServer, "enable", "ALTER LOGIN [u] ENABLE"},
        {E::redis, "disable", "ACL SETUSER \"u\" off"},
        {E::redis, "verify", "ACL GETUSER \"u\""},
        {E::mongodb, "disable", "db.updateUser({\"user\":\"u\",\"roles\":[]})"},
        {E::mongodb, "enable", "db.updateUser({\"user\":\"u\",\"roles\":[{\"role\":\"read\",\"db\":\"app\"}]})"},
        {E::mongodb, "verify", "db.getUser({\"user\":\"u\"})"},
        {E::mysql, "rename", "state: This database access action is not supported."},
        {E::sqlite, "verify", "state: This database access action is not supported."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textOrFailure([&] {
                      return DatabaseAccountStatements(c.engine).statusChange(c.action, "u", "app",
                                                                              {false, false, false, false});
                  }),
                  c.expected);
}

TEST(ManagedAccountStatus, RotateRegrantAndDrop)
{
    // On Oracle a rotation also unlocks the account, so the new password works even if the account
    // was locked before.
    EXPECT_EQ(DatabaseAccountStatements(E::oracle).rotatePassword("U", "pw"),
              "ALTER USER \"U\" IDENTIFIED BY \"pw\" ACCOUNT UNLOCK");
    EXPECT_EQ(DatabaseAccountStatements(E::mongodb).rotatePassword("u", "pw"), "db.updateUser({\"user\":\"u\",\"pwd\":\"pw\"})");
    // Dropping a member that isn't in the role is an error on SQL Server, so each removal first
    // asks whether the membership exists.
    EXPECT_EQ(DatabaseAccountStatements(E::sqlServer).revocations("u").first(),
              "IF IS_ROLEMEMBER('db_datareader', 'u') = 1 ALTER ROLE db_datareader DROP MEMBER [u]");
    // Unlike provision, grants leaves out CONNECT on the database. The flags here are read and
    // ddl, which add SELECT and CREATE to the schema usage.
    EXPECT_EQ(DatabaseAccountStatements(E::postgresql).grants("u", "app", {true, false, true, false}),
              QStringList({"GRANT USAGE ON SCHEMA public TO \"u\"", "GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"u\"",
                           "GRANT CREATE ON SCHEMA public TO \"u\""}));
    // PostgreSQL refuses to drop a role that still owns objects or holds rights. Login is
    // therefore closed first, owned objects pass to the current user, DROP OWNED clears the
    // remaining rights, and the role goes last.
    EXPECT_EQ(DatabaseAccountStatements(E::postgresql).drop("u", "app"),
              QStringList({"ALTER ROLE \"u\" NOLOGIN", "REVOKE CONNECT ON DATABASE \"app\" FROM \"u\"",
                           "REASSIGN OWNED BY \"u\" TO CURRENT_USER", "DROP OWNED BY \"u\"", "DROP ROLE \"u\""}));
    // Without a database name there is no leading USE, so the user is dropped from the current
    // database. The login belongs to the server and is dropped from master.
    EXPECT_EQ(DatabaseAccountStatements(E::sqlServer).drop("u", ""),
              QStringList({"DROP USER [u]", "USE master", "DROP LOGIN [u]"}));
    // Redis needs no separate revocations: its account command above starts its rules with
    // "-@all", which clears earlier command rights.
    EXPECT_TRUE(DatabaseAccountStatements(E::redis).revocations("u").isEmpty());
}

TEST(ManagedPassword, FortyCharactersFromEverySetAndNothingElse)
{
    // The sets leave out I, O, l, 0 and 1, which are easily mistaken for each other when a
    // password is read or typed.
    const QString upper = "ABCDEFGHJKLMNPQRSTUVWXYZ", lower = "abcdefghijkmnopqrstuvwxyz", digits = "23456789",
                  symbols = "-_";
    QSet<QString> seen;
    QSet<QChar> firstCharacters;
    // Many passwords are drawn because one could hold every set, or start with an unusual
    // character, by chance.
    for (int i = 0; i < 200; ++i) {
        const QString password = newManagedPassword();
        ASSERT_EQ(password.size(), 40);
        auto anyOf = [&](const QString &set) {
            return std::any_of(password.begin(), password.end(), [&](QChar c) { return set.contains(c); });
        };
        EXPECT_TRUE(anyOf(upper) && anyOf(lower) && anyOf(digits) && anyOf(symbols)) << qPrintable(password);
        for (const QChar c : password)
            ASSERT_TRUE((upper + lower + digits + symbols).contains(c)) << qPrintable(password);
        seen.insert(password);
        firstCharacters.insert(password.front());
    }
    // A repeat among 200 passwords of 40 characters would point to a generator that isn't random.
    EXPECT_EQ(seen.size(), 200);
    // The shuffle moves the fixed first draw (an upper-case letter) away from the front.
    EXPECT_GT(firstCharacters.size(), 24);
}

} // namespace
