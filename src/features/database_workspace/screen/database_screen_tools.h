#pragma once

#include "features/database/connection/meta_data_node.h"
#include "features/database_services/dialect/dialect_records.h"
#include "features/database_workspace/screen/database_workspace_options.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabaseAiSide;
class DatabaseDataCommands;
class DatabaseExportRunner;
class DatabaseQueryRunner;
class DatabaseQueryTabSet;
class DatabaseResultsPane;
class DatabaseSavedQueries;
class DatabaseSchemaCommands;
class DatabaseSchemaTree;
class KnownHostsService;
class QMenu;
class QToolButton;
class QWidget;
struct DatabaseAiContext;
struct DatabaseQueryExecution;
struct DatabaseQueryHistoryRecord;
struct DatabaseQueryResult;
struct DatabaseScreenState;

// A screen's side of the database tools: it builds their objects (saved queries and history,
// the data and schema commands, scheduled exports, the assistant), lends them the hosts
// they work through, and makes the buttons and menus that start them, placing those of the
// schema panel and the results bar itself; the screen places the header's and toolbar's.
class DatabaseScreenTools : public QObject {
    Q_OBJECT
public:
    // What the tools ask of their screen.
    struct Host {
        QWidget *screen = nullptr;
        KnownHostsService *knownHosts = nullptr;
        std::function<void(const QString &status)> setStatus;
        std::function<void()> updateControls;
        std::function<QCoro::Task<>()> reconnect;
        std::function<void(QCoro::Task<> task, const QString &operationId)> startTask;
        // The screen's event lines (saved queries, history, schedules).
        std::function<void(const QString &line)> events;
    };

    DatabaseScreenTools(DatabaseScreenState &state, DatabaseQueryTabSet &tabs, DatabaseQueryRunner &runner,
                        DatabaseSchemaTree &tree, DatabaseResultsPane &results, DatabaseWorkspaceOptions options,
                        Host host);
    // The tools' work ends before the state their hosts lend goes.
    ~DatabaseScreenTools() override;

    void updateControls();

    // Saved queries and history.
    QCoro::Task<> saveCurrentQuery();
    void showSavedQueries();
    void showQueryHistory();
    DatabaseSavedQueries &savedQueries() const { return *_queries; }
    QList<DatabaseQueryHistoryRecord> history() const;
    void recordHistory(const QString &tabId, const DatabaseQueryExecution &execution);
    void sendHistory();

    // Data commands: export, schedules, backup and restore, rows and keys, CSV import.
    QCoro::Task<> exportQuery();
    void showExportSchedules();
    QCoro::Task<> createExportSchedule();
    QCoro::Task<> backupDatabase();
    QCoro::Task<> restoreDatabase();
    // A row of the active result (none: a new row or key).
    QCoro::Task<> editResultRow(std::optional<int> row);
    QCoro::Task<> insertResultRow();
    QCoro::Task<> importCsv();
    DatabaseExportRunner &exportRunner() const { return *_exports; }
    // The statement goes to the table's review tab, which collects every staged change.
    void stageDataChange(const DatabaseTableRef &table, const QString &sql);

    // Schema commands.
    QCoro::Task<> showCreateTable();
    QCoro::Task<> showCreateObject();
    QCoro::Task<> showDropObject();
    QCoro::Task<> showSecurity();
    void showObjects();
    // A table of the schema tree; its children are the current columns.
    QCoro::Task<> modifyTable(MetaDataNode tableNode, DatabaseTableRef table);

    // The assistant.
    DatabaseAiSide *ai() const { return _ai; }
    DatabaseAiContext aiContext(bool includeSampleRows) const;
    // Opens the assistant's SQL in a new tab, unrun.
    void insertAiSql(const QString &sql);

    QToolButton *backupButton() const { return _backupButton; }
    QMenu *backupMenu() const { return _backupMenu; }
    QToolButton *createTableButton() const { return _createTableButton; }
    QToolButton *metadataMenuButton() const { return _metadataMenuButton; }
    QMenu *metadataActionsMenu() const { return _metadataMenu; }
    QToolButton *saveButton() const { return _saveButton; }
    QToolButton *savedQueriesButton() const { return _savedButton; }
    QToolButton *historyButton() const { return _historyButton; }
    QToolButton *exportButton() const { return _exportButton; }
    QToolButton *schedulesButton() const { return _schedulesButton; }
    QToolButton *addRowButton() const { return _addRowButton; }
    QToolButton *importButton() const { return _importButton; }

private:
    void buildCommands();
    void buildButtons();
    void retranslate();
    // A prompt asked from one of the screen's dialogs stands over that dialog.
    QWidget *dialogParent();
    QCoro::Task<> closeSession();
    const DatabaseQueryResult *activeResult() const;
    std::optional<DatabaseTableRef> activeTableRef() const;

    DatabaseScreenState &_state;
    DatabaseQueryTabSet &_tabs;
    DatabaseQueryRunner &_runner;
    DatabaseSchemaTree &_tree;
    DatabaseResultsPane &_results;
    DatabaseWorkspaceOptions _options;
    Host _host;
    // History rows are recorded one by one during a run and sent once after it.
    bool _recordingHistory = false;

    DatabaseSavedQueries *_queries = nullptr;
    DatabaseDataCommands *_data = nullptr;
    DatabaseSchemaCommands *_schema = nullptr;
    DatabaseExportRunner *_exports = nullptr;
    DatabaseAiSide *_ai = nullptr;
    QToolButton *_backupButton = nullptr;
    QMenu *_backupMenu = nullptr;
    QToolButton *_createTableButton = nullptr;
    QToolButton *_metadataMenuButton = nullptr;
    QMenu *_metadataMenu = nullptr;
    QToolButton *_saveButton = nullptr;
    QToolButton *_savedButton = nullptr;
    QToolButton *_historyButton = nullptr;
    QToolButton *_exportButton = nullptr;
    QToolButton *_schedulesButton = nullptr;
    QToolButton *_addRowButton = nullptr;
    QToolButton *_importButton = nullptr;
};
