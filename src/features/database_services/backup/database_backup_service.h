#pragma once

#include "features/database_services/profiles/database_profile.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QStringList>
#include <optional>

enum class DatabaseBackupAction { backup, restore };

// One prepared run of an engine's own tool. Passwords travel only in `environment` or in
// the MongoDB credentials file, never in `arguments`.
struct DatabaseBackupCommand {
    QString executable;
    QStringList arguments;
    QMap<QString, QString> environment;
    std::optional<QString> inputFile;
    bool operator==(const DatabaseBackupCommand &) const = default;
};

// Backs a saved database up into a local file and restores it: SQLite by copying the file,
// the others with pg_dump/pg_restore, mysqldump/mysql, mongodump/mongorestore and redis-cli
// found on the search path.
class DatabaseBackupService {
public:
    static bool supports(DatabaseEngine engine, DatabaseBackupAction action);
    static QString extensionFor(DatabaseEngine engine);
    static DatabaseBackupCommand buildCommand(DatabaseBackupAction action, const std::optional<QString> &credentialsFile,
                                              const QString &file, const DatabaseProfile &profile);

    QCoro::Task<> backup(DatabaseProfile profile, QString file) const;
    QCoro::Task<> restore(DatabaseProfile profile, QString file) const;

private:
    QCoro::Task<> execute(DatabaseProfile profile, DatabaseBackupAction action, QString file) const;
};
