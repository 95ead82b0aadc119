/*
 * Builds the text of the statements that create, re-password, lock, check, re-grant and drop a
 * member's database account; nothing here connects to a server or runs anything. The engine given
 * at construction picks the syntax, and the helpers at the top turn names, passwords and flags
 * into that syntax. The per-engine grant builders serve both provision() and grants(), so a new
 * account and a re-granted one get the same rights from the same flags. Returned lists are ordered
 * and some steps rely on earlier ones, such as USE on SQL Server, so they belong in sequence on
 * one session.
 */
#include "features/database_services/access/database_account_statements.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/dialect/dialect_text.h"

namespace {

// The text arrives by value because replace() edits in place, which leaves the caller's string as
// it was. An inner quote is doubled so it stays part of the name: a"b becomes "a""b".
QString accountIdentifier(QString text)
{
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Inside brackets only the closing one can end the name, so only that one is doubled: a]b becomes
// [a]]b].
QString accountBracket(QString text)
{
    return QLatin1Char('[') + text.replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
}

QString accountLiteral(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// MySQL identifies an account by name and host together. The host is fixed to '%', any host, so
// create, alter, grant and drop all have to go through this helper to reach the same account.
QString mysqlAccount(QString name)
{
    return QLatin1Char('\'') + name.replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("'@'%'");
}

QString mysqlDatabase(QString name)
{
    return QLatin1Char('`') + name.replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
}

QString redisArgument(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Gives one role at most, since the stronger roles include the weaker: security wins over write,
// and write over read. Read plus write on shop therefore yields just readWrite on shop. An empty
// database name falls back to test, MongoDB's own default.
QString mongoRoles(const QString &database, const DatabaseAccessFlags &flags)
{
    // The empty list is a real value, not a missing one: sent with updateUser it takes away the
    // roles the user had.
    if (!flags.read && !flags.write && !flags.security)
        return QStringLiteral("[]");
    const QString role = flags.security ? QStringLiteral("dbOwner")
                         : flags.write  ? QStringLiteral("readWrite")
                                        : QStringLiteral("read");
    return QStringLiteral("[{\"role\":") + dialect_text::jsonString(role) + QStringLiteral(",\"db\":") +
           dialect_text::jsonString(database.isEmpty() ? QStringLiteral("test") : database) + QStringLiteral("}]");
}

// db.<command>({"user":...,"pwd":...,"roles":[...]}) with the keys in that order.
QString mongoUserCommand(const char *command, const QString &name, const std::optional<QString> &password = {},
                         const std::optional<QString> &roles = {})
{
    QString object = QStringLiteral("{\"user\":") + dialect_text::jsonString(name);
    // A key whose optional is unset is left out altogether. For updateUser that means "leave as it
    // is", so a password change keeps the roles and a role change keeps the password.
    if (password)
        object += QStringLiteral(",\"pwd\":") + dialect_text::jsonString(*password);
    if (roles)
        object += QStringLiteral(",\"roles\":") + *roles;
    return QStringLiteral("db.") + QLatin1String(command) + QLatin1Char('(') + object + QStringLiteral("})");
}

// Redis applies rules from left to right, so the order of this list decides the outcome. Read
// alone gives +@read, -@dangerous, +ping, +select.
QStringList redisRules(const DatabaseAccessFlags &flags)
{
    QStringList rules;
    if (flags.security) {
        rules.append(QStringLiteral("+@all"));
    } else {
        if (flags.read)
            rules.append(QStringLiteral("+@read"));
        if (flags.write)
            rules.append(QStringLiteral("+@write"));
        // Comes after the category grants because those categories overlap with @dangerous; KEYS,
        // for one, is in both @read and @dangerous and ends up refused.
        rules.append(flags.read || flags.write ? QStringLiteral("-@dangerous") : QStringLiteral("-@all"));
    }
    // Added last so that no earlier removal can take them away: even an account without flags can
    // still answer a ping and pick its database.
    rules << QStringLiteral("+ping") << QStringLiteral("+select");
    return rules;
}

} // namespace

// The name depends only on the two ids, so the same member of the same project gets the same name
// each time: project 12 and user 7 give trvx_t12_u7.
QString DatabaseAccountStatements::username(qint64 projectId, qint64 userId) const
{
    const QString name = QStringLiteral("trvx_t%1_u%2").arg(projectId).arg(userId);
    // Oracle folds unquoted names to upper case, but the statements here quote them, which makes
    // case count. Using upper case from the start keeps both spellings on the same account.
    return _engine == DatabaseEngine::oracle ? name.toUpper() : name;
}

// A missing key and an empty "database" value are treated alike, because value() returns an empty
// string for a key that is not there.
QString DatabaseAccountStatements::targetDatabase(const DatabaseProfile &profile)
{
    const QString database = profile.parameters.value(QStringLiteral("database"));
    return !database.isEmpty() ? database : profile.parameters.value(QStringLiteral("service"));
}

// The guard for builders whose switch ends in a default branch: with SQLite refused up front, that
// default stands for the remaining engines only.
void DatabaseAccountStatements::refuseSqlite() const
{
    if (_engine == DatabaseEngine::sqlite)
        throw StateError(FailureKind::DatabaseAccessSqliteUnsupported,
                         QStringLiteral("SQLite has no managed accounts."));
}

QStringList DatabaseAccountStatements::mysqlGrants(const QString &name, const QString &database,
                                                   const DatabaseAccessFlags &flags) const
{
    // A grant ON *.* would reach every database of the server, not the shared one.
    if (database.isEmpty())
        throw FormatError(FailureKind::DatabaseAccessMysqlNoDatabase,
                          QStringLiteral("A MySQL database is required for managed accounts."));
    const QString u = mysqlAccount(name);
    const QString on = QStringLiteral(" ON ") + mysqlDatabase(database) + QStringLiteral(".* TO ") + u;
    // ALL PRIVILEGES already contains what the other flags would add, so the list ends here with a
    // single statement. WITH GRANT OPTION lets the member pass these rights on.
    if (flags.security)
        return {QStringLiteral("GRANT ALL PRIVILEGES") + on + QStringLiteral(" WITH GRANT OPTION")};
    // One statement per flag: read and write on shop give a GRANT SELECT and a GRANT INSERT,
    // UPDATE, DELETE, both on shop's tables. With no flag set the list is empty.
    QStringList out;
    if (flags.read)
        out.append(QStringLiteral("GRANT SELECT") + on);
    if (flags.write)
        out.append(QStringLiteral("GRANT INSERT, UPDATE, DELETE") + on);
    if (flags.ddl)
        out.append(QStringLiteral("GRANT CREATE, ALTER, INDEX, DROP") + on);
    return out;
}

// ALL TABLES and ALL SEQUENCES cover what exists when the statement runs. Tables created later by
// others are reached by running grants() again.
QStringList DatabaseAccountStatements::postgresGrants(const QString &name, const DatabaseAccessFlags &flags) const
{
    const QString u = accountIdentifier(name);
    QStringList out;
    if (flags.read)
        out << QStringLiteral("GRANT USAGE ON SCHEMA public TO ") + u
            << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO ") + u;
    // The sequence grant goes with write because an INSERT into a serial column calls nextval(),
    // which needs a right on the sequence as well as on the table.
    if (flags.write)
        out << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO ") + u
            << QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO ") + u;
    if (flags.ddl)
        out << QStringLiteral("GRANT CREATE ON SCHEMA public TO ") + u;
    return out;
}

// The ANY privileges are system privileges and name no schema, which is why this builder takes no
// database. The split into three statements is mirrored in revocations(), so a change here needs
// the same change there.
QStringList DatabaseAccountStatements::oracleGrants(const QString &name, const DatabaseAccessFlags &flags) const
{
    const QString u = accountIdentifier(name);
    QStringList out;
    if (flags.read)
        out << QStringLiteral("GRANT SELECT ANY TABLE TO ") + u;
    if (flags.write)
        out << QStringLiteral("GRANT INSERT ANY TABLE, UPDATE ANY TABLE, DELETE ANY TABLE TO ") + u;
    if (flags.ddl)
        out << QStringLiteral("GRANT CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, CREATE TRIGGER TO ") + u;
    return out;
}

// These fixed roles belong to the current database, so the session must already be in the target
// one. provision() puts a USE before them when it has a name; grants() adds none and relies on the
// connection.
QStringList DatabaseAccountStatements::sqlServerRoles(const QString &name, const DatabaseAccessFlags &flags) const
{
    const QString u = accountBracket(name);
    QStringList out;
    if (flags.read)
        out << QStringLiteral("ALTER ROLE db_datareader ADD MEMBER ") + u;
    if (flags.write)
        out << QStringLiteral("ALTER ROLE db_datawriter ADD MEMBER ") + u;
    if (flags.ddl)
        out << QStringLiteral("ALTER ROLE db_ddladmin ADD MEMBER ") + u;
    if (flags.security)
        out << QStringLiteral("ALTER ROLE db_securityadmin ADD MEMBER ") + u;
    return out;
}

QString DatabaseAccountStatements::redisPermissions(const DatabaseAccessFlags &flags) const
{
    QStringList rules;
    for (const QString &rule : redisRules(flags))
        rules.append(redisArgument(rule));
    // Starts from -@all so that rights from an earlier call do not linger, then adds the rules. In
    // the same way resetkeys clears old key patterns before ~* opens all keys; the flags limit
    // commands, not keys.
    return redisArgument(QStringLiteral("-@all")) + QLatin1Char(' ') + rules.join(QLatin1Char(' ')) +
           QStringLiteral(" resetkeys ") + redisArgument(QStringLiteral("~*"));
}

QStringList DatabaseAccountStatements::provision(const QString &name, const QString &password, const QString &database,
                                                 const DatabaseAccessFlags &flags) const
{
    switch (_engine) {
    case DatabaseEngine::mysql: {
        // An empty database name throws here, so the caller gets no list at all and never has a
        // CREATE USER to run without its grants.
        const QStringList grantList = mysqlGrants(name, database, flags);
        return QStringList{QStringLiteral("CREATE USER ") + mysqlAccount(name) + QStringLiteral(" IDENTIFIED BY ") +
                           accountLiteral(password)} +
               grantList;
    }
    case DatabaseEngine::postgresql: {
        const QString u = accountIdentifier(name);
        QStringList out = {QStringLiteral("CREATE ROLE ") + u + QStringLiteral(" LOGIN PASSWORD ") +
                           accountLiteral(password)};
        // Without a database name the role is still created, and whether it may connect is left to
        // the server's existing CONNECT rights.
        if (!database.isEmpty())
            out.append(QStringLiteral("GRANT CONNECT ON DATABASE ") + accountIdentifier(database) + QStringLiteral(" TO ") +
                       u);
        return out + postgresGrants(name, flags);
    }
    case DatabaseEngine::oracle: {
        const QString u = accountIdentifier(name);
        // Oracle takes the password in double quotes like an identifier, which preserves its case
        // and allows characters such as "-". CREATE SESSION is what lets the new user log in.
        return QStringList{QStringLiteral("CREATE USER ") + u + QStringLiteral(" IDENTIFIED BY ") +
                               accountIdentifier(password),
                           QStringLiteral("GRANT CREATE SESSION TO ") + u} +
               oracleGrants(name, flags);
    }
    case DatabaseEngine::sqlServer: {
        const QString u = accountBracket(name);
        // A login exists on the server and a user inside one database, so both are needed. USE
        // stands between them because CREATE USER and the role changes act on the session's
        // current database.
        QStringList out = {QStringLiteral("CREATE LOGIN ") + u + QStringLiteral(" WITH PASSWORD = ") +
                           accountLiteral(password) + QStringLiteral(", CHECK_POLICY = ON")};
        if (!database.isEmpty())
            out.append(QStringLiteral("USE ") + accountBracket(database));
        out.append(QStringLiteral("CREATE USER ") + u + QStringLiteral(" FOR LOGIN ") + u);
        return out + sqlServerRoles(name, flags);
    }
    case DatabaseEngine::redis:
        // A single command does it all: a new Redis user starts switched off, so "on" is needed,
        // and resetpass must precede the ">" rule or it would wipe the password just added.
        return {QStringLiteral("ACL SETUSER ") + redisArgument(name) + QStringLiteral(" on resetpass ") +
                redisArgument(QLatin1Char('>') + password) + QLatin1Char(' ') + redisPermissions(flags)};
    case DatabaseEngine::mongodb:
        return {mongoUserCommand("createUser", name, password, mongoRoles(database, flags))};
    case DatabaseEngine::sqlite:
        break;
    }
    // Reached by SQLite, which leaves the switch through break; the call throws, and the return
    // after it only gives the function a value on every path.
    refuseSqlite();
    return {};
}

// On MySQL, PostgreSQL, Oracle and Redis the statement also unlocks the account or allows login
// again, so rotating the password of a disabled account enables it. SQL Server and MongoDB change
// the password alone.
QString DatabaseAccountStatements::rotatePassword(const QString &name, const QString &password) const
{
    refuseSqlite();
    switch (_engine) {
    case DatabaseEngine::mysql:
        return QStringLiteral("ALTER USER ") + mysqlAccount(name) + QStringLiteral(" IDENTIFIED BY ") +
               accountLiteral(password) + QStringLiteral(" ACCOUNT UNLOCK");
    case DatabaseEngine::postgresql:
        return QStringLiteral("ALTER ROLE ") + accountIdentifier(name) + QStringLiteral(" LOGIN PASSWORD ") +
               accountLiteral(password);
    case DatabaseEngine::oracle:
        return QStringLiteral("ALTER USER ") + accountIdentifier(name) + QStringLiteral(" IDENTIFIED BY ") +
               accountIdentifier(password) + QStringLiteral(" ACCOUNT UNLOCK");
    case DatabaseEngine::sqlServer:
        return QStringLiteral("ALTER LOGIN ") + accountBracket(name) + QStringLiteral(" WITH PASSWORD = ") +
               accountLiteral(password);
    case DatabaseEngine::redis:
        return QStringLiteral("ACL SETUSER ") + redisArgument(name) + QStringLiteral(" on resetpass ") +
               redisArgument(QLatin1Char('>') + password);
    default:
        return mongoUserCommand("updateUser", name, password);
    }
}

QString DatabaseAccountStatements::disable(const QString &name) const
{
    // Database and flags can stay empty because only "enable" on MongoDB reads them.
    return statusChange(QStringLiteral("disable"), name, {}, {});
}

QString DatabaseAccountStatements::statusChange(const QString &action, const QString &name, const QString &database,
                                                const DatabaseAccessFlags &flags) const
{
    const bool off = action == QLatin1String("disable") || action == QLatin1String("revoke");
    const bool on = action == QLatin1String("enable");
    const bool verify = action == QLatin1String("verify");
    // Checks the action before the switch, whose branches assume that whatever is neither verify
    // nor off means on. An unknown word would otherwise unlock the account.
    if (_engine == DatabaseEngine::sqlite || !(off || on || verify))
        throw StateError(FailureKind::Unexpected, QStringLiteral("This database access action is not supported."));
    switch (_engine) {
    case DatabaseEngine::mysql:
        // For the SQL engines verify is a plain lookup: a missing account gives no rows rather
        // than an error, so the caller has to look at the result.
        if (verify)
            return QStringLiteral("SELECT 1 FROM mysql.user WHERE user = ") + accountLiteral(name);
        return QStringLiteral("ALTER USER ") + mysqlAccount(name) +
               (off ? QStringLiteral(" ACCOUNT LOCK") : QStringLiteral(" ACCOUNT UNLOCK"));
    case DatabaseEngine::postgresql:
        if (verify)
            return QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ") + accountLiteral(name);
        return QStringLiteral("ALTER ROLE ") + accountIdentifier(name) +
               (off ? QStringLiteral(" NOLOGIN") : QStringLiteral(" LOGIN"));
    case DatabaseEngine::oracle:
        if (verify)
            return QStringLiteral("SELECT 1 FROM ALL_USERS WHERE USERNAME = ") + accountLiteral(name.toUpper());
        return QStringLiteral("ALTER USER ") + accountIdentifier(name) +
               (off ? QStringLiteral(" ACCOUNT LOCK") : QStringLiteral(" ACCOUNT UNLOCK"));
    case DatabaseEngine::sqlServer:
        if (verify)
            return QStringLiteral("SELECT 1 FROM sys.server_principals WHERE name = ") + accountLiteral(name);
        return QStringLiteral("ALTER LOGIN ") + accountBracket(name) +
               (off ? QStringLiteral(" DISABLE") : QStringLiteral(" ENABLE"));
    case DatabaseEngine::redis:
        if (verify)
            return QStringLiteral("ACL GETUSER ") + redisArgument(name);
        return QStringLiteral("ACL SETUSER ") + redisArgument(name) + (off ? QStringLiteral(" off") : QStringLiteral(" on"));
    default:
        if (verify)
            return mongoUserCommand("getUser", name);
        // MongoDB has no account lock, so disabling empties the role list and leaves the user and
        // its password in place.
        if (off)
            return mongoUserCommand("updateUser", name, std::nullopt, QStringLiteral("[]"));
        // Disabling threw the roles away, so enabling has to rebuild them from the flags. Read is
        // forced on, so an account whose flags are all off comes back with the read role instead
        // of none.
        return mongoUserCommand("updateUser", name, std::nullopt,
                                mongoRoles(database, {true, flags.write, flags.ddl, flags.security}));
    }
}

// Takes away object rights but leaves the right to log in: neither CONNECT on PostgreSQL nor
// CREATE SESSION on Oracle is revoked, and grants() does not give them back.
QStringList DatabaseAccountStatements::revocations(const QString &name) const
{
    refuseSqlite();
    const QString u = accountIdentifier(name);
    switch (_engine) {
    case DatabaseEngine::mysql:
        return {QStringLiteral("REVOKE ALL PRIVILEGES, GRANT OPTION FROM ") + mysqlAccount(name)};
    case DatabaseEngine::postgresql:
        return {QStringLiteral("REVOKE ALL PRIVILEGES ON ALL TABLES IN SCHEMA public FROM ") + u,
                QStringLiteral("REVOKE ALL PRIVILEGES ON ALL SEQUENCES IN SCHEMA public FROM ") + u,
                QStringLiteral("REVOKE ALL PRIVILEGES ON SCHEMA public FROM ") + u};
    case DatabaseEngine::oracle:
        // Oracle rejects a REVOKE of a privilege the user does not hold. Kept apart, the
        // statements fail one at a time: for a read-only member the second and third fail, and
        // SELECT ANY TABLE is still removed.
        return {QStringLiteral("REVOKE SELECT ANY TABLE FROM ") + u,
                QStringLiteral("REVOKE INSERT ANY TABLE, UPDATE ANY TABLE, DELETE ANY TABLE FROM ") + u,
                QStringLiteral("REVOKE CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, CREATE TRIGGER FROM ") + u};
    case DatabaseEngine::sqlServer: {
        QStringList out;
        // The membership test skips roles the member does not have. The three values go into one
        // arg() call, which fills the places in a single pass, so a "%1" inside a name is not
        // replaced in turn.
        for (const char *role : {"db_datareader", "db_datawriter", "db_ddladmin", "db_securityadmin"})
            out.append(QStringLiteral("IF IS_ROLEMEMBER('%1', %2) = 1 ALTER ROLE %1 DROP MEMBER %3")
                           .arg(QLatin1String(role), accountLiteral(name), accountBracket(name)));
        return out;
    }
    // Redis and MongoDB need no separate revocation: the Redis rules begin with -@all, and
    // updateUser replaces the whole role list.
    default:
        return {};
    }
}

QStringList DatabaseAccountStatements::grants(const QString &name, const QString &database,
                                              const DatabaseAccessFlags &flags) const
{
    refuseSqlite();
    switch (_engine) {
    case DatabaseEngine::mysql:
        return mysqlGrants(name, database, flags);
    case DatabaseEngine::postgresql:
        return postgresGrants(name, flags);
    case DatabaseEngine::oracle:
        return oracleGrants(name, flags);
    case DatabaseEngine::sqlServer:
        return sqlServerRoles(name, flags);
    case DatabaseEngine::redis:
        return {QStringLiteral("ACL SETUSER ") + redisArgument(name) + QLatin1Char(' ') + redisPermissions(flags)};
    default:
        return {mongoUserCommand("updateUser", name, std::nullopt, mongoRoles(database, flags))};
    }
}

QStringList DatabaseAccountStatements::drop(const QString &name, const QString &database) const
{
    refuseSqlite();
    switch (_engine) {
    case DatabaseEngine::mysql:
        return {QStringLiteral("DROP USER ") + mysqlAccount(name)};
    case DatabaseEngine::postgresql: {
        const QString u = accountIdentifier(name);
        // NOLOGIN comes first so that no new session can start under the role while the remaining
        // steps run.
        QStringList out = {QStringLiteral("ALTER ROLE ") + u + QStringLiteral(" NOLOGIN")};
        if (!database.isEmpty())
            out.append(QStringLiteral("REVOKE CONNECT ON DATABASE ") + accountIdentifier(database) +
                       QStringLiteral(" FROM ") + u);
        // The order protects the member's tables: REASSIGN hands them to the administrator, so
        // DROP OWNED finds only leftover privileges to remove. Swapped, it would delete the
        // tables. DROP ROLE must be last, as PostgreSQL refuses it while the role still owns or
        // holds anything.
        out << QStringLiteral("REASSIGN OWNED BY ") + u + QStringLiteral(" TO CURRENT_USER")
            << QStringLiteral("DROP OWNED BY ") + u << QStringLiteral("DROP ROLE ") + u;
        return out;
    }
    case DatabaseEngine::oracle:
        return {QStringLiteral("DROP USER ") + accountIdentifier(name)};
    case DatabaseEngine::sqlServer: {
        QStringList out;
        if (!database.isEmpty())
            out.append(QStringLiteral("USE ") + accountBracket(database));
        // Undoes provision() in reverse: the user goes while the session is in its database, then
        // the login goes from master.
        out << QStringLiteral("DROP USER ") + accountBracket(name) << QStringLiteral("USE master")
            << QStringLiteral("DROP LOGIN ") + accountBracket(name);
        return out;
    }
    case DatabaseEngine::redis:
        return {QStringLiteral("ACL DELUSER ") + redisArgument(name)};
    default:
        return {mongoUserCommand("dropUser", name)};
    }
}
