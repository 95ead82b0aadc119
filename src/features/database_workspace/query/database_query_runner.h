#pragma once

#include "features/database_services/dialect/dialect_records.h"
#include "features/database_services/selection/database_statement.h"
#include "features/database_workspace/browse/database_browse_options.h"
#include "features/database_workspace/query/database_query_execution.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class DatabaseQueryTabSet;
class DatabaseResultsPane;
class DatabaseRunResults;
class QWidget;
class TaskScope;
struct DatabaseScreenState;

// What runs on a screen's session and lands in a query tab's results: a run of statements,
// a table's page, a plan or a transaction step, one at a time. Every run passes the
// permission gate statement by statement before anything runs, and runs its statements one
// after another; a shared profile's statements are audited.
class DatabaseQueryRunner {
public:
    // What the runner asks of its screen.
    struct Host {
        QWidget *window = nullptr;
        std::function<void(const QString &status)> setStatus;
        // The controls, after what runs or the transaction changed.
        std::function<void()> updateControls;
        std::function<void()> renderResults;
        std::function<void()> runEnded;
        // A statement's history row; the rows of a run go out together once it ends.
        std::function<void(const QString &tabId, const DatabaseQueryExecution &execution)> recordHistory;
        std::function<void()> sendHistory;
        std::function<QCoro::Task<>()> refreshMetadata;
        // The screen's event lines (audit records).
        std::function<void(const QString &line)> events;
    };

    DatabaseQueryRunner(DatabaseScreenState &state, DatabaseQueryTabSet &tabs, DatabaseResultsPane &results,
                        TaskScope &tasks, Host host);

    // The selection, else the statement under the caret.
    QString selectedSql() const;
    QCoro::Task<> runQuery();
    QCoro::Task<> runAll();
    QCoro::Task<> cancelQuery();
    // The plan of the statement under the caret (or the selection) as a new result.
    QCoro::Task<> explainQuery();
    // "begin", "commit" or "rollback".
    QCoro::Task<> transaction(QString action);

    // Tables: a table's pages open in a query tab of their own.
    QCoro::Task<> browseTable(DatabaseTableRef table);
    QCoro::Task<> nextBrowsePage();
    QCoro::Task<> previousBrowsePage();
    QCoro::Task<> applyBrowseOptions(DatabaseBrowseOptions options);
    QCoro::Task<> showBrowseOptions();
    QCoro::Task<> loadBrowsePage(QString tabId, bool fromStart);

private:
    // What a run was split from: the text and its statements' places.
    struct RunSource {
        QString text;
        QList<DatabaseStatement> places;
    };

    QCoro::Task<> runText(QString text);
    QCoro::Task<> runStatements(QStringList statements, RunSource source);
    // A review tab keeps what did not run of it.
    void dropRunStatements(const QString &tabId, const RunSource &source, int completed);
    void appendExecution(const QString &tabId, DatabaseQueryExecution execution);
    // The tab that stands for the statements of a long run without one of their own.
    void appendSummary(const QString &tabId, DatabaseRunResults &kept);
    // During a long run the results are shown a few times a second, and once at its end.
    void renderRunResults();
    void audit(const QString &sql, const QString &status, const QJsonObject &metadata);
    // An UPDATE or DELETE of a review tab, whose row may have changed since it was read.
    bool isStagedRowChange(const QString &tabId, const QString &sql);
    void updateTransactionState(const QString &sql);

    DatabaseScreenState &_state;
    DatabaseQueryTabSet &_tabs;
    DatabaseResultsPane &_results;
    TaskScope &_tasks;
    Host _host;
};
