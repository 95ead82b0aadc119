#pragma once

#include "features/database/connection/connection_wrapper.h"
#include "features/database_services/dialect/database_dialect_service.h"
#include "features/database_services/runtime/database_browse_page.h"
#include "features/database_services/profiles/database_profile.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <functional>
#include <memory>

struct DatabaseRedisKeyPlan;

// One open connection over a saved profile: statements with timing, table pages, the
// schema tree, inspection, plans, CSV exports and Redis key pages and plans. The caller
// owns it and closes it.
class DatabaseSession {
public:
    static constexpr int kDefaultLimit = 1000;

    DatabaseSession(DatabaseProfile profile, std::unique_ptr<ConnectionWrapper> connection);

    const DatabaseProfile &profile() const { return _profile; }
    ConnectionWrapper &connection() const { return *_connection; }
    // The dialect of the profile's engine, as this session's server reads literals.
    DatabaseDialectService dialect() const;

    // The rows collected so far, after each batch that added some; a copy of it costs nothing.
    using QueryProgress = std::function<void(const DatabaseQueryResult &partial)>;

    // limit 0 or below collects every row.
    QCoro::Task<DatabaseQueryResult> query(QString statement, int limit = kDefaultLimit, QueryProgress progress = {});
    QCoro::Task<DatabaseBrowsePage> browsePage(DatabaseTableRef table, bool descending,
                                               std::optional<DatabaseBrowseFilter> filter, int limit, int offset,
                                               std::optional<QString> cursor, std::optional<QString> orderBy);
    QString browsePageSql(const DatabaseTableRef &table, bool descending, const std::optional<DatabaseBrowseFilter> &filter,
                          int limit, int offset, const std::optional<QString> &orderBy) const;
    QCoro::Task<QList<MetaDataNode>> metadata() { return _connection->metadata(); }
    QCoro::Task<QString> version() { return _connection->version(); }
    QCoro::Task<> ping() { return _connection->ping(); }
    QCoro::Task<> close() { return _connection->close(); }
    QCoro::Task<> cancel() { return _connection->killQuery(); }
    bool supportsCancel() const { return _connection->supportsKillQuery(); }
    QCoro::Task<> selectSchema(DatabaseRef ref) { return _connection->setCurrentSchema(std::move(ref)); }
    QCoro::Task<std::optional<DatabaseRef>> currentSchema() { return _connection->getCurrentSchema(); }
    bool isDangerous(const QString &statement) const;

    QCoro::Task<QList<DatabaseInspectionSection>> inspectTable(DatabaseTableRef table);
    QCoro::Task<QList<DatabaseInspectionSection>> security();
    QCoro::Task<QList<DatabaseInspectionSection>> objects();
    QCoro::Task<DatabaseQueryResult> explain(QString statement);
    // The table's primary key columns in key order; empty when it has none or the engine's
    // rows are matched by all their values.
    QCoro::Task<DatabaseTableKey> primaryKey(DatabaseTableRef table);
    // Streams every row into a CSV file, written under a temporary name and moved into
    // place only when the statement ran to its end; a cancel or failure raises and leaves
    // no file at path. Gives the number of data rows.
    QCoro::Task<qint64> exportCsv(QString statement, QString path);

    QCoro::Task<> applyRedisKeyPlan(DatabaseTableRef table, DatabaseRedisKeyPlan plan);

    // Reads whether the MySQL session takes backslash escapes in literals.
    QCoro::Task<> readLiteralMode();
    // Puts the session in the engine's own read-only mode, so the server refuses every change;
    // from then on a statement that would undo the mode, or a Redis command the server flags
    // as a change, is refused before it is sent.
    QCoro::Task<> enterReadOnly();
    bool readOnly() const { return _readOnly; }

private:
    QCoro::Task<QList<DatabaseInspectionSection>> runSections(QList<DatabaseInspectionQuery> queries, int limit);
    QCoro::Task<DatabaseBrowsePage> redisKeyPage(DatabaseTableRef table, std::optional<DatabaseBrowseFilter> filter,
                                                 int limit, std::optional<QString> cursor);
    QCoro::Task<> selectRedisDatabase(const DatabaseTableRef &table);
    // One command's reply, its cell parsed as JSON (plain text when it is none).
    QCoro::Task<QJsonValue> redisCommand(QString command);
    // The same, nothing when the command fails.
    QCoro::Task<std::optional<QJsonValue>> redisCommandIfAnswered(QString command);
    // Throws for a statement the read-only mode does not let through.
    QCoro::Task<> refuseChange(QString statement);
    QCoro::Task<bool> redisCommandChanges(QString statement);

    DatabaseProfile _profile;
    std::unique_ptr<ConnectionWrapper> _connection;
    bool _mysqlBackslashEscapes = true;
    bool _readOnly = false;
    QHash<QString, bool> _redisChanges; // by "COMMAND" or "COMMAND|SUBCOMMAND"
};
