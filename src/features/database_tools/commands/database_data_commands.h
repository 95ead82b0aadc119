#pragma once

#include "core/task_scope.h"
#include "features/database_services/backup/database_backup_service.h"
#include "features/database_services/redis/database_redis_key_plan.h"
#include "features/database_services/results/database_query_result.h"
#include "features/database_services/runtime/database_session.h"
#include "features/database_services/selection/database_statement.h"

#include <QDateTime>
#include <QObject>
#include <functional>

class DatabaseExportRunner;
class DatabaseFileChooser;
class QWidget;

// What a workspace screen lends the data commands.
struct DatabaseCommandHost {
    QWidget *window = nullptr;
    std::function<DatabaseProfile()> profile;
    std::function<bool(const QString &flag)> allows;
    std::function<DatabaseSession *()> session;
    std::function<void(const QString &status)> setStatus;
    // The selection, else the statement under the caret.
    std::function<QString()> selectedSql;
    // The permission gate's refusal of a text, statement by statement.
    std::function<std::optional<QString>(const QString &sql)> blockedReason;
    std::function<bool()> statementRunning;
    std::function<bool()> transactionOpen;
    // Closes the screen's session (and forgets it); reconnect opens a fresh one.
    std::function<QCoro::Task<>()> closeSession;
    std::function<QCoro::Task<>()> reconnect;
    // Puts statements into the table's review tab.
    std::function<void(const DatabaseTableRef &table, const QString &sql)> stageDataChange;
    std::function<QCoro::Task<bool>(QString message)> confirmRestore;
    // The screen's run flag (a key change must not overlap a run or a page load).
    std::function<void(bool running)> setRunning;
    // Reads the browsed page again at the same cursor.
    std::function<QCoro::Task<>()> reloadBrowsePage;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

// Backup and restore, CSV import and query export, and scheduling the current query: the
// commands check their permission and the screen's state themselves, since shortcuts reach
// them directly.
class DatabaseDataCommands : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCsvImportLimit = 52428800;

    DatabaseDataCommands(DatabaseCommandHost host, DatabaseFileChooser &files, QObject *parent = nullptr);

    bool backupBusy() const { return _backupBusy; }
    bool exporting() const { return _exporting; }

    QCoro::Task<> backupDatabase();
    QCoro::Task<> restoreDatabase();
    // result: the tab's active result (its columns are the mapping's targets).
    QCoro::Task<> importCsv(std::optional<DatabaseTableRef> table, DatabaseQueryResult result);
    QCoro::Task<> exportQuery();
    QCoro::Task<> createExportSchedule(DatabaseExportRunner &runner, QString tabTitle, QString deviceId);
    // A row of the browsed result (none: a new row): the row editor stages its statement for
    // review; on Redis the key editor's change is planned and applied at once.
    QCoro::Task<> editResultRow(std::optional<DatabaseTableRef> table, DatabaseQueryResult result,
                                std::optional<int> row);
    QCoro::Task<> applyRedisKeyChange(DatabaseTableRef table, DatabaseRedisKeyChange change);

    // A review tab's text with one more staged statement: trailing blanks go, one empty line
    // separates them.
    static QString appendStatement(const QString &text, const QString &statement);
    // A review tab's text once the statements that ran (in the run's order) have left it;
    // the rest stays as written.
    static QString withoutRunStatements(DatabaseEngine engine, const QString &text, const QStringList &ran);
    // The text without the statements at these places (in order), each with the blanks after it.
    static QString withoutStatements(const QString &text, const QList<DatabaseStatement> &places);

    // "main-2026-03-05T14-07-09.sql": name, local time without its fraction, extension.
    static QString backupFileName(const QString &profileName, const QDateTime &at, const QString &extension);
    static QString exportFileName(const QDateTime &at);

signals:
    void changed();

private:
    // Why a backup or restore must wait, or nothing.
    std::optional<QString> busyReason() const;
    QCoro::Task<> reconnectShowing(QString outcome);

    DatabaseCommandHost _host;
    DatabaseFileChooser &_files;
    bool _backupBusy = false;
    bool _exporting = false;
    TaskScope _tasks;
};
