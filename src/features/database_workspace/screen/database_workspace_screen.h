#pragma once

#include "core/task_scope.h"
#include "features/database/connection/meta_data_node.h"
#include "features/database_services/results/database_result_format_service.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/browse/database_browse_state.h"
#include "features/database_workspace/query/database_query_execution.h"
#include "features/database_workspace/screen/database_workspace_options.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class DatabaseQueryResultsView;
class DatabaseQueryRunner;
class DatabaseQueryTabSet;
class DatabaseResultsPane;
class DatabaseSchemaTree;
class DatabaseScreenTools;
class DatabaseSqlEditor;
class DatabaseStatusBar;
class EditorResultsSplit;
class KnownHostsService;
class LineClampedLabel;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
class ResizeHandle;
struct DatabaseQueryHistoryRecord;
struct DatabaseScreenState;
struct DatabaseTableRef;

// One open profile in the workspace window: its connection, the schema tree, query tabs
// (each an editor with the results of its runs, or a browsed table) and the status bar. The
// screen puts its parts together: the query tabs (DatabaseQueryTabSet), what runs on the
// session (DatabaseQueryRunner), the results pane, the schema panel, the status bar and the
// database tools (DatabaseScreenTools); it keeps the connection, the header and the toolbar.
class DatabaseWorkspaceScreen : public QWidget {
    Q_OBJECT
public:
    static const QList<int> kRowLimits;

    // Where the screen's event lines go (the process's standard output).
    using EventSink = std::function<void(const QString &line)>;

    DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts, EventSink events,
                            DatabaseWorkspaceOptions options = {}, QWidget *parent = nullptr);
    ~DatabaseWorkspaceScreen() override;

    const DatabaseProfile &profile() const;
    // Refused while something runs; asks before unsaved text or an open transaction goes.
    QCoro::Task<bool> confirmCloseDatabase();
    QCoro::Task<> connectSession();
    QCoro::Task<> refreshMetadata();

    // What runs: statements, plans, transaction steps and table pages.
    DatabaseQueryRunner &runner() const { return *_runner; }
    // The browse state of the active query tab, nothing for a plain query tab.
    const DatabaseBrowseState *browseState() const;

    // Query tabs.
    int queryTabCount() const;
    int activeQueryTab() const;
    QString queryTabTitle(int index) const;
    // The tab's label: its title, with " •" while it holds unsaved text.
    QString queryTabLabel(int index) const;
    void addQueryTab(const QString &title = {}, const QString &sql = {});
    void selectQueryTab(int index);
    QCoro::Task<> closeQueryTab(int index);

    // The results of the active query tab.
    const QList<DatabaseQueryExecution> &executions() const;
    int activeExecution() const;
    void closeExecution(int index);
    void clearResults();
    QCoro::Task<> copyActiveResult(DatabaseResultFormat format);

    QCoro::Task<> copyTableName(DatabaseTableRef table);
    void inspectTable(DatabaseTableRef table, const QStringList &columns, const QStringList &types);

    // Saved queries and history, data and schema commands, the assistant.
    DatabaseScreenTools &tools() const { return *_tools; }
    QList<DatabaseQueryHistoryRecord> history() const;

    QString status() const { return _status; }
    bool connected() const;
    bool running() const;
    bool inTransaction() const;
    int rowLimit() const;
    void setRowLimit(int limit);

    DatabaseSqlEditor *editor() const;
    QTreeWidget *tree() const;
    // The divider between the schema panel and the editor.
    ResizeHandle *schemaHandle() const { return _metadataHandle; }
    QTabBar *queryTabBar() const;
    QTabBar *resultTabBar() const;
    DatabaseQueryResultsView *resultsView() const;
    QLabel *pageLabel() const;
    QToolButton *nextPageButton() const;
    QMenu *transactionMenu() const { return _transactionMenu; }
    QMenu *rowLimitMenu() const { return _limitMenu; }
    QToolButton *rowLimitButton() const { return _limitButton; }
    QPushButton *explainButton() const { return _explain; }
    QPushButton *runButton() const { return _run; }
    QToolButton *runOptionsButton() const { return _runOptions; }
    QLabel *statusLine() const;
    QLabel *statusBarLimit() const;
    QLabel *statusBarSummary() const;
    QLabel *statusBarConnection() const;

signals:
    void stateChanged();

private:
    QWidget *buildHeader();
    QWidget *buildToolbar();
    void connectCommands();
    void setStatus(const QString &status);
    void showMetadata(const QList<MetaDataNode> &nodes);
    void orderFocusChain();
    void keepFocusThroughWork(QWidget *before);
    void renderResults();
    void updateControls();
    void retranslate();
    void startTask(QCoro::Task<> task, const QString &operationId);

    std::unique_ptr<DatabaseScreenState> _state;
    KnownHostsService *_knownHosts;
    EventSink _events;
    QString _status;
    std::optional<QString> _metadataError;
    // The control whose focus Qt would have handed on while the work it started runs.
    QPointer<QWidget> _parkedFocus;

    DatabaseQueryTabSet *_tabs;
    DatabaseResultsPane *_results;
    DatabaseSchemaTree *_schemaTree;
    DatabaseStatusBar *_statusBar;
    std::unique_ptr<DatabaseQueryRunner> _runner;
    DatabaseScreenTools *_tools = nullptr;
    QToolButton *_metadataToggle;
    QLabel *_dot;
    LineClampedLabel *_statusLabel;
    QPushButton *_reconnect;
    ResizeHandle *_metadataHandle;
    // How far the schema panel may widen in the drag under way.
    int _schemaRoom = 0;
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
    EditorResultsSplit *_split = nullptr;
    TaskScope _tasks;
};
