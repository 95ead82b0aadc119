/*
 * Builds the database workspace window and routes its commands: header, schema tree, query tabs,
 * results and status bar, joined around one shared state object. Clicks, menu entries and editor
 * keys mostly become coroutines in a task scope, so the destructor can cancel them together, while
 * the query runner and the tools do the work and report back through callbacks. Changes to the
 * state are followed by a refresh that derives the controls from it. Connecting replaces the
 * session, reloads the tree and feeds completion. The construction order matters: runner, then
 * tools, then layout, then signal wiring, then the first tab.
 */
#include "features/database_workspace/screen/database_workspace_screen.h"

#include "core/async.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_tools/queries/database_saved_queries.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/layout/editor_results_split.h"
#include "features/database_workspace/layout/resize_handle.h"
#include "features/database_workspace/query/database_query_runner.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/results/database_results_pane.h"
#include "features/database_workspace/screen/database_ai_side.h"
#include "features/database_workspace/screen/database_query_tab_set.h"
#include "features/database_workspace/screen/database_schema_tree.h"
#include "features/database_workspace/screen/database_screen_state.h"
#include "features/database_workspace/screen/database_screen_tools.h"
#include "features/database_workspace/screen/database_sql_suggestions.h"
#include "features/database_workspace/screen/database_status_bar.h"
#include "features/database_workspace/screen/database_table_inspector.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"
#include "ui/line_clamped_label.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

// Choices of the row limit menu, in menu order. 0 stands for no limit: retranslate gives it the
// "unlimited" text and updateControls shows it as ∞.
const QList<int> DatabaseWorkspaceScreen::kRowLimits{100, 500, 1000, 5000, 10000, 0};

namespace {

// Goes with an operation id to every task started or detached here, so the two together name the
// work.
const QString kScreenArea = QStringLiteral("database");

// Ends an open transaction before its connection is closed, on reconnecting and on destruction.
// Redis has no ROLLBACK; DISCARD drops the commands queued since MULTI.
QString rollbackStatement(DatabaseEngine engine)
{
    return engine == DatabaseEngine::redis ? QStringLiteral("DISCARD") : QStringLiteral("ROLLBACK;");
}

// Opens the profile's session into `session` as soon as it is made, so that a caller whose
// scope ended meanwhile still holds it to close.
QCoro::Task<> openSessionInto(std::unique_ptr<DatabaseSession> &session, KnownHostsService *knownHosts,
                              DatabaseProfile profile)
{
    // Both this service and the by-value profile live in the coroutine frame, so they last until
    // the connection attempt ends, even when the caller's arguments are gone.
    const DatabaseRuntimeService runtime(knownHosts);
    session = co_await runtime.connect(profile);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// status bar reads the engine from _state, so _state must stay declared before _statusBar.
DatabaseWorkspaceScreen::DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts,
                                                 EventSink events, DatabaseWorkspaceOptions options, QWidget *parent)
    : QWidget(parent), _state(std::make_unique<DatabaseScreenState>(std::move(request))), _knownHosts(knownHosts),
      _events(std::move(events)), _tabs(new DatabaseQueryTabSet(this)), _results(new DatabaseResultsPane(this)),
      _schemaTree(new DatabaseSchemaTree(this)), _statusBar(new DatabaseStatusBar(_state->engine(), this)),
      _metadataToggle(workspaceIconButton(LineIcon::List, this)), _dot(new QLabel(this)),
      _statusLabel(new LineClampedLabel(1, this)), _reconnect(new QPushButton(this)),
      _metadataHandle(new ResizeHandle(Qt::Vertical, this)), _newTab(workspaceIconButton(LineIcon::Plus, this)),
      _explain(new QPushButton(this)), _transactionButton(workspaceIconButton(LineIcon::Lock, this)),
      _transactionMenu(new QMenu(this)), _run(new QPushButton(this)), _limitButton(new QToolButton(this)),
      _limitMenu(new QMenu(this)), _runOptions(workspaceIconButton(LineIcon::MoreVertical, this)),
      _runOptionsMenu(new QMenu(this)), _cancel(new QPushButton(this))
{
    // The runner reaches the screen through these callbacks. The history ones read _tools when
    // they are called, not now, because the tools are created after the runner; nothing may run a
    // statement in between.
    DatabaseQueryRunner::Host run;
    run.window = this;
    run.setStatus = [this](const QString &status) { setStatus(status); };
    run.updateControls = [this] { updateControls(); };
    run.renderResults = [this] { renderResults(); };
    run.runEnded = [this] { emit stateChanged(); };
    run.recordHistory = [this](const QString &tabId, const DatabaseQueryExecution &execution) {
        _tools->recordHistory(tabId, execution);
    };
    run.sendHistory = [this] { _tools->sendHistory(); };
    run.refreshMetadata = [this] { return refreshMetadata(); };
    run.events = _events;
    // Works on the same state, tabs, results and task scope as the screen. It must exist before
    // the tools below, which take a reference to it.
    _runner = std::make_unique<DatabaseQueryRunner>(*_state, *_tabs, *_results, _tasks, std::move(run));
    DatabaseScreenTools::Host tools;
    tools.screen = this;
    tools.knownHosts = _knownHosts;
    tools.setStatus = [this](const QString &status) { setStatus(status); };
    tools.updateControls = [this] { updateControls(); };
    tools.reconnect = [this] { return connectSession(); };
    // Lets the tools start their coroutines in the screen's own scope, so the destructor's cancel
    // covers them too.
    tools.startTask = [this](QCoro::Task<> task, const QString &operationId) { startTask(std::move(task), operationId); };
    tools.events = _events;
    _tools = new DatabaseScreenTools(*_state, *_tabs, *_runner, *_schemaTree, *_results, std::move(options),
                                     std::move(tools));

    // Without the metadata permission the tree and its handle stay hidden, and the disabled toggle
    // leaves no click that could show them again.
    const bool showMetadata = _state->gate.allows(QStringLiteral("allow_metadata"));
    _schemaTree->setVisible(showMetadata);
    _metadataHandle->setVisible(showMetadata);
    _metadataToggle->setEnabled(showMetadata);
    _split = new EditorResultsSplit(_tabs->editors(), _results, this);
    auto *centre = new QVBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    // buildToolbar and buildHeader place buttons owned by the tools, so neither can be called
    // before _tools is set.
    centre->addWidget(buildToolbar());
    centre->addWidget(_split, 1);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(_schemaTree);
    body->addWidget(_metadataHandle);
    body->addLayout(centre, 1);
    body->addWidget(_tools->ai()->handle());
    body->addWidget(_tools->ai());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addLayout(body, 1);
    layout->addWidget(_statusBar);
    // Comes before the first tab and the first retranslate: the tab's added signal must find its
    // slot, and retranslate and updateControls index menu entries that are added here.
    connectCommands();

    addQueryTab();
    followLocale(this, [this] { retranslate(); });
    // Set before the task starts, so the controls are already in their connecting state when the
    // window first appears.
    _state->connecting = true;
    updateControls();
    // Connecting begins from the queue, after the constructor has returned, so whoever creates the
    // screen can connect to its signals first.
    queueMicrotask(this, [this] { startTask(connectSession(), QStringLiteral("databaseWorkspace.connect")); });
}

DatabaseWorkspaceScreen::~DatabaseWorkspaceScreen()
{
    // Comes first, while everything the running coroutines refer to still exists.
    _tasks.cancel();
    // QWidget deletes child widgets after this class's own members are gone. The tools were given
    // references to _state and _runner, so they are deleted here, while both are alive.
    delete _tools;
    _tools = nullptr;
    if (!_state->session)
        return;
    // Not awaited: the rollback (when a transaction is open) and the close run on their own.
    std::shared_ptr<DatabaseSession> session = std::move(_state->session);
    // Copied out of _state now, since the coroutine below goes on after the screen and its state
    // are destroyed.
    const bool rollback = _state->inTransaction;
    const DatabaseEngine engine = _state->engine();
    // The lambda captures nothing and takes all it needs as by-value parameters. Parameters are
    // kept in the coroutine frame, whereas captures would live in the lambda object, a temporary
    // that is gone once this statement ends.
    detach([](std::shared_ptr<DatabaseSession> s, bool rollBack, DatabaseEngine e) -> QCoro::Task<> {
        if (rollBack) {
            const QString rollback = rollbackStatement(e);
            try {
                co_await s->query(rollback, 1);
            } catch (const std::exception &) {
                // The close below ends the transaction all the same.
            }
        }
        // Reached with or without a rollback. The shared pointer in the coroutine frame keeps the
        // session alive until the close has finished.
        co_await s->close();
    }(session, rollback, engine),
           kScreenArea, QStringLiteral("databaseWorkspace.close"));
}

QWidget *DatabaseWorkspaceScreen::buildHeader()
{
    auto *nameLabel = new QLabel(this);
    auto *engineLabel = new QLabel(this);
    // Plain text, because QLabel would otherwise detect markup: a profile named "<b>x</b>" shows
    // those characters instead of a bold x.
    for (QLabel *label : {nameLabel, engineLabel, static_cast<QLabel *>(_statusLabel)})
        label->setTextFormat(Qt::PlainText);
    nameLabel->setText(profile().name);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::DemiBold);
    nameLabel->setFont(bold);
    engineLabel->setText(database_engine::label(_state->engine()));
    engineLabel->setStyleSheet(QStringLiteral("color:#6366f1;"));
    // Ten pixels square, so that the 5px radius in updateControls' style sheet draws a full
    // circle. Change the two together.
    _dot->setFixedSize(10, 10);
    _statusLabel->setMinimumWidth(40);
    // With the Ignored policy the label's text does not count towards the header's width, so a
    // long status cannot force the window wider; the label takes what room is left, down to 40
    // pixels.
    _statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    header->addWidget(_metadataToggle);
    auto *databaseIcon = new QLabel(this);
    databaseIcon->setPixmap(lineIcon(LineIcon::Database, palette().color(QPalette::WindowText), 16).pixmap(16, 16));
    header->addWidget(databaseIcon);
    header->addWidget(nameLabel);
    header->addWidget(engineLabel);
    header->addWidget(_dot);
    header->addWidget(_statusLabel, 1);
    header->addWidget(_tools->backupButton());
    header->addWidget(_reconnect);
    header->addWidget(_tools->ai()->toggle());
    auto *headerBar = new QWidget(this);
    headerBar->setFixedHeight(50);
    headerBar->setLayout(header);
    return headerBar;
}

QWidget *DatabaseWorkspaceScreen::buildToolbar()
{
    _limitButton->setMenu(_limitMenu);
    _limitButton->setPopupMode(QToolButton::InstantPopup);
    _limitButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The button's text is the current limit, so the menu arrow is removed to keep it narrow.
    _limitButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    _runOptions->setMenu(_runOptionsMenu);
    // A click opens the menu at once; the button has no action of its own.
    _runOptions->setPopupMode(QToolButton::InstantPopup);
    _transactionButton->setMenu(_transactionMenu);
    _transactionButton->setPopupMode(QToolButton::InstantPopup);
    _run->setDefault(false);
    _run->setIcon(lineIcon(LineIcon::Play, Qt::white, 16));
    _explain->setIcon(lineIcon(LineIcon::Info, Qt::white, 16));
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(4, 0, 8, 0);
    // The stretch gives the tab bar whatever width the buttons leave.
    toolbar->addWidget(_tabs->bar(), 1);
    // Left to right order of the toolbar. orderFocusChain lists the same widgets by hand, so a
    // button added or moved here has to change there too, or Tab will not follow the screen. The
    // casts give the list one element type.
    for (QWidget *control :
         {(QWidget *)_newTab, (QWidget *)_tools->saveButton(), (QWidget *)_tools->savedQueriesButton(),
          (QWidget *)_tools->historyButton(), (QWidget *)_explain, (QWidget *)_tools->exportButton(),
          (QWidget *)_tools->schedulesButton(), (QWidget *)_transactionButton, (QWidget *)_run, (QWidget *)_limitButton,
          (QWidget *)_runOptions, (QWidget *)_cancel})
        toolbar->addWidget(control);
    auto *toolbarBar = new QWidget(this);
    toolbarBar->setFixedHeight(42);
    toolbarBar->setLayout(toolbar);
    return toolbarBar;
}

void DatabaseWorkspaceScreen::connectCommands()
{
    connect(_metadataToggle, &QToolButton::clicked, this, [this] {
        const bool show = !_schemaTree->isVisible();
        _schemaTree->setVisible(show);
        _metadataHandle->setVisible(show);
    });
    // Measures once as a drag starts: the room left for widening is kept in _schemaRoom for the
    // moves that follow, and the width returned is the base they add to.
    _metadataHandle->measureWith([this] {
        _schemaRoom = ResizeHandle::roomToWiden(this);
        return _schemaTree->panelWidth();
    });
    connect(_metadataHandle, &DragGrip::moved, this, [this](double atPress, double dx) {
        // dx counts from where the drag began, so it is added to the starting width and not to the
        // current one. With a start of 240, room of 50 and dx of 90 the panel becomes 290; with dx
        // of -60 it becomes 180. Only widening is capped here.
        _schemaTree->setPanelWidth(int(atPress + std::min(dx, double(_schemaRoom))));
    });
    connect(_metadataHandle, &ResizeHandle::reset, this, [this] { _schemaTree->setPanelWidth(DatabaseSchemaTree::kWidth); });
    DatabaseSchemaTree::Commands tree;
    tree.refresh = [this] { startTask(refreshMetadata(), QStringLiteral("databaseWorkspace.refreshMetadata")); };
    tree.browse = [this](const DatabaseTableRef &table) {
        startTask(_runner->browseTable(table), QStringLiteral("databaseWorkspace.browse"));
    };
    // Runs directly instead of as a task: inspectTable just opens a dialog, and the dialog does
    // its own loading.
    tree.inspect = [this](const DatabaseTableRef &table, const QStringList &columns, const QStringList &types) {
        inspectTable(table, columns, types);
    };
    tree.modify = [this](const MetaDataNode &node, const DatabaseTableRef &table) {
        startTask(_tools->modifyTable(node, table), QStringLiteral("databaseWorkspace.modifyTable"));
    };
    tree.copyName = [this](const DatabaseTableRef &table) {
        startTask(copyTableName(table), QStringLiteral("databaseWorkspace.copyTableName"));
    };
    _schemaTree->setCommands(std::move(tree));
    // Each new tab brings an editor that Qt puts at the end of the focus chain, so the whole order
    // is set again.
    connect(_tabs, &DatabaseQueryTabSet::added, this, &DatabaseWorkspaceScreen::orderFocusChain);
    connect(_tabs, &DatabaseQueryTabSet::resultsChanged, this, &DatabaseWorkspaceScreen::renderResults);
    connect(_tabs->bar(), &QTabBar::tabCloseRequested, this,
            [this](int index) { startTask(closeQueryTab(index), QStringLiteral("databaseWorkspace.closeQueryTab")); });
    // The lambda drops the signal's checked flag, so addQueryTab runs with its default title and
    // text.
    connect(_newTab, &QToolButton::clicked, this, [this] { addQueryTab(); });
    connect(_results, &DatabaseResultsPane::executionSelected, _tabs, &DatabaseQueryTabSet::selectExecution);
    connect(_results, &DatabaseResultsPane::executionClosed, this, &DatabaseWorkspaceScreen::closeExecution);
    connect(_results, &DatabaseResultsPane::clearRequested, this, &DatabaseWorkspaceScreen::clearResults);
    connect(_results, &DatabaseResultsPane::optionsRequested, this,
            [this] { startTask(_runner->showBrowseOptions(), QStringLiteral("databaseWorkspace.browseOptions")); });
    connect(_results, &DatabaseResultsPane::previousPageRequested, this,
            [this] { startTask(_runner->previousBrowsePage(), QStringLiteral("databaseWorkspace.previousPage")); });
    connect(_results, &DatabaseResultsPane::nextPageRequested, this,
            [this] { startTask(_runner->nextBrowsePage(), QStringLiteral("databaseWorkspace.nextPage")); });
    connect(_results, &DatabaseResultsPane::copyRequested, this, [this](DatabaseResultFormat format) {
        startTask(copyActiveResult(format), QStringLiteral("databaseWorkspace.copyResult"));
    });
    connect(_run, &QPushButton::clicked, this,
            [this] { startTask(_runner->runQuery(), QStringLiteral("databaseWorkspace.run")); });
    connect(_cancel, &QPushButton::clicked, this,
            [this] { startTask(_runner->cancelQuery(), QStringLiteral("databaseWorkspace.cancel")); });
    connect(_explain, &QPushButton::clicked, this,
            [this] { startTask(_runner->explainQuery(), QStringLiteral("databaseWorkspace.explain")); });
    connect(_reconnect, &QPushButton::clicked, this,
            [this] { startTask(connectSession(), QStringLiteral("databaseWorkspace.connect")); });
    // The order is a contract: retranslate and updateControls find begin, commit and rollback at
    // positions 0, 1 and 2. The texts stay empty until retranslate fills them.
    for (const QString &action : {QStringLiteral("begin"), QStringLiteral("commit"), QStringLiteral("rollback")}) {
        QAction *item = _transactionMenu->addAction(QString());
        item->setData(action);
        connect(item, &QAction::triggered, this,
                [this, action] {
                    startTask(_runner->transaction(action), QStringLiteral("databaseWorkspace.transaction"));
                });
    }
    for (const int limit : kRowLimits) {
        QAction *item = _limitMenu->addAction(QString());
        item->setCheckable(true);
        // The number travels with the entry: retranslate builds its text from it, and
        // updateControls compares it with the current limit to set the check mark.
        item->setData(limit);
        connect(item, &QAction::triggered, this, [this, limit] { setRowLimit(limit); });
    }
    QAction *runAllItem = _runOptionsMenu->addAction(QString());
    connect(runAllItem, &QAction::triggered, this,
            [this] { startTask(_runner->runAll(), QStringLiteral("databaseWorkspace.runAll")); });
    // The statements are counted as the menu opens, from the whole text of the current editor, so
    // the label matches what is written at that moment. A count of 0 disables the entry.
    connect(_runOptionsMenu, &QMenu::aboutToShow, this, [this, runAllItem] {
        const int count = int(_state->gate.check(editor()->toPlainText()).statements.size());
        runAllItem->setText(plainLabel(l10n().runAllStatements(count)));
        runAllItem->setEnabled(count > 0);
    });
    // The editor's keys, whatever the toolbar enables: each command checks for itself.
    const auto shortcut = [this](QKeySequence keys, auto command) {
        // The parent is the container of all editors, and the context covers its children. One
        // shortcut thus serves every tab, later ones included, but does not fire while the focus
        // is in the tree or the results.
        auto *key = new QShortcut(keys, _tabs->editors(), nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, command);
    };
    // Key_Return is the main Enter key; Qt reports the keypad's as Key_Enter, which this sequence
    // does not match. On macOS Qt maps CTRL to the Command key.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return),
             [this] { startTask(_runner->runQuery(), QStringLiteral("databaseWorkspace.run")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
             [this] { startTask(_runner->runAll(), QStringLiteral("databaseWorkspace.runAll")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E),
             [this] { startTask(_runner->explainQuery(), QStringLiteral("databaseWorkspace.explain")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S),
             [this] { startTask(_tools->saveCurrentQuery(), QStringLiteral("databaseWorkspace.saveQuery")); });
}

void DatabaseWorkspaceScreen::startTask(QCoro::Task<> task, const QString &operationId)
{
    // The scope owns the task from here on, and the destructor's cancel ends what is still
    // running.
    _tasks.start(std::move(task), kScreenArea, operationId);
}

void DatabaseWorkspaceScreen::retranslate()
{
    _metadataToggle->setToolTip(plainToolTip(l10n().toggleMetadata()));
    _reconnect->setText(plainLabel(l10n().reconnect()));
    _newTab->setToolTip(plainToolTip(l10n().newQueryTab()));
    // Icons with tooltips: the toolbar must fit beside both side panels.
    _explain->setAccessibleName(l10n().explainQuery());
    _explain->setToolTip(plainToolTip(l10n().explainQuery()));
    _run->setAccessibleName(l10n().runQueryTitle());
    _run->setToolTip(plainToolTip(l10n().runCurrentStatementOrSelection()));
    _runOptions->setToolTip(plainToolTip(l10n().runOptions()));
    _cancel->setText(plainLabel(l10n().cancel()));
    // Positions follow the order in which connectCommands adds the entries.
    const QList<QAction *> transactionItems = _transactionMenu->actions();
    transactionItems.at(0)->setText(plainLabel(l10n().beginTransaction()));
    transactionItems.at(1)->setText(plainLabel(l10n().commitTransaction()));
    transactionItems.at(2)->setText(plainLabel(l10n().rollbackTransaction()));
    for (QAction *item : _limitMenu->actions()) {
        const int limit = item->data().toInt();
        item->setText(plainLabel(limit > 0 ? l10n().rowsOption(limit) : l10n().unlimitedUseCarefully()));
    }
    // Fills in a status that was never set. One that exists keeps the language it was written in,
    // because its source text is not stored.
    if (_status.isEmpty())
        setStatus(l10n().connecting());
    _tabs->render();
    // Ends in updateControls, which also rewrites the tooltips that depend on state, such as those
    // for the transaction and the row limit, in the new language.
    renderResults();
}

void DatabaseWorkspaceScreen::setStatus(const QString &status)
{
    // The full text is kept apart from the label so that retranslate can tell whether a status was
    // ever set.
    _status = status;
    // One line, cut with an ellipsis where the header ends (a server's version line is long).
    _statusLabel->setFullText(status);
    // Replaces any earlier tooltip, so a caller that wants a different one, as connectSession does
    // for a failure, must set it after this call.
    _statusLabel->setToolTip(plainToolTip(status));
    emit stateChanged();
}

void DatabaseWorkspaceScreen::updateControls()
{
    // Read before anything is enabled or hidden, because Qt moves the focus as soon as its widget
    // is disabled; keepFocusThroughWork needs the widget that had it.
    QWidget *focusedBefore = window()->focusWidget();
    const DatabaseScreenState &state = *_state;
    // A new statement needs an open session with nothing running on it and no reconnect under way.
    const bool ready = state.session && !state.running && !state.connecting;
    _run->setEnabled(ready);
    _runOptions->setEnabled(ready);
    // Redis sessions get no explain, and MongoDB sessions get no transaction menu on the line
    // after.
    _explain->setEnabled(ready && !state.redis());
    _transactionButton->setEnabled(ready && state.engine() != DatabaseEngine::mongodb);
    _transactionButton->setToolTip(
        plainToolTip(state.inTransaction ? l10n().transactionActive() : l10n().transactionControls()));
    _transactionButton->setIcon(lineIcon(LineIcon::Lock, state.inTransaction ? QColor(0x22, 0xc5, 0x5e)
                                                                             : palette().color(QPalette::WindowText),
                                         16));
    const QList<QAction *> transactionItems = _transactionMenu->actions();
    // Begin is offered outside a transaction, commit and rollback inside one, so exactly one side
    // of the menu is enabled.
    transactionItems.at(0)->setEnabled(!state.inTransaction);
    transactionItems.at(1)->setEnabled(state.inTransaction);
    transactionItems.at(2)->setEnabled(state.inTransaction);
    // Shown while a statement runs, and then just for sessions that report they can cancel it.
    _cancel->setVisible(state.running && state.session && state.session->supportsCancel());
    _reconnect->setEnabled(!state.connecting);
    _schemaTree->refreshButton()->setEnabled(!state.connecting);
    _limitButton->setText(state.rowLimit > 0 ? QString::number(state.rowLimit) : QStringLiteral("∞"));
    _limitButton->setToolTip(plainToolTip(state.rowLimit > 0 ? l10n().rowLimitPerQuery(state.rowLimit)
                                                             : l10n().rowLimitPerQueryUnlimited()));
    // A limit that is not in kRowLimits, such as 250 passed to setRowLimit, leaves every entry
    // unchecked; the button still shows the number.
    for (QAction *item : _limitMenu->actions())
        item->setChecked(item->data().toInt() == state.rowLimit);
    // An open session whose last metadata load failed counts as not up: the dot turns red although
    // statements can still run. While connecting, amber wins over both.
    const bool up = state.session && !_metadataError;
    const QString colour = state.connecting ? QStringLiteral("#f59e0b")
                                            : (up ? QStringLiteral("#22c55e") : QStringLiteral("#ef4444"));
    _dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(colour));
    const DatabaseQueryExecution *execution = _tabs->activeExecutionRecord();
    _statusBar->showState(up, state.running, state.rowLimit, execution);
    // Paging: only for a browsed table with a page on screen.
    const DatabaseBrowseState *browse = execution && execution->result ? browseState() : nullptr;
    // The page's row count goes along with the browse state; with no browsed result, the pane gets
    // a null state and 0 rows.
    _results->showPaging(browse, browse ? int(execution->result->rows.size()) : 0, state.running, state.redis());
    // The first flag follows whether there are any executions at all. The second also needs the
    // export permission and a result with columns, the same conditions copyActiveResult checks
    // again.
    _results->showCommands(!executions().isEmpty(), state.gate.allows(QStringLiteral("allow_export")) && execution
                                                         && execution->result && !execution->result->columns.isEmpty());
    _tabs->bar()->setEnabled(true);
    _tools->updateControls();
    // Has to stay last, after every enable and hide above, the tools' own included, so that it
    // sees where the focus ended up.
    keepFocusThroughWork(focusedBefore);
}

// Qt hands the focus of a control it disables or hides to the next one in the chain (from
// Next page to Copy, where the next Space copies): the focus waits on the screen while the
// work runs and goes back to that control, or to the editor when it is gone.
void DatabaseWorkspaceScreen::keepFocusThroughWork(QWidget *before)
{
    QWidget *now = window()->focusWidget();
    // True when this refresh took the focus from one of the screen's own widgets by disabling or
    // hiding it. A focus the user moved, or one outside the screen, is left alone. isVisibleTo
    // asks whether the widget itself is hidden within the screen, so a screen not on display does
    // not confuse it.
    if (before && before != now && isAncestorOf(before) && (!before->isEnabled() || !before->isVisibleTo(this))) {
        _parkedFocus = before;
        setFocus(Qt::OtherFocusReason);
        now = this;
    }
    // Nothing goes back while work continues or when nothing was parked. If the focus is no longer
    // on the screen itself, the user has put it elsewhere and it stays there.
    if (_state->running || _state->connecting || !_parkedFocus || now != this)
        return;
    QWidget *back = _parkedFocus;
    _parkedFocus = nullptr;
    // Pressing Run parks the focus and returns it to Run once the work ends. With Cancel focused,
    // the end of the run hides it: the focus is parked and, in the same call, goes to the editor,
    // since Cancel is no longer visible. Without an active tab there is no editor to fall back on.
    if (!back->isEnabled() || !back->isVisibleTo(this))
        back = _tabs->activeIndex() >= 0 ? editor() : nullptr;
    if (back)
        back->setFocus(Qt::OtherFocusReason);
}

void DatabaseWorkspaceScreen::renderResults()
{
    _results->render(executions(), activeExecution());
    // Paging, export and the status bar's summary depend on the execution shown, so they are
    // refreshed with each rendering.
    updateControls();
}

// Widgets made after the screen's own (the tools' buttons, each tab's editor) join the focus
// chain at its end; Tab goes as the screen reads instead: header, tree, toolbar, editor, results.
void DatabaseWorkspaceScreen::orderFocusChain()
{
    QList<QWidget *> order{_metadataToggle,
                           _tools->backupButton(),
                           _reconnect,
                           _tools->ai()->toggle(),
                           _tools->createTableButton(),
                           _tools->metadataMenuButton(),
                           _schemaTree->refreshButton(),
                           _schemaTree->tree(),
                           _tabs->bar(),
                           _newTab,
                           _tools->saveButton(),
                           _tools->savedQueriesButton(),
                           _tools->historyButton(),
                           _explain,
                           _tools->exportButton(),
                           _tools->schedulesButton(),
                           _transactionButton,
                           _run,
                           _limitButton,
                           _runOptions,
                           _cancel};
    // The editors of all tabs are listed, not just the current one's, so the order holds whichever
    // tab is in front.
    order << _tabs->editorWidgets() << _results->focusOrder();
    // setTabOrder links one pair at a time, so the list is walked in overlapping pairs: for A, B,
    // C it links A to B, then B to C. A list of one makes no call.
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order.at(i), order.at(i + 1));
}

// ---- Query tabs and results ------------------------------------------------------------

int DatabaseWorkspaceScreen::queryTabCount() const
{
    return _tabs->count();
}

int DatabaseWorkspaceScreen::activeQueryTab() const
{
    return _tabs->activeIndex();
}

QString DatabaseWorkspaceScreen::queryTabTitle(int index) const
{
    return _tabs->at(index).title;
}

QString DatabaseWorkspaceScreen::queryTabLabel(int index) const
{
    // Differs from the title while the tab has unsaved changes; closeQueryTab relies on that
    // difference.
    return _tabs->label(index);
}

void DatabaseWorkspaceScreen::addQueryTab(const QString &title, const QString &sql)
{
    _tabs->add(title, sql);
}

void DatabaseWorkspaceScreen::selectQueryTab(int index)
{
    _tabs->select(index);
}

QCoro::Task<> DatabaseWorkspaceScreen::closeQueryTab(int index)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Tabs stay open while a statement runs, and an index that is out of range is ignored.
    if (_state->running || index < 0 || index >= _tabs->count())
        co_return;
    // A label that differs from the title marks unsaved changes, so just those tabs ask first. The
    // id and title are copied because the tab can move or vanish during the question.
    if (_tabs->label(index) != _tabs->at(index).title) {
        const QString id = _tabs->at(index).id;
        const QString title = _tabs->at(index).title;
        const bool discard = co_await guard(askConfirm(
            this, l10n().closeQueryTab() + QStringLiteral("\n\n") + l10n().discardUnsavedChangesInTab(title),
            l10n().discard(), true));
        // Checked a second time: a statement may have started while the question was open.
        if (!discard || _state->running)
            co_return;
        // The tab may have moved while the question was open.
        index = -1;
        // Finds the tab by its id. If tab 2 was to be closed and tab 0 went away meanwhile, the id
        // now turns up at 1; removing index 2 would hit its neighbour. When the id is gone, index
        // stays -1 and nothing is removed.
        for (int i = 0; i < _tabs->count(); ++i) {
            if (_tabs->at(i).id == id)
                index = i;
        }
        if (index < 0)
            co_return;
    }
    _tabs->remove(index);
}

DatabaseSqlEditor *DatabaseWorkspaceScreen::editor() const
{
    // Needs a current tab. Code that may run without one checks activeIndex first, as
    // keepFocusThroughWork does.
    return _tabs->current().editor;
}

const QList<DatabaseQueryExecution> &DatabaseWorkspaceScreen::executions() const
{
    // A reference into the tab set, not a copy: do not hold it while tabs or executions are
    // changed.
    return _tabs->executions();
}

int DatabaseWorkspaceScreen::activeExecution() const
{
    return _tabs->activeExecution();
}

void DatabaseWorkspaceScreen::closeExecution(int index)
{
    _tabs->closeExecution(index);
}

void DatabaseWorkspaceScreen::clearResults()
{
    _tabs->clearExecutions();
}

QCoro::Task<> DatabaseWorkspaceScreen::copyActiveResult(DatabaseResultFormat format)
{
    // The permission is checked here as well as in updateControls, so the rule holds however the
    // copy is requested.
    if (!_state->gate.allows(QStringLiteral("allow_export"))) {
        setStatus(l10n().copyingResultsNotAllowed());
        co_return;
    }
    const DatabaseQueryExecution *execution = _tabs->activeExecutionRecord();
    // A statement that failed or returned no columns has nothing to copy; the clipboard and the
    // status keep what they had.
    if (!execution || !execution->result || execution->result->columns.isEmpty())
        co_return;
    QGuiApplication::clipboard()->setText(DatabaseResultFormatService().encode(*execution->result, format));
    switch (format) {
    case DatabaseResultFormat::tsv:
        setStatus(l10n().copiedResultsAsTsv());
        break;
    case DatabaseResultFormat::json:
        setStatus(l10n().copiedResultsAsJson());
        break;
    case DatabaseResultFormat::markdown:
        setStatus(l10n().copiedResultsAsMarkdown());
        break;
    }
}

QList<DatabaseQueryHistoryRecord> DatabaseWorkspaceScreen::history() const
{
    return _tools->history();
}

// ---- State -----------------------------------------------------------------------------

const DatabaseBrowseState *DatabaseWorkspaceScreen::browseState() const
{
    return _tabs->browseState();
}

const DatabaseProfile &DatabaseWorkspaceScreen::profile() const
{
    return _state->profile();
}

bool DatabaseWorkspaceScreen::connected() const
{
    // False during a reconnect too, because connectSession takes the session out of the state
    // before it makes the new one.
    return _state->session != nullptr;
}

bool DatabaseWorkspaceScreen::running() const
{
    return _state->running;
}

bool DatabaseWorkspaceScreen::inTransaction() const
{
    return _state->inTransaction;
}

int DatabaseWorkspaceScreen::rowLimit() const
{
    return _state->rowLimit;
}

void DatabaseWorkspaceScreen::setRowLimit(int limit)
{
    // Negative values become 0, which means unlimited: -5 is stored as 0, not as a limit of 5.
    _state->rowLimit = std::max(0, limit);
    updateControls();
    renderResults();
}

QTreeWidget *DatabaseWorkspaceScreen::tree() const
{
    return _schemaTree->tree();
}

QTabBar *DatabaseWorkspaceScreen::queryTabBar() const
{
    return _tabs->bar();
}

QTabBar *DatabaseWorkspaceScreen::resultTabBar() const
{
    return _results->tabBar();
}

DatabaseQueryResultsView *DatabaseWorkspaceScreen::resultsView() const
{
    return _results->view();
}

QLabel *DatabaseWorkspaceScreen::pageLabel() const
{
    return _results->pageLabel();
}

QToolButton *DatabaseWorkspaceScreen::nextPageButton() const
{
    return _results->nextPageButton();
}

QLabel *DatabaseWorkspaceScreen::statusLine() const
{
    return _statusLabel;
}

QLabel *DatabaseWorkspaceScreen::statusBarLimit() const
{
    return _statusBar->limitLabel();
}

QLabel *DatabaseWorkspaceScreen::statusBarSummary() const
{
    return _statusBar->summaryLabel();
}

QLabel *DatabaseWorkspaceScreen::statusBarConnection() const
{
    return _statusBar->connectionLabel();
}

// ---- Connection and tree --------------------------------------------------------------

QCoro::Task<> DatabaseWorkspaceScreen::connectSession()
{
    // Awaits below go through this guard, and a cancelled scope surfaces as TaskCancelled, which
    // has its own handler ahead of the general one.
    const TaskScope::Guard guard = _tasks.guard();
    // Set before anything is awaited: updateControls then disables Reconnect and the run buttons
    // for the whole attempt.
    _state->connecting = true;
    setStatus(l10n().connecting());
    updateControls();
    // Taken out of the state at once, so nothing else picks up a connection that is about to be
    // closed. From here until success the state holds no session.
    std::shared_ptr<DatabaseSession> old = std::move(_state->session);
    std::unique_ptr<DatabaseSession> fresh;
    std::optional<QString> failed;
    QString version;
    QList<MetaDataNode> metadata;
    try {
        if (old) {
            // The old transaction is rolled back explicitly before its connection closes. An error
            // from the rollback does not stop the reconnect.
            if (_state->inTransaction) {
                const QString rollback = rollbackStatement(_state->engine());
                try {
                    co_await guard(old->query(rollback, 1));
                } catch (const std::exception &) {
                    // The old connection is closed next; its transaction goes with it.
                }
            }
            co_await guard(old->close());
        }
        co_await guard(openSessionInto(fresh, _knownHosts, profile()));
        // Reading the version and the metadata is part of connecting: if either fails, the attempt
        // counts as failed and the new session is not kept.
        version = co_await guard(fresh->version());
        metadata = co_await guard(fresh->metadata());
    } catch (const TaskCancelled &) {
        if (fresh)
            detach(fresh->close(), kScreenArea, QStringLiteral("databaseWorkspace.closeUnused"));
        // Passed on so that none of the code below runs; after a cancel the screen may be on its
        // way out and its members must not be touched.
        throw;
    } catch (const std::exception &error) {
        // Only the text is kept here; the failure is dealt with below, once the flags shared by
        // both outcomes are reset.
        failed = failureText(error);
    }
    _state->connecting = false;
    // Whatever the outcome, the old session is gone and its transaction with it, and a new session
    // starts without one.
    _state->inTransaction = false;
    if (failed) {
        if (fresh)
            detach(fresh->close(), kScreenArea, QStringLiteral("databaseWorkspace.closeFailed"));
        // Set before showMetadata, which passes the error on to the tree together with the empty
        // list.
        _metadataError = *failed;
        showMetadata({});
        setStatus(l10n().connectionFailed());
        // After setStatus, which would overwrite it: the header shows the short message and the
        // tooltip gives the reason.
        _statusLabel->setToolTip(plainToolTip(*failed));
        updateControls();
        co_return;
    }
    // Becomes shared ownership here, so an inspector dialog or the closing coroutine can keep the
    // session alive after the state lets go of it.
    _state->session = std::move(fresh);
    _metadataError.reset();
    showMetadata(metadata);
    // A version that is empty or just spaces falls back to the plain "connected" text, so the
    // status line is not left blank.
    setStatus(version.trimmed().isEmpty() ? l10n().connected() : version.trimmed());
    updateControls();
}

void DatabaseWorkspaceScreen::showMetadata(const QList<MetaDataNode> &nodes)
{
    // Hands over the nodes together with the current error, so callers set or reset _metadataError
    // first.
    _schemaTree->showNodes(nodes, _metadataError);
    // A member who may not see the structure gets no names from it through completion either.
    _tabs->setSuggestions(_state->gate.allows(QStringLiteral("allow_metadata")) ? sqlEditorSuggestions(nodes)
                                                                                 : QStringList());
}

QCoro::Task<> DatabaseWorkspaceScreen::refreshMetadata()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_state->session)
        co_return;
    QList<MetaDataNode> nodes;
    try {
        nodes = co_await guard(_state->session->metadata());
    } catch (const std::exception &error) {
        // The tree keeps what it showed; the statements' own outcome is what a run reports.
        _metadataError = failureText(error);
        // Repaints the dot, which turns red because of the stored error although the session stays
        // open.
        updateControls();
        co_return;
    }
    // Clears an earlier failure before the tree is filled, so old error text is not shown beside
    // new nodes.
    _metadataError.reset();
    showMetadata(nodes);
    updateControls();
}

QCoro::Task<> DatabaseWorkspaceScreen::copyTableName(DatabaseTableRef table)
{
    // Quoting and qualification follow the session's dialect when there is one. Without a
    // connection a dialect made from the engine does the job, so names can be copied while
    // offline.
    const QString name = _state->session ? _state->session->dialect().qualifiedName(table)
                                         : DatabaseDialectService(_state->engine()).qualifiedName(table);
    QGuiApplication::clipboard()->setText(name);
    setStatus(l10n().copiedTableName());
    // Nothing is awaited, but the co_return makes this a coroutine, which startTask needs in order
    // to run it like the other commands.
    co_return;
}

void DatabaseWorkspaceScreen::inspectTable(DatabaseTableRef table, const QStringList &columns, const QStringList &types)
{
    // Checked here too, because the tree's command is not the only thing that could call this.
    if (!_state->gate.allows(QStringLiteral("allow_metadata"))) {
        setStatus(l10n().viewingDatabaseStructureNotAllowed());
        return;
    }
    if (!_state->session)
        return;
    auto *dialog = new DatabaseTableInspector(table, columns, types, this);
    // The dialog deletes itself when closed; if the screen goes first, it is deleted as the
    // screen's child.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Passes a shared pointer, so the session object outlives a reconnect that happens while the
    // dialog is still loading.
    dialog->load(_state->session);
    // open() returns at once and makes the dialog modal to its window, so the screen's tasks keep
    // running behind it.
    dialog->open();
}

QCoro::Task<bool> DatabaseWorkspaceScreen::confirmCloseDatabase()
{
    const TaskScope::Guard guard = _tasks.guard();
    // A running statement refuses the close outright, with a status in place of a question.
    if (_state->running) {
        setStatus(l10n().waitForRunningQuery());
        co_return false;
    }
    const bool dirty = _tabs->anyUnsaved();
    if (!dirty && !_state->inTransaction)
        co_return true;
    // One question covers both losses: with unsaved text and an open transaction it shows two
    // lines, otherwise just the one that applies.
    QStringList lines;
    if (dirty)
        lines.append(l10n().unsavedQueryChangesDiscarded());
    if (_state->inTransaction)
        lines.append(l10n().openTransactionRolledBack());
    const bool confirmed = co_await guard(askConfirm(
        this, l10n().closeDatabaseTab() + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')),
        l10n().closeDatabaseAction(), true));
    // Just the answer is returned and nothing is changed here; the rollback and the close follow
    // when the caller destroys the screen.
    co_return confirmed;
}
