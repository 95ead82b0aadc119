#pragma once

#include "core/task_scope.h"
#include "features/database_services/results/database_result_format_service.h"
#include "features/database_services/runtime/database_session.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/browse/database_browse_state.h"
#include "features/database_workspace/query/database_permission_gate.h"
#include "features/database_workspace/query/database_query_execution.h"
#include "features/database_workspace/query/database_run_results.h"
#include "features/database_workspace/screen/database_workspace_options.h"
#include "features/database_tools/queries/database_query_tabs.h"
#include "ui/line_clamped_label.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class DatabaseAiPanel;
class DatabaseDataCommands;
class DatabaseExportRunner;
class DatabaseQueryResultsView;
class DatabaseSavedQueries;
class DatabaseSchemaCommands;
struct DatabaseAiContext;
class DatabaseSqlEditor;
class EditorResultsSplit;
class KnownHostsService;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ResizeHandle;

// One open profile in the workspace window: its connection, the schema tree, query tabs
// (each an editor with the results of its runs, or a browsed table) and the status bar.
// Every run passes the permission gate statement by statement before anything runs, and
// runs its statements one after another; history and audit records go to the app as
// event lines. One thing at a time: a run, a table page, a plan or a transaction step.
// The database tools' commands (saved queries, row and key editing, import and export,
// schedules, schema objects, backup, the assistant) work on the screen through the hosts it
// lends them.
class DatabaseWorkspaceScreen : public QWidget, private DatabaseQueryTabs {
    Q_OBJECT
public:
    static constexpr int kDefaultRowLimit = DatabaseSession::kDefaultLimit;
    static const QList<int> kRowLimits;
    static constexpr int kMetadataWidth = 285;
    static constexpr int kMinMetadataWidth = 190;
    static constexpr int kMaxMetadataWidth = 520;
    static constexpr int kAiWidth = 340;
    static constexpr int kMinAiWidth = 260;
    static constexpr int kMaxAiWidth = 600;
    static constexpr int kProgressIntervalMs = 100;

    // Where the screen's event lines go (the process's standard output).
    using EventSink = std::function<void(const QString &line)>;

    DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts, EventSink events,
                            DatabaseWorkspaceOptions options = {}, QWidget *parent = nullptr);
    ~DatabaseWorkspaceScreen() override;

    const DatabaseProfile &profile() const { return _request.profile; }
    // Refused while something runs; asks before unsaved text or an open transaction goes.
    QCoro::Task<bool> confirmCloseDatabase();

    QCoro::Task<> connectSession();
    // The selection, else the statement under the caret.
    QCoro::Task<> runQuery();
    QCoro::Task<> runAll();
    QCoro::Task<> cancelQuery();
    // The plan of the statement under the caret (or the selection) as a new result.
    QCoro::Task<> explainQuery();
    // "begin", "commit" or "rollback".
    QCoro::Task<> transaction(QString action);
    QCoro::Task<> refreshMetadata();

    // Query tabs.
    int queryTabCount() const { return int(_tabs.size()); }
    int activeQueryTab() const { return _activeTab; }
    QString queryTabTitle(int index) const;
    // The tab's label: its title, with " •" while it holds unsaved text.
    QString queryTabLabel(int index) const;
    void addQueryTab(const QString &title = {}, const QString &sql = {});
    void selectQueryTab(int index);
    QCoro::Task<> closeQueryTab(int index);

    // The results of the active query tab.
    const QList<DatabaseQueryExecution> &executions() const;
    int activeExecution() const;
    void selectExecution(int index);
    void closeExecution(int index);
    void clearResults();
    QCoro::Task<> copyActiveResult(DatabaseResultFormat format);

    // Tables: a table's pages open in a query tab of their own.
    QCoro::Task<> browseTable(DatabaseTableRef table);
    QCoro::Task<> nextBrowsePage();
    QCoro::Task<> previousBrowsePage();
    QCoro::Task<> applyBrowseOptions(DatabaseBrowseOptions options);
    QCoro::Task<> showBrowseOptions();
    // The browse state of the active query tab, nothing for a plain query tab.
    const DatabaseBrowseState *browseState() const;
    QCoro::Task<> copyTableName(DatabaseTableRef table);
    void inspectTable(DatabaseTableRef table, const QStringList &columns, const QStringList &types);

    // Saved queries and history.
    QCoro::Task<> saveCurrentQuery();
    void showSavedQueries();
    void showQueryHistory();
    DatabaseSavedQueries &savedQueries() const { return *_queries; }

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

    // The assistant: shown at start unless a shared profile lacks "allow_ai".
    bool aiShown() const { return _aiShown; }
    void setAiShown(bool shown);
    DatabaseAiPanel *aiPanel() const { return _aiPanel; }
    DatabaseAiContext aiContext(bool includeSampleRows) const;
    // Opens the assistant's SQL in a new tab, unrun.
    void insertAiSql(const QString &sql);

    QString status() const { return _status; }
    bool connected() const { return _session != nullptr; }
    bool running() const { return _running; }
    bool inTransaction() const { return _inTransaction; }
    int rowLimit() const { return _rowLimit; }
    void setRowLimit(int limit);
    int metadataWidth() const { return _metadataWidth; }
    QList<DatabaseQueryHistoryRecord> history() const;

    DatabaseSqlEditor *editor() const;
    QTreeWidget *tree() const { return _tree; }
    QTabBar *queryTabBar() const { return _queryTabs; }
    QTabBar *resultTabBar() const { return _resultTabs; }
    DatabaseQueryResultsView *resultsView() const { return _resultsView; }
    EditorResultsSplit *split() const { return _split; }
    ResizeHandle *metadataHandle() const { return _metadataHandle; }
    QWidget *metadataPanel() const { return _metadataPanel; }
    QMenu *transactionMenu() const { return _transactionMenu; }
    QMenu *rowLimitMenu() const { return _limitMenu; }
    QMenu *runOptionsMenu() const { return _runOptionsMenu; }
    QToolButton *rowLimitButton() const { return _limitButton; }
    QPushButton *explainButton() const { return _explain; }
    QPushButton *runButton() const { return _run; }
    QToolButton *runOptionsButton() const { return _runOptions; }
    QToolButton *nextPageButton() const { return _nextPage; }
    QLabel *statusLine() const { return _statusLabel; }
    QToolButton *transactionButton() const { return _transactionButton; }
    QLabel *pageLabel() const { return _pageLabel; }
    QLabel *statusBarLimit() const { return _limitLabel; }
    QLabel *statusBarSummary() const { return _summaryLabel; }
    QLabel *statusBarConnection() const { return _connectionLabel; }
    QToolButton *backupButton() const { return _backupButton; }
    QMenu *backupMenu() const { return _backupMenu; }
    QToolButton *aiToggle() const { return _aiToggle; }
    QToolButton *createTableButton() const { return _createTableButton; }
    QMenu *metadataActionsMenu() const { return _metadataMenu; }
    QToolButton *saveButton() const { return _saveButton; }
    QToolButton *savedQueriesButton() const { return _savedButton; }
    QToolButton *historyButton() const { return _historyButton; }
    QToolButton *exportButton() const { return _exportButton; }
    QToolButton *schedulesButton() const { return _schedulesButton; }
    QToolButton *addRowButton() const { return _addRowButton; }
    QToolButton *importButton() const { return _importButton; }
    QWidget *aiSidePanel() const { return _aiSide; }
    ResizeHandle *aiHandle() const { return _aiHandle; }
    int aiWidth() const { return _aiWidth; }

signals:
    void stateChanged();

private:
    struct QueryTab {
        QString id;
        QString title;
        std::optional<QString> savedSql;
        std::optional<QString> savedQueryId;
        // The qualified name of the table whose staged changes this review tab collects.
        std::optional<QString> changeSetKey;
        DatabaseSqlEditor *editor = nullptr;
        QList<DatabaseQueryExecution> executions;
        int activeExecution = -1;
        std::optional<DatabaseBrowseState> browse;
    };

    // DatabaseQueryTabs, for saved queries and history.
    std::optional<DatabaseQueryTabs::Tab> activeTab() const override;
    QList<DatabaseQueryTabs::Tab> tabs() const override;
    void updateTab(const DatabaseQueryTabs::Tab &tab) override;
    QString addTab(const QString &title, const QString &text, const std::optional<QString> &savedQueryId,
                   const QString &savedSql) override;
    void activate(const QString &id) override;
    void replaceText(const QString &id, const QString &text) override;
    DatabaseQueryTabs::Tab tabRecord(const QueryTab &tab) const;

    void buildTools();
    QWidget *dialogParent();
    // The tools' work ends before the state their hosts lend goes.
    void deleteTools();
    void buildAiPanel();
    void setAiWidth(int width);
    void retranslateTools();
    void updateToolControls();
    QCoro::Task<> closeSessionForTools();
    const DatabaseQueryResult *activeResult() const;
    std::optional<DatabaseTableRef> activeTableRef() const;
    const MetaDataNode *metadataNodeOf(const QTreeWidgetItem *item) const;
    QCoro::Task<> runText(QString text);
    // What a run was split from: the text and its statements' places.
    struct RunSource {
        QString text;
        QList<DatabaseStatement> places;
    };
    QCoro::Task<> runStatements(QStringList statements, RunSource source);
    // A review tab keeps what did not run of it.
    void dropRunStatements(const QString &tabId, const RunSource &source, int completed);
    QCoro::Task<> loadBrowsePage(QString tabId, bool fromStart);
    QString selectedSql() const;
    QueryTab *tabById(const QString &id);
    QueryTab &currentTab() { return _tabs[_activeTab]; }
    const QueryTab &currentTab() const { return _tabs[_activeTab]; }
    const DatabaseQueryExecution *activeExecutionRecord() const;
    void appendExecution(const QString &tabId, DatabaseQueryExecution execution);
    void recordHistory(const QString &tabId, const DatabaseQueryExecution &execution);
    // The tab that stands for the statements of a long run without one of their own.
    void appendSummary(const QString &tabId, DatabaseRunResults &kept);
    void notifyHistory();
    void audit(const QString &sql, const QString &status, const QJsonObject &metadata);
    // An UPDATE or DELETE of a review tab, whose row may have changed since it was read.
    bool isStagedRowChange(const QString &tabId, const QString &sql);
    void updateTransactionState(const QString &sql);
    void setStatus(const QString &status);
    void showMetadata(const QList<MetaDataNode> &nodes);
    void openTreeMenu(const QPoint &at);
    void setMetadataWidth(int width);
    void orderFocusChain();
    void keepFocusThroughWork(QWidget *before);
    void renderTabs();
    void renderResults();
    void renderRunResults();
    void updateControls();
    void retranslate();
    void startTask(QCoro::Task<> task, const QString &operationId);
    bool redis() const { return _request.profile.engine == DatabaseEngine::redis; }

    DatabaseWorkspaceOpenRequest _request;
    KnownHostsService *_knownHosts;
    EventSink _events;
    DatabaseWorkspaceOptions _options;
    DatabasePermissionGate _gate;
    // Shared with a table inspector while it loads: a reconnect must not pull it away.
    std::shared_ptr<DatabaseSession> _session;
    QList<MetaDataNode> _metadata;
    // What every query tab's editor offers for completion, from the tree shown.
    QStringList _suggestions;
    // History rows are recorded one by one during a run and sent once after it.
    bool _recordingHistory = false;
    bool _aiShown = true;
    int _aiWidth = kAiWidth;
    QList<QueryTab> _tabs;
    int _activeTab = -1;
    int _nextTabNumber = 1;
    QString _status;
    std::optional<QString> _metadataError;
    bool _connecting = false;
    bool _running = false;
    bool _inTransaction = false;
    int _rowLimit = kDefaultRowLimit;
    int _metadataWidth = kMetadataWidth;
    // What each result tab shows, so a render touches only the tabs that changed.
    struct ResultTabLook {
        QString text;
        QString tip;
        QRgb colour = 0;
        bool warn = false;
        bool operator==(const ResultTabLook &) const = default;
    };
    QList<ResultTabLook> _resultTabLooks;
    bool _pacingResults = false;
    bool _resultsStale = false;
    QElapsedTimer _resultsShown;
    // The control whose focus Qt would have handed on while the work it started runs.
    QPointer<QWidget> _parkedFocus;

    QToolButton *_metadataToggle;
    QLabel *_nameLabel;
    QLabel *_engineLabel;
    QLabel *_dot;
    LineClampedLabel *_statusLabel;
    QPushButton *_reconnect;
    QWidget *_metadataPanel;
    QLabel *_metadataTitle;
    QToolButton *_refreshTree;
    QTreeWidget *_tree;
    ResizeHandle *_metadataHandle;
    QTabBar *_queryTabs;
    QToolButton *_newTab;
    QPushButton *_explain;
    QToolButton *_transactionButton;
    QMenu *_transactionMenu;
    QPushButton *_run;
    QToolButton *_limitButton;
    QMenu *_limitMenu;
    QToolButton *_runOptions;
    QMenu *_runOptionsMenu;
    QPushButton *_cancel;
    QStackedWidget *_editors;
    QTabBar *_resultTabs;
    QLabel *_resultsCaption;
    QToolButton *_filterButton;
    QToolButton *_previousPage;
    QLabel *_pageLabel;
    QToolButton *_nextPage;
    QToolButton *_copyButton;
    QToolButton *_clearButton;
    DatabaseQueryResultsView *_resultsView;
    EditorResultsSplit *_split;
    QLabel *_connectionLabel;
    QLabel *_statusEngine;
    QLabel *_summaryLabel;
    QLabel *_limitLabel;
    QToolButton *_backupButton = nullptr;
    QMenu *_backupMenu = nullptr;
    QToolButton *_aiToggle = nullptr;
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
    QWidget *_aiSide = nullptr;
    QLabel *_aiTitle = nullptr;
    QToolButton *_aiHide = nullptr;
    ResizeHandle *_aiHandle = nullptr;
    DatabaseAiPanel *_aiPanel = nullptr;
    DatabaseSavedQueries *_queries = nullptr;
    DatabaseDataCommands *_data = nullptr;
    DatabaseSchemaCommands *_schema = nullptr;
    DatabaseExportRunner *_exports = nullptr;
    TaskScope _tasks;
};
