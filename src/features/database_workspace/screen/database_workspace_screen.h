#pragma once

#include "core/task_scope.h"
#include "features/database_services/results/database_result_format_service.h"
#include "features/database_services/runtime/database_session.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/browse/database_browse_state.h"
#include "features/database_workspace/query/database_permission_gate.h"
#include "features/database_workspace/query/database_query_execution.h"

#include <QWidget>
#include <functional>
#include <memory>

class DatabaseQueryResultsView;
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
class DatabaseWorkspaceScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultRowLimit = DatabaseSession::kDefaultLimit;
    static const QList<int> kRowLimits;
    static constexpr int kMetadataWidth = 285;
    static constexpr int kMinMetadataWidth = 190;
    static constexpr int kMaxMetadataWidth = 520;

    // Where the screen's event lines go (the process's standard output).
    using EventSink = std::function<void(const QString &line)>;

    DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts, EventSink events,
                            QWidget *parent = nullptr);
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

    QString status() const { return _status; }
    bool connected() const { return _session != nullptr; }
    bool running() const { return _running; }
    bool inTransaction() const { return _inTransaction; }
    int rowLimit() const { return _rowLimit; }
    void setRowLimit(int limit);
    int metadataWidth() const { return _metadataWidth; }
    const QList<DatabaseQueryHistoryRecord> &history() const { return _history; }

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
    QToolButton *transactionButton() const { return _transactionButton; }
    QLabel *pageLabel() const { return _pageLabel; }
    QLabel *statusBarLimit() const { return _limitLabel; }
    QLabel *statusBarSummary() const { return _summaryLabel; }

signals:
    void stateChanged();

private:
    struct QueryTab {
        QString id;
        QString title;
        std::optional<QString> savedSql;
        DatabaseSqlEditor *editor = nullptr;
        QList<DatabaseQueryExecution> executions;
        int activeExecution = -1;
        std::optional<DatabaseBrowseState> browse;
    };

    QCoro::Task<> runText(QString text);
    QCoro::Task<> runStatements(QStringList statements);
    QCoro::Task<> loadBrowsePage(QString tabId, bool fromStart);
    QString selectedSql() const;
    QueryTab *tabById(const QString &id);
    QueryTab &activeTab() { return _tabs[_activeTab]; }
    const QueryTab &activeTab() const { return _tabs[_activeTab]; }
    const DatabaseQueryExecution *activeExecutionRecord() const;
    void appendExecution(const QString &tabId, DatabaseQueryExecution execution);
    void notifyHistory();
    void audit(const QString &sql, const QString &status, const QJsonObject &metadata);
    void updateTransactionState(const QString &sql);
    void setStatus(const QString &status);
    void showMetadata(const QList<MetaDataNode> &nodes);
    void openTreeMenu(const QPoint &at);
    void setMetadataWidth(int width);
    void renderTabs();
    void renderResults();
    void updateControls();
    void retranslate();
    void startTask(QCoro::Task<> task, const QString &operationId);
    bool redis() const { return _request.profile.engine == DatabaseEngine::redis; }

    DatabaseWorkspaceOpenRequest _request;
    KnownHostsService *_knownHosts;
    EventSink _events;
    DatabasePermissionGate _gate;
    // Shared with a table inspector while it loads: a reconnect must not pull it away.
    std::shared_ptr<DatabaseSession> _session;
    QList<DatabaseQueryHistoryRecord> _history;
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

    QToolButton *_metadataToggle;
    QLabel *_nameLabel;
    QLabel *_engineLabel;
    QLabel *_dot;
    QLabel *_statusLabel;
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
    TaskScope _tasks;
};
