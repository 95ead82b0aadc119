/*
 * Creates, checks, changes and drops the per-member accounts that managed access uses on a
 * database server. Each operation opens an administrator connection with the owner's profile, runs
 * the engine's statements from DatabaseAccountStatements over it and then closes it. Provisioning
 * and verification also log in as the managed account, whose credential travels as a profile
 * encrypted once for the member and once for the owner. Because co_await is not allowed inside a
 * catch handler, failures are held in an exception_ptr or a flag, cleanup is awaited afterwards,
 * and the failure is rethrown last.
 */
#include "features/database_services/access/database_access_service.h"

#include "cloud/api_service.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/access/database_account_statements.h"
#include "features/database_services/access/managed_password.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QDateTime>

namespace {

// One row is enough: results fetched with this limit are looked at only for whether a first row
// exists and whether its first cell is null.
constexpr int kAccountStatementLimit = 1;

// Adapts a DatabaseSession to the connection interface the service works with, and owns it, so the
// session lives as long as the connection.
class RuntimeAccessConnection : public DatabaseAccessConnection {
public:
    explicit RuntimeAccessConnection(std::unique_ptr<DatabaseSession> session) : _session(std::move(session)) {}
    QCoro::Task<DatabaseQueryResult> query(QString text, int limit) override { return _session->query(text, limit); }
    QCoro::Task<> ping() override { return _session->ping(); }
    QCoro::Task<> close() override { return _session->close(); }

private:
    std::unique_ptr<DatabaseSession> _session;
};

QCoro::Task<std::unique_ptr<DatabaseAccessConnection>> openRuntime(KnownHostsService *knownHosts, DatabaseProfile profile)
{
    const DatabaseRuntimeService runtime(knownHosts);
    std::unique_ptr<DatabaseSession> session = co_await runtime.connect(profile);
    co_return std::make_unique<RuntimeAccessConnection>(std::move(session));
}

// Accepts null because the managed connection may never have been opened when an operation fails
// early.
QCoro::Task<> closeQuietly(DatabaseAccessConnection *connection)
{
    if (!connection)
        co_return;
    try {
        co_await connection->close();
    } catch (const std::exception &) {
        // Closing is best effort: the operation's own outcome is what the caller hears.
    }
}

QJsonObject step(const QString &label, const std::optional<QString> &error = std::nullopt)
{
    QJsonObject record{{QStringLiteral("label"), label}, {QStringLiteral("ok"), !error}};
    if (error)
        record.insert(QStringLiteral("error"), *error);
    return record;
}

QString failureMessage(const std::exception &failure)
{
    return QString::fromUtf8(failure.what());
}

// Reads an id that may arrive as a number or as text: 42 and " 42 " both give 42. Null, a missing
// key or "abc" give no value, since their text does not parse as an integer.
std::optional<qint64> readNullableInt(const QJsonValue &value)
{
    if (value.isDouble())
        return static_cast<qint64>(value.toDouble());
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// Copies the owner's profile, so host, port, engine and parameters stay the same, and swaps in the
// managed login and the grant's details. Saved queries, history and export schedules are emptied
// because the result is sealed for the member, who would otherwise receive the owner's.
DatabaseProfile managedProfile(const DatabaseProfile &owner, const QString &name, const QString &password,
                               std::optional<qint64> projectId, const QString &role, const QJsonObject &permissions,
                               std::optional<qint64> accessId)
{
    DatabaseProfile managed = owner;
    managed.username = name;
    managed.password = password;
    managed.savedQueries.clear();
    managed.queryHistory.clear();
    managed.exportSchedules.clear();
    managed.lastOpenedAt = QDateTime::currentDateTime();
    managed.isShared = true;
    managed.projectId = projectId;
    managed.accessRole = role;
    managed.accessPermissions = permissions;
    managed.accessId = accessId;
    return managed;
}

// An existence query answered with no row, or with Redis's nil, finds no account.
bool accountFound(const DatabaseQueryResult &result)
{
    // No rows means not found, and so does one row whose first cell is null; one row holding 1
    // means found. The cell count is checked first so that a row without cells is not asked for
    // its first one.
    return !result.rows.isEmpty() && !(result.rows.cellCount(0) > 0 && result.rows.isNull(0, 0));
}

// Runs the statements in list order and stops at the first that throws, leaving later ones unsent.
// The list is taken by value so that it lives in the coroutine frame across the awaits.
QCoro::Task<> runAll(DatabaseAccessConnection &connection, QStringList statements)
{
    for (const QString &statement : statements)
        co_await connection.query(statement, kAccountStatementLimit);
}

} // namespace

DatabaseAccessService::DatabaseAccessService(VaultAccess vault, ApiService &api, DatabaseAccessOpener opener)
    : _vault(vault), _api(api), _opener(std::move(opener))
{
}

DatabaseAccessOpener DatabaseAccessService::runtimeOpener(KnownHostsService *knownHosts)
{
    // The lambda is not a coroutine itself: it hands its capture to openRuntime as an argument, so
    // the running task does not depend on the lambda staying alive. The KnownHostsService is held
    // by plain pointer and must outlive the opener.
    return [knownHosts](DatabaseProfile profile) { return openRuntime(knownHosts, std::move(profile)); };
}

std::optional<QString> DatabaseAccessService::ownerPublicKey() const
{
    const auto key = _vault.vault.state().publicKey();
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

// Makes sure a MySQL profile names a database, because the grants are written for one target
// database. Other engines, and profiles with the field filled in, come back unchanged. Otherwise
// the first non-blank active schema is taken, then the sole application schema the administrator
// can see. The result is a changed copy; the caller's profile stays as it was.
QCoro::Task<DatabaseProfile> DatabaseAccessService::withDatabaseScope(DatabaseProfile profile,
                                                                      DatabaseAccessConnection &admin)
{
    if (profile.engine != DatabaseEngine::mysql || !profile.parameters.value(QStringLiteral("database")).trimmed().isEmpty())
        co_return profile;
    QString database;
    // Order matters: of the active schemas "", " shop " and "blog", the trimmed "shop" is chosen
    // and the server is not asked.
    for (const QString &schema : profile.activeSchemas) {
        if (!schema.trimmed().isEmpty()) {
            database = schema.trimmed();
            break;
        }
    }
    if (database.isEmpty()) {
        const DatabaseQueryResult schemas = co_await admin.query(
            QStringLiteral("SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME NOT IN "
                           "('information_schema', 'mysql', 'performance_schema', 'sys') ORDER BY SCHEMA_NAME"),
            100);
        QStringList candidates;
        for (int row = 0; row < schemas.rows.size(); ++row) {
            const QString name = schemas.rows.text(row, 0).trimmed();
            if (!name.isEmpty() && !candidates.contains(name))
                candidates.append(name);
        }
        // The choice must be unambiguous: "shop" alone is used, "shop" and "blog" together are
        // refused rather than guessed between, and an empty list is refused too.
        if (candidates.size() > 1)
            throw StateError(FailureKind::DatabaseAccessMysqlManyDatabases,
                             QStringLiteral("The MySQL account can access multiple databases. Set the Database field "
                                            "on the saved connection before sharing it."));
        if (candidates.isEmpty())
            throw StateError(FailureKind::DatabaseAccessMysqlNoDatabase,
                             QStringLiteral("The MySQL account has no accessible application database. Set the "
                                            "Database field on the saved connection."));
        database = candidates.first();
    }
    profile.parameters.insert(QStringLiteral("database"), database);
    co_return profile;
}

// Encrypts the same profile twice, because each side can open only what was sealed to its own
// public key. The member's parts have plain names and the owner's an "owner_" prefix;
// openOwnerCopy later reads the prefixed ones.
QCoro::Task<QJsonObject> DatabaseAccessService::sealForMemberAndOwner(DatabaseProfile managed, QString memberPublicKey,
                                                                      QString ownerPublicKey)
{
    SodiumCryptoService *crypto = co_await _vault.crypto.get();
    const QJsonObject item = managed.toVaultJson();
    const EncryptedVaultItem member = crypto->encryptVaultItem(item, memberPublicKey);
    const EncryptedVaultItem owner = crypto->encryptVaultItem(item, ownerPublicKey);
    co_return QJsonObject{{QStringLiteral("encrypted_blob"), member.encryptedBlob},
                          {QStringLiteral("nonce"), member.nonce},
                          {QStringLiteral("encrypted_key"), member.encryptedKey},
                          {QStringLiteral("owner_encrypted_blob"), owner.encryptedBlob},
                          {QStringLiteral("owner_nonce"), owner.nonce},
                          {QStringLiteral("owner_encrypted_key"), owner.encryptedKey}};
}

// Creates or takes over the member's account, applies its rights, proves that its login works and
// only then posts the grant. The order keeps a grant from being recorded for an account that
// cannot log in. When a step fails after the account was changed, the account is disabled before
// the failure goes on to the caller.
QCoro::Task<> DatabaseAccessService::provision(qint64 memberId, QString memberPublicKey, qint64 memberUserId,
                                               DatabaseProfile owner, QJsonObject permissions, QString role,
                                               qint64 projectId)
{
    if (owner.engine == DatabaseEngine::sqlite)
        throw StateError(FailureKind::DatabaseAccessSqliteUnsupported,
                         QStringLiteral("SQLite has no native user accounts and cannot be provisioned as managed "
                                        "database access."));
    const DatabaseAccountStatements statements(owner.engine);
    // The name is built from the project and user ids, without anything random, so sharing again
    // within a project can meet an account that already exists. The password is new on each call.
    const QString name = statements.username(projectId, memberUserId);
    const QString password = newManagedPassword();
    const DatabaseAccessFlags flags = DatabaseAccessFlags::fromPermissions(permissions);
    std::unique_ptr<DatabaseAccessConnection> admin = co_await _opener(owner);
    std::unique_ptr<DatabaseAccessConnection> managedConnection;
    QJsonArray steps{step(QStringLiteral("Connect administrator account"))};
    // Tells the cleanup whether this run has changed the account. While it is false, a failure
    // such as an unresolved MySQL database must not disable an account that was there before.
    bool touched = false;
    std::exception_ptr failure;
    try {
        const DatabaseProfile scoped = co_await withDatabaseScope(owner, *admin);
        const QStringList provisioning =
            statements.provision(name, password, DatabaseAccountStatements::targetDatabase(scoped), flags);
        // The flag carries the failure out of the handler, where the reset could not be awaited.
        // Any failure of the first statement is treated as an existing account; if the reset fails
        // as well, its exception is the one that ends the provisioning.
        bool created = true;
        try {
            co_await admin->query(provisioning.first(), kAccountStatementLimit);
        } catch (const std::exception &) {
            created = false;
        }
        if (!created) {
            // An account of that name exists already: it takes the new password and is unlocked.
            const QString reset = statements.rotatePassword(name, password);
            co_await admin->query(reset, kAccountStatementLimit);
        }
        touched = true;
        // The first statement created the account or was replaced by the reset, so only the rest
        // run: of three statements, the second and third.
        co_await runAll(*admin, provisioning.mid(1));
        steps.append(step(QStringLiteral("Create database account and apply privileges")));

        // There is no access id yet, because the grant is recorded only by the post below.
        const DatabaseProfile managed = managedProfile(scoped, name, password, projectId, role, permissions, std::nullopt);
        managedConnection = co_await _opener(managed);
        co_await managedConnection->ping();
        steps.append(step(QStringLiteral("Verify managed database login")));

        const std::optional<QString> ownerKey = ownerPublicKey();
        if (!ownerKey)
            throw StateError(FailureKind::DatabaseAccessNeedsVault,
                             QStringLiteral("Unlock the vault before provisioning database access."));
        const QJsonObject sealed = co_await sealForMemberAndOwner(managed, memberPublicKey, *ownerKey);
        QJsonObject body{{QStringLiteral("database_profile_id"), owner.id.toLongLong()},
                         {QStringLiteral("database_label"), owner.name},
                         {QStringLiteral("database_engine"), database_engine::wireName(owner.engine)},
                         {QStringLiteral("database_username"), name},
                         {QStringLiteral("role"), role},
                         {QStringLiteral("permissions"), permissions}};
        for (auto it = sealed.begin(); it != sealed.end(); ++it)
            body.insert(it.key(), it.value());
        body.insert(QStringLiteral("status"), QStringLiteral("active"));
        body.insert(QStringLiteral("provisioning_steps"), steps);
        const QString path = QStringLiteral("/projects/%1/members/%2/databases").arg(projectId).arg(memberId);
        co_await _api.post(path, body);
    } catch (...) {
        failure = std::current_exception();
    }
    // An account whose login or grant record failed must not stay usable, so it is disabled, not
    // dropped. This needs the administrator connection and therefore comes before the closing
    // below.
    if (failure && touched) {
        try {
            co_await admin->query(statements.disable(name), kAccountStatementLimit);
        } catch (const std::exception &) {
            // The first failure is the one the owner needs to see.
        }
    }
    co_await closeQuietly(managedConnection.get());
    co_await closeQuietly(admin.get());
    if (failure)
        std::rethrow_exception(failure);
}

// Opens the owner's sealed copy of the managed profile and checks that it still belongs to this
// grant. The check comes before the credential is used, so a copy for port 3306 is refused when
// the owner's profile now says 3307, with no login tried and no password reset.
QCoro::Task<DatabaseProfile> DatabaseAccessService::openOwnerCopy(QJsonObject grant, DatabaseProfile owner,
                                                                  QString accountName)
{
    const std::optional<QJsonObject> opened =
        co_await _vault.openItem(grant.value(QStringLiteral("owner_encrypted_blob")).toString(),
                                 grant.value(QStringLiteral("owner_encrypted_key")).toString(),
                                 grant.value(QStringLiteral("owner_nonce")).toString());
    if (!opened)
        throw StateError(FailureKind::DatabaseAccessNeedsVault,
                         QStringLiteral("Unlock the vault to verify database access."));
    const DatabaseProfile managed = DatabaseProfile::fromVaultJson(*opened);
    // Presence is compared as well as value, because value() gives an empty string for a missing
    // key. A "service" set to "" and no "service" at all therefore count as different.
    const auto sameParameter = [&](const char *key) {
        return managed.parameters.value(QLatin1String(key)) == owner.parameters.value(QLatin1String(key))
               && managed.parameters.contains(QLatin1String(key)) == owner.parameters.contains(QLatin1String(key));
    };
    if (managed.engine != owner.engine || managed.host != owner.host || managed.port != owner.port
        || managed.databaseFile != owner.databaseFile || !sameParameter("database") || !sameParameter("service")
        || managed.username != accountName)
        throw StateError(FailureKind::DatabaseAccessCredentialMismatch,
                         QStringLiteral("The saved managed credential does not match this database access grant."));
    co_return managed;
}

// Checks a grant from the administrator login down to a ping as the managed account, recording
// each stage as it passes. A grant with a complete owner copy is tested with the stored
// credential; one without it first gets a new password, sealed for both sides. So this can change
// the account's password, through that upgrade or through the retry after a refused login.
QCoro::Task<DatabaseAccessVerificationResult> DatabaseAccessService::verifyAccess(
    QJsonObject grant, QString memberPublicKey, std::function<void(QJsonObject)> onStep, DatabaseProfile owner,
    QString accountName)
{
    DatabaseAccessVerificationResult result;
    // Each entry is kept in the result and passed on at once, so a caller can show progress. An
    // empty onStep is allowed.
    const auto record = [&](const QJsonObject &entry) {
        result.steps.append(entry);
        if (onStep)
            onStep(entry);
    };
    std::unique_ptr<DatabaseAccessConnection> admin;
    std::unique_ptr<DatabaseAccessConnection> managedConnection;
    std::exception_ptr failure;
    try {
        admin = co_await _opener(owner);
        record(step(QStringLiteral("authenticate database administrator")));
        co_await admin->ping();
        record(step(QStringLiteral("verify administrator database connection")));
        const DatabaseAccountStatements statements(owner.engine);
        const QString database = DatabaseAccountStatements::targetDatabase(owner);
        const DatabaseAccessFlags flags =
            DatabaseAccessFlags::fromPermissions(grant.value(QStringLiteral("permissions")).toObject());
        // With "verify", statusChange gives a query that looks the account up, and its answer is
        // judged by accountFound.
        const QString existence = statements.statusChange(QStringLiteral("verify"), accountName, database, flags);
        const DatabaseQueryResult found = co_await admin->query(existence, kAccountStatementLimit);
        if (!accountFound(found))
            throw StateError(FailureKind::DatabaseAccessAccountNotFound,
                             QStringLiteral("Managed database account was not found."));
        record(step(QStringLiteral("verify managed database account")));
        if (!_vault.unlocked())
            throw StateError(FailureKind::DatabaseAccessNeedsVault,
                             QStringLiteral("Unlock the vault to verify database access."));

        // The three parts are useful only together: blob, nonce and key are all needed to decrypt,
        // so one empty part sends the grant down the upgrade path.
        const bool hasOwnerCopy = !grant.value(QStringLiteral("owner_encrypted_blob")).toString().isEmpty()
                                  && !grant.value(QStringLiteral("owner_nonce")).toString().isEmpty()
                                  && !grant.value(QStringLiteral("owner_encrypted_key")).toString().isEmpty();
        DatabaseProfile managed;
        if (hasOwnerCopy) {
            managed = co_await openOwnerCopy(grant, owner, accountName);
            record(step(QStringLiteral("decrypt managed verification credential")));
        } else {
            if (memberPublicKey.isEmpty())
                throw StateError(FailureKind::GrantMemberHasNoVault,
                                 QStringLiteral("The member vault key is unavailable for credential upgrade."));
            const std::optional<QString> ownerKey = ownerPublicKey();
            if (!ownerKey)
                throw StateError(FailureKind::DatabaseAccessNeedsVault,
                                 QStringLiteral("Unlock the vault to upgrade database access."));
            const std::optional<qint64> accessId = readNullableInt(grant.value(QStringLiteral("id")));
            // team_id is used whenever the key is present, and project_id is read only when it is
            // absent.
            const std::optional<qint64> projectId = readNullableInt(grant.contains(QStringLiteral("team_id"))
                                                                       ? grant.value(QStringLiteral("team_id"))
                                                                       : grant.value(QStringLiteral("project_id")));
            const QString role = grant.value(QStringLiteral("role")).toString(QStringLiteral("viewer"));
            const QJsonObject permissions = grant.value(QStringLiteral("permissions")).toObject();
            managed = managedProfile(owner, accountName, newManagedPassword(), projectId, role, permissions, accessId);
            const QJsonObject sealed = co_await sealForMemberAndOwner(managed, memberPublicKey, *ownerKey);
            // The new credential is kept before the server hears it: a failure after this
            // leaves a stored password that the next verify can set again.
            if (accessId)
                co_await _api.put(QStringLiteral("/projects/database-access/%1").arg(*accessId), sealed);
            const QString upgrade = statements.rotatePassword(accountName, managed.password.value_or(QString()));
            co_await admin->query(upgrade, kAccountStatementLimit);
            // Set only once the server has accepted the new password, and left as it was when the
            // owner copy could be used.
            result.credentialUpdate = sealed;
            record(step(QStringLiteral("upgrade managed verification credential")));
        }

        // The retry needs awaits, so the handler only notes the refusal. A second refusal is not
        // caught here; it goes to the outer handler and ends the verification.
        bool loggedIn = true;
        try {
            managedConnection = co_await _opener(managed);
        } catch (const std::exception &) {
            loggedIn = false;
        }
        if (!loggedIn) {
            // The stored credential is the truth: a password changed by an interrupted
            // upgrade (or by hand) is set back to it, then the login is tried once more.
            const QString restore = statements.rotatePassword(accountName, managed.password.value_or(QString()));
            co_await admin->query(restore, kAccountStatementLimit);
            managedConnection = co_await _opener(managed);
        }
        record(step(QStringLiteral("authenticate managed database account")));
        co_await managedConnection->ping();
        record(step(QStringLiteral("verify managed database connection")));
    } catch (...) {
        failure = std::current_exception();
    }
    // The result is lost when the failure is rethrown, so this last entry reaches the caller
    // through onStep alone.
    if (failure) {
        const bool lastFailed = !result.steps.isEmpty()
                                && !result.steps.last().toObject().value(QStringLiteral("ok")).toBool();
        if (!lastFailed) {
            QString message;
            // Rethrowing is how the stored exception gets its type back, so that its text can be
            // read; one not derived from std::exception gets the fixed wording.
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                message = failureMessage(error);
            } catch (...) {
                message = QStringLiteral("Unknown error");
            }
            // The label depends on how far the run came. If the administrator login itself fails,
            // no step exists yet and the entry reads "connect to database"; after one or more
            // passed steps it reads "verify database access".
            record(step(result.steps.isEmpty() ? QStringLiteral("connect to database")
                                               : QStringLiteral("verify database access"),
                        message));
        }
    }
    co_await closeQuietly(managedConnection.get());
    co_await closeQuietly(admin.get());
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Runs the one statement that statusChange gives for the action. Only "verify" looks at the answer
// and throws when no account is found; for other actions, a statement that does not throw counts
// as success.
QCoro::Task<> DatabaseAccessService::changeAccountStatus(QString action, DatabaseProfile owner, QJsonObject permissions,
                                                         QString accountName)
{
    std::unique_ptr<DatabaseAccessConnection> admin = co_await _opener(owner);
    std::exception_ptr failure;
    try {
        const DatabaseAccountStatements statements(owner.engine);
        if (owner.engine == DatabaseEngine::sqlite)
            throw StateError(FailureKind::DatabaseAccessSqliteUnsupported,
                             QStringLiteral("This database access action is not supported."));
        const QString statement = statements.statusChange(action, accountName,
                                                          DatabaseAccountStatements::targetDatabase(owner),
                                                          DatabaseAccessFlags::fromPermissions(permissions));
        const DatabaseQueryResult result = co_await admin->query(statement, kAccountStatementLimit);
        if (action == QLatin1String("verify") && !accountFound(result))
            throw StateError(FailureKind::DatabaseAccessAccountNotFound,
                             QStringLiteral("Managed database account was not found."));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeQuietly(admin.get());
    if (failure)
        std::rethrow_exception(failure);
}

// Replaces the account's rights instead of working out the difference: the revocations run first,
// then the grants for the new flags. In the other order the revocations would take away what had
// just been granted.
QCoro::Task<> DatabaseAccessService::updateAccountPermissions(DatabaseProfile owner, QJsonObject permissions,
                                                              QString accountName)
{
    std::unique_ptr<DatabaseAccessConnection> admin = co_await _opener(owner);
    std::exception_ptr failure;
    try {
        const DatabaseProfile scoped = co_await withDatabaseScope(owner, *admin);
        const DatabaseAccountStatements statements(owner.engine);
        const QStringList revocations = statements.revocations(accountName);
        const QStringList grants = statements.grants(accountName, DatabaseAccountStatements::targetDatabase(scoped),
                                                     DatabaseAccessFlags::fromPermissions(permissions));
        // Each revocation has its own try, so one that fails does not keep the next from running.
        // The grants go through runAll, where a failure is passed on.
        for (const QString &revocation : revocations) {
            try {
                co_await admin->query(revocation, kAccountStatementLimit);
            } catch (const std::exception &) {
                // A right the account never held cannot be revoked; the grants below decide.
            }
        }
        co_await runAll(*admin, grants);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeQuietly(admin.get());
    if (failure)
        std::rethrow_exception(failure);
}

// Drops the account with the engine's list of statements, in order. An error stops the list and
// reaches the caller once the connection is closed, so a normal return means that each statement
// was accepted.
QCoro::Task<> DatabaseAccessService::revokeAccount(DatabaseProfile owner, QString accountName)
{
    std::unique_ptr<DatabaseAccessConnection> admin = co_await _opener(owner);
    std::exception_ptr failure;
    try {
        const DatabaseAccountStatements statements(owner.engine);
        co_await runAll(*admin, statements.drop(accountName, DatabaseAccountStatements::targetDatabase(owner)));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeQuietly(admin.get());
    if (failure)
        std::rethrow_exception(failure);
}
