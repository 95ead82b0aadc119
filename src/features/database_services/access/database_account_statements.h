#pragma once

#include "features/database_services/access/database_access_flags.h"
#include "features/database_services/profiles/database_profile.h"

#include <QStringList>

// The statements and commands that manage a project member's own database account, per
// engine. Pure; SQLite has no accounts and is refused with StateError.
class DatabaseAccountStatements {
public:
    explicit DatabaseAccountStatements(DatabaseEngine engine) : _engine(engine) {}

    // "trvx_t<project>_u<user>", upper case on Oracle.
    QString username(qint64 projectId, qint64 userId) const;
    // The profile's "database" parameter, else its "service", else empty.
    static QString targetDatabase(const DatabaseProfile &profile);

    // Create the account and grant the flags; the first statement creates it.
    QStringList provision(const QString &name, const QString &password, const QString &database,
                          const DatabaseAccessFlags &flags) const;
    QString rotatePassword(const QString &name, const QString &password) const;
    QString disable(const QString &name) const;
    // "disable", "enable", "revoke" (disables) or "verify" (existence query).
    QString statusChange(const QString &action, const QString &name, const QString &database,
                         const DatabaseAccessFlags &flags) const;
    // Run one by one, failures ignored, before grants().
    QStringList revocations(const QString &name) const;
    QStringList grants(const QString &name, const QString &database, const DatabaseAccessFlags &flags) const;
    QStringList drop(const QString &name, const QString &database) const;

private:
    void refuseSqlite() const;
    QStringList mysqlGrants(const QString &name, const QString &database, const DatabaseAccessFlags &flags) const;
    QStringList postgresGrants(const QString &name, const DatabaseAccessFlags &flags) const;
    QStringList oracleGrants(const QString &name, const DatabaseAccessFlags &flags) const;
    QStringList sqlServerRoles(const QString &name, const DatabaseAccessFlags &flags) const;
    QString redisPermissions(const DatabaseAccessFlags &flags) const;

    DatabaseEngine _engine;
};
