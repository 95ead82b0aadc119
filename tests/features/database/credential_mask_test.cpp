/*
 * Checks that passwords, hashes and secrets in a statement are replaced by *** while the text
 * around them stays as typed. The dialect tests hand pairs of input and full expected output to
 * one helper, which runs maskCredentials and compares the whole result. The last test works on
 * error messages instead: maskCredentialsIn gets the statement and a message that may repeat its
 * secrets. The tests share no state, so their order does not matter.
 */
#include "features/database/sql/credential_mask.h"

#include <gtest/gtest.h>

using namespace sql;

namespace {

// The expected text is the whole statement, so a case also fails when text outside the secret
// changes. Equal texts mean that nothing may be masked.
struct MaskCase {
    QString statement;
    QString expected;
};

// EXPECT_EQ lets the remaining cases run after one has failed, and std::string makes the printed
// texts readable.
void expectMasked(DialectType dialect, const QList<MaskCase> &cases)
{
    for (const MaskCase &c : cases)
        EXPECT_EQ(maskCredentials(dialect, c.statement).toStdString(), c.expected.toStdString()) << c.statement.toStdString();
}

TEST(CredentialMask, MySql)
{
    // A literal is masked as one piece with its quote style kept: 'p''w' becomes a single '***',
    // because the doubled quote does not end it. SET PASSWORD FOR masks the user and host literals
    // as well, whereas CREATE USER leaves them.
    expectMasked(DialectType::mysql,
                 {
                     {"CREATE USER 'u'@'%' IDENTIFIED BY 'p''w'", "CREATE USER 'u'@'%' IDENTIFIED BY '***'"},
                     {"CREATE USER u IDENTIFIED WITH mysql_native_password BY 's3cret'",
                      "CREATE USER u IDENTIFIED WITH mysql_native_password BY '***'"},
                     {"ALTER USER u IDENTIFIED WITH caching_sha2_password AS '$A$005$hash'",
                      "ALTER USER u IDENTIFIED WITH caching_sha2_password AS '***'"},
                     {"CREATE USER u IDENTIFIED BY \"dq\" PASSWORD EXPIRE", "CREATE USER u IDENTIFIED BY \"***\" PASSWORD EXPIRE"},
                     {"SET PASSWORD FOR 'u'@'%' = 'new'", "SET PASSWORD FOR '***'@'***' = '***'"},
                     {"SET PASSWORD = PASSWORD('old style')", "SET PASSWORD = PASSWORD('***')"},
                     {"GRANT ALL ON db.* TO u IDENTIFIED BY 'g'", "GRANT ALL ON db.* TO u IDENTIFIED BY '***'"},
                     {"CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='rp'", "CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='***'"},
                     {"CREATE USER u IDENTIFIED BY 'a\\'b'", "CREATE USER u IDENTIFIED BY '***'"},
                     {"/* note */ create user u identified by 'x'", "/* note */ create user u identified by '***'"},
                     // Quoted text that only looks like a credential changes nothing.
                     {"SELECT 'IDENTIFIED BY x' FROM t", "SELECT 'IDENTIFIED BY x' FROM t"},
                     {"SELECT * FROM t WHERE a > 5", "SELECT * FROM t WHERE a > 5"},
                 });
}

TEST(CredentialMask, PostgreSql)
{
    // Dollar quotes, tagged or not, and E'' strings come out as plain '***'. A literal after the
    // password is masked too, as VALID UNTIL 'infinity' shows, but user 'ru' before it stays.
    // PASSWORD NULL holds no literal and is left alone.
    expectMasked(DialectType::pg,
                 {
                     {"ALTER ROLE r LOGIN PASSWORD 'x'", "ALTER ROLE r LOGIN PASSWORD '***'"},
                     {"CREATE ROLE r PASSWORD $$dollar pw$$", "CREATE ROLE r PASSWORD '***'"},
                     {"CREATE ROLE r PASSWORD $t$tagged$t$ VALID UNTIL 'infinity'", "CREATE ROLE r PASSWORD '***' VALID UNTIL '***'"},
                     {"ALTER USER \"Bob\" WITH ENCRYPTED PASSWORD E'esc\\'aped'", "ALTER USER \"Bob\" WITH ENCRYPTED PASSWORD '***'"},
                     {"ALTER USER u PASSWORD NULL", "ALTER USER u PASSWORD NULL"},
                     {"CREATE USER MAPPING FOR u SERVER s OPTIONS (user 'ru', password 'rp')",
                      "CREATE USER MAPPING FOR u SERVER s OPTIONS (user 'ru', password '***')"},
                     {"SELECT $$PASSWORD 'x'$$", "SELECT $$PASSWORD 'x'$$"},
                 });
}

TEST(CredentialMask, SqlServerAndOracle)
{
    // The N prefix goes away together with the literal it belongs to.
    expectMasked(DialectType::mssql,
                 {
                     {"CREATE LOGIN [u] WITH PASSWORD = N'x', CHECK_POLICY = ON", "CREATE LOGIN [u] WITH PASSWORD = '***', CHECK_POLICY = ON"},
                     {"ALTER LOGIN u WITH PASSWORD = 'new' OLD_PASSWORD = 'old'", "ALTER LOGIN u WITH PASSWORD = '***' OLD_PASSWORD = '***'"},
                     {"CREATE CREDENTIAL c WITH IDENTITY = 'i', SECRET = 'sv'", "CREATE CREDENTIAL c WITH IDENTITY = 'i', SECRET = '***'"},
                 });
    // An Oracle password may be a bare word, which turns into *** without quotes. In p#1$x the #
    // and $ belong to the word; ending it at # would leave the rest readable.
    expectMasked(DialectType::oracle,
                 {
                     {"CREATE USER u IDENTIFIED BY bare_pw DEFAULT TABLESPACE users", "CREATE USER u IDENTIFIED BY *** DEFAULT TABLESPACE users"},
                     {"ALTER USER u IDENTIFIED BY \"Quoted pw\"", "ALTER USER u IDENTIFIED BY \"***\""},
                     {"ALTER USER u IDENTIFIED BY p#1$x", "ALTER USER u IDENTIFIED BY ***"},
                 });
}

TEST(CredentialMask, Redis)
{
    // Which arguments are secret depends on the command. AUTH hides the user name too, and in
    // HELLO it stops before SETNAME. ACL rules keep their leading >, < or #, so >plain becomes
    // >***. SET password secret stays, since password is merely a key there.
    expectMasked(DialectType::redis,
                 {
                     {"AUTH secret", "AUTH ***"},
                     {"auth default \"two words\"", "auth *** \"***\""},
                     {"HELLO 3 AUTH user pw SETNAME client", "HELLO 3 AUTH *** *** SETNAME client"},
                     {"MIGRATE h 6379 k 0 5000 AUTH pw KEYS a", "MIGRATE h 6379 k 0 5000 AUTH *** KEYS a"},
                     {"CONFIG SET requirepass pw maxmemory 1gb", "CONFIG SET requirepass *** maxmemory 1gb"},
                     {"CONFIG SET masterauth 'm pw'", "CONFIG SET masterauth '***'"},
                     {"ACL SETUSER bob on >plain <old #abc ~* +@all", "ACL SETUSER bob on >*** <*** #*** ~* +@all"},
                     {"ACL SETUSER \"u\" on resetpass \">pw\" \"-@all\"", "ACL SETUSER \"u\" on resetpass \">***\" \"-@all\""},
                     {"SET password secret", "SET password secret"},
                 });
}

TEST(CredentialMask, MongoDb)
{
    // The pwd field is found with or without quotes around its name. changeUserPassword and auth
    // take plain arguments, and both strings are masked, the user name included.
    expectMasked(DialectType::mongodb,
                 {
                     {"db.createUser({\"user\":\"u\",\"pwd\":\"x\\\"y\",\"roles\":[]})",
                      "db.createUser({\"user\":\"u\",\"pwd\":\"***\",\"roles\":[]})"},
                     {"db.createUser({user: 'u', pwd: 'x'})", "db.createUser({user: 'u', pwd: '***'})"},
                     {"db.changeUserPassword('u', 'np')", "db.changeUserPassword('***', '***')"},
                     {"db.auth(\"u\", \"ap\")", "db.auth(\"***\", \"***\")"},
                     {"db.users.find({name: 'x'})", "db.users.find({name: 'x'})"},
                 });
}

// An engine's error quotes the statement; its secrets are masked there too, in every form.
TEST(CredentialMask, ErrorTextQuotingTheStatement)
{
    const QString statement = QStringLiteral("CREATE USER u IDENTIFIED BY 'it''s' ROLE x");
    // The secret appears in two forms: as written, 'it''s', and as its value, it's. Both turn into
    // ***, the first together with its quotes. The quote after ROLE x belongs to the message and
    // stays.
    EXPECT_EQ(maskCredentialsIn(DialectType::mysql, statement,
                                QStringLiteral("near 'it''s' ROLE x' at line 1; password it's")),
              QStringLiteral("near *** ROLE x' at line 1; password ***"));
    // In a message the rule is replaced as a whole, so the > goes too, unlike in a masked
    // statement.
    EXPECT_EQ(maskCredentialsIn(DialectType::redis, QStringLiteral("ACL SETUSER u >abc"), QStringLiteral("bad rule >abc")),
              QStringLiteral("bad rule ***"));
    // Without a credential the message comes back unchanged, even though it repeats the 1 of the
    // statement.
    EXPECT_EQ(maskCredentialsIn(DialectType::pg, QStringLiteral("SELECT 1"), QStringLiteral("error at 1")),
              QStringLiteral("error at 1"));
}

} // namespace
