/*
 * Joins the workspace screen to its tools: saved queries and history, data and schema commands,
 * exports and the assistant. buildCommands() creates each tool with callbacks into the shared
 * state, the tabs and the host, so the tools need not know the screen. buildButtons() makes the
 * buttons and menus, whose clicks become coroutines that the host starts under an operation name.
 * retranslate() writes their texts, and updateControls() derives what is enabled or visible from
 * the permission gate and the present state. The destructor takes the tools down while what their
 * callbacks use still exists.
 */
#include "features/database_workspace/screen/database_screen_tools.h"

#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_tools/assistant/database_ai_panel.h"
#include "features/database_tools/commands/database_data_commands.h"
#include "features/database_tools/commands/database_file_chooser.h"
#include "features/database_tools/commands/database_schema_commands.h"
#include "features/database_tools/exports/database_export_runner.h"
#include "features/database_tools/exports/export_schedules_dialog.h"
#include "features/database_tools/queries/database_saved_queries.h"
#include "features/database_tools/queries/query_lists_dialogs.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/query/database_query_runner.h"
#include "features/database_workspace/results/database_query_history.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/results/database_results_pane.h"
#include "features/database_workspace/screen/database_ai_context_builder.h"
#include "features/database_workspace/screen/database_ai_side.h"
#include "features/database_workspace/screen/database_object_list_dialog.h"
#include "features/database_workspace/screen/database_query_tab_set.h"
#include "features/database_workspace/screen/database_schema_tree.h"
#include "features/database_workspace/screen/database_screen_state.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QApplication>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTableView>
#include <QToolButton>

namespace {

// A count beside the icon; nothing for none.
void showBadge(QToolButton *button, qsizetype count)
{
    button->setText(count > 0 ? QString::number(count) : QString());
    button->setToolButtonStyle(count > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

} // namespace

// Keeps references to the state, tabs, runner, tree and results, so all of them must outlive this
// object.
DatabaseScreenTools::DatabaseScreenTools(DatabaseScreenState &state, DatabaseQueryTabSet &tabs,
                                         DatabaseQueryRunner &runner, DatabaseSchemaTree &tree,
                                         DatabaseResultsPane &results, DatabaseWorkspaceOptions options, Host host)
    : QObject(host.screen), _state(state), _tabs(tabs), _runner(runner), _tree(tree), _results(results),
      _options(std::move(options)), _host(std::move(host))
{
    // buildCommands() dereferences the chooser, so a default one has to be in place before it
    // runs.
    if (!_options.files)
        _options.files = std::make_shared<QtDatabaseFileChooser>();
    buildCommands();
    // Has to come before retranslate(), which writes to the buttons and menu entries made here.
    buildButtons();
    followLocale(this, [this] { retranslate(); });
}

DatabaseScreenTools::~DatabaseScreenTools()
{
    // Comes first, because the assistant's context is built from the tree and the tabs through
    // this object.
    _ai->endConversation();
    // Deleted by hand rather than left to the QObject base, which would delete its children only
    // after _host and _options are gone, while the tools' callbacks still refer to them.
    delete _exports;
    delete _data;
    delete _schema;
    delete _queries;
}

// A prompt asked from one of the screen's dialogs (rename from the saved list, replace from
// the history) stands over that dialog, so the keyboard goes back to it when the prompt closes.
QWidget *DatabaseScreenTools::dialogParent()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Climbs from the active modal widget through its parents. A dialog that belongs to another
    // window never meets this screen, so the prompt falls back to the screen; the same happens
    // when nothing is modal.
    for (QObject *up = modal; up; up = up->parent()) {
        if (up == _host.screen)
            return modal;
    }
    return _host.screen;
}

void DatabaseScreenTools::buildCommands()
{
    QWidget *screen = _host.screen;
    // A copy for the callbacks below, which outlive this method and its locals.
    const QString profileId = _state.profile().id;

    // Records from the profile get an empty string in the place where recordHistory() passes a
    // tab's id.
    QList<DatabaseHistoryEntry> history;
    for (const DatabaseQueryHistoryRecord &record : _state.profile().queryHistory)
        history.append({QString(), record});
    DatabaseSavedQueries::Dependencies queries{
        .tabs = _tabs,
        .status = [this](const QString &status) { _host.setStatus(status); },
        .savedQueriesChanged =
            [this, profileId](const QList<DatabaseSavedQuery> &saved) {
                _host.events(database_workspace_protocol::encodeSavedQueriesEvent(saved, profileId));
                // The saved button shows the number of queries, so it is refreshed along with the
                // event.
                updateControls();
            },
        .historyChanged =
            [this, profileId](const QList<DatabaseQueryHistoryRecord> &records) {
                // Silent while recordHistory() adds an entry; sendHistory() is then the way that
                // entry reaches the host. Other changes to the history are sent at once.
                if (!_recordingHistory)
                    _host.events(database_workspace_protocol::encodeHistoryEvent(records, profileId));
            },
        .promptName =
            [this](QString suggestion, QString title) {
                // The parent is looked up when the prompt opens, since the dialog it should stand
                // over does not exist yet when this callback is made.
                return promptQueryName(dialogParent(), std::move(suggestion), std::move(title));
            },
        .confirm =
            [this](QString message, QString label) {
                return askConfirm(dialogParent(), std::move(message), std::move(label));
            },
        .clock = _options.clock};
    _queries = new DatabaseSavedQueries(std::move(queries), _state.profile().savedQueries, std::move(history), this);

    // Exports pass the rules by statement kind alone: they need no query editor right.
    const auto blockedReason = [this](const QString &sql) -> std::optional<QString> {
        // The first blocked statement decides: if the second of three is blocked, its reason is
        // returned and the third is not looked at. No value means that no statement was blocked,
        // which is also the answer for text without statements.
        for (const QString &statement : _state.gate.check(sql).statements) {
            if (std::optional<QString> reason = _state.gate.blockedByKind(statement))
                return reason;
        }
        return std::nullopt;
    };
    // The callbacks read the state each time they are called, so after a reconnect the commands
    // see the new session and not the one from construction.
    DatabaseCommandHost data;
    data.window = screen;
    data.profile = [this] { return _state.profile(); };
    data.allows = [this](const QString &flag) { return _state.gate.allows(flag); };
    // Null while there is no session. The raw pointer does not keep the session alive, so it
    // should be asked for again after a reconnect.
    data.session = [this] { return _state.session.get(); };
    data.setStatus = [this](const QString &status) { _host.setStatus(status); };
    data.selectedSql = [this] { return _runner.selectedSql(); };
    data.blockedReason = blockedReason;
    data.statementRunning = [this] { return _state.running; };
    data.transactionOpen = [this] { return _state.inTransaction; };
    data.closeSession = [this] { return closeSession(); };
    data.reconnect = [this] { return _host.reconnect(); };
    data.stageDataChange = [this](const DatabaseTableRef &table, const QString &sql) { stageDataChange(table, sql); };
    data.confirmRestore = [screen](QString message) {
        return askConfirm(screen, l10n().restoreDatabase() + QStringLiteral("\n\n") + message, l10n().restore());
    };
    data.setRunning = [this](bool running) {
        // The flag is the one shared by the whole screen and must be set before the controls are
        // updated, as they are derived from it.
        _state.running = running;
        _host.updateControls();
    };
    data.reloadBrowsePage = [this]() -> QCoro::Task<> {
        // Only a tab that browses a table has a page to load again; for a plain query tab this
        // ends at once.
        if (_tabs.browseState())
            co_await _runner.loadBrowsePage(_tabs.current().id, false);
    };
    data.clock = _options.clock;
    _data = new DatabaseDataCommands(std::move(data), *_options.files, this);
    connect(_data, &DatabaseDataCommands::changed, this, [this] { _host.updateControls(); });

    DatabaseSchemaHost schema;
    schema.window = screen;
    schema.profile = [this] { return _state.profile(); };
    schema.allows = [this](const QString &flag) { return _state.gate.allows(flag); };
    schema.session = [this] { return _state.session.get(); };
    schema.setStatus = [this](const QString &status) { _host.setStatus(status); };
    // add() makes the new tab active, so a runActiveTab() that follows works on the text just
    // added.
    schema.addQueryTab = [this](const QString &title, const QString &sql) { _tabs.add(title, sql); };
    schema.runActiveTab = [this] { return _runner.runQuery(); };
    _schema = new DatabaseSchemaCommands(std::move(schema), this);

    DatabaseExportRunner::Dependencies exports{
        .deviceId = _state.request.deviceId,
        .openSession = [this]() -> QCoro::Task<std::unique_ptr<DatabaseSession>> {
            // Exports get a connection of their own instead of the screen's session. The service
            // is a local of this coroutine and so lives until connect() has finished; handing its
            // task back without awaiting it would destroy the service too early.
            const DatabaseRuntimeService runtime(_host.knownHosts);
            co_return co_await runtime.connect(_state.profile());
        },
        .blockedReason = blockedReason,
        .ready = [this] { return _state.session && !_state.connecting; },
        .status = [this](const QString &status) { _host.setStatus(status); },
        .schedulesChanged =
            [this, profileId](const QList<DatabaseExportSchedule> &all) {
                // The event carries the complete list of schedules, and the update below renews
                // the count on the schedules button.
                _host.events(database_workspace_protocol::encodeSchedulesEvent(all, profileId));
                updateControls();
            },
        .clock = _options.clock,
        .tick = _options.exportTick};
    _exports = new DatabaseExportRunner(std::move(exports), _state.profile().exportSchedules, this);

    // Filled once and copied each time the panel asks for its inputs. What changes meanwhile, such
    // as the tabs and the schema, is read through contextBuilder when it is called.
    DatabaseAiPanel::Inputs ai;
    ai.config = _state.request.aiConfig;
    ai.contextBuilder = [this](bool includeSampleRows) { return aiContext(includeSampleRows); };
    ai.onInsertSql = [this](const QString &sql) { insertAiSql(sql); };
    // Read from the gate now, not at each conversation.
    ai.allowSampleRows = _state.gate.allows(QStringLiteral("allow_ai_sample_rows"));
    ai.geminiUrl = _options.geminiUrl;
    ai.openAiUrl = _options.openAiUrl;
    _ai = new DatabaseAiSide([ai] { return ai; }, _state.gate.allows(QStringLiteral("allow_ai")), screen);
}

void DatabaseScreenTools::buildButtons()
{
    QWidget *screen = _host.screen;
    // Makes a click handler from a member coroutine. Each click creates a new task and passes it
    // to the host with its operation name; the member pointer and the name are captured by value,
    // as start itself is gone when the click comes.
    const auto start = [this](QCoro::Task<> (DatabaseScreenTools::*command)(), const char *operation) {
        return [this, command, operation] { _host.startTask((this->*command)(), QString::fromLatin1(operation)); };
    };

    // Header: backup and restore.
    _backupMenu = new QMenu(screen);
    // Entries are made without text, which retranslate() fills in. Backup must stay first and
    // restore second, since retranslate() and updateControls() reach them by index.
    QAction *backup = _backupMenu->addAction(QString());
    backup->setData(QStringLiteral("backup"));
    connect(backup, &QAction::triggered, this,
            start(&DatabaseScreenTools::backupDatabase, "databaseWorkspace.backup"));
    QAction *restore = _backupMenu->addAction(QString());
    restore->setData(QStringLiteral("restore"));
    connect(restore, &QAction::triggered, this,
            start(&DatabaseScreenTools::restoreDatabase, "databaseWorkspace.restore"));
    _backupButton = workspaceMenuButton(LineIcon::ShieldCheck, _backupMenu, screen);

    // Schema panel: create table and the more-actions menu.
    _createTableButton = workspaceIconButton(LineIcon::Plus, screen);
    connect(_createTableButton, &QToolButton::clicked, this,
            start(&DatabaseScreenTools::showCreateTable, "databaseWorkspace.createTable"));
    _metadataMenu = new QMenu(screen);
    // An empty name stands for a separator. The objects entry calls its method directly, because
    // showObjects() is no coroutine and has no task to start.
    const QList<std::pair<QString, std::function<void()>>> metadataItems{
        {QStringLiteral("create_object"), start(&DatabaseScreenTools::showCreateObject, "databaseWorkspace.createObject")},
        {QStringLiteral("drop_object"), start(&DatabaseScreenTools::showDropObject, "databaseWorkspace.dropObject")},
        {QString(), {}},
        {QStringLiteral("objects"), [this] { showObjects(); }},
        {QStringLiteral("security"), start(&DatabaseScreenTools::showSecurity, "databaseWorkspace.security")},
    };
    for (const auto &[value, command] : metadataItems) {
        if (value.isEmpty()) {
            _metadataMenu->addSeparator();
            continue;
        }
        QAction *item = _metadataMenu->addAction(QString());
        // The key by which retranslate() and updateControls() recognise an entry. Entries can be
        // moved or added without breaking them, and the separator matches no key as it has none.
        item->setData(value);
        connect(item, &QAction::triggered, this, command);
    }
    _metadataMenuButton = workspaceMenuButton(LineIcon::MoreVertical, _metadataMenu, screen);
    // Added in this order, the buttons read create table, more actions, Refresh from left to
    // right.
    _tree.addHeaderButton(_createTableButton);
    _tree.addHeaderButton(_metadataMenuButton);

    // Query toolbar.
    _saveButton = workspaceIconButton(LineIcon::Download, screen);
    connect(_saveButton, &QToolButton::clicked, this,
            start(&DatabaseScreenTools::saveCurrentQuery, "databaseWorkspace.saveQuery"));
    _savedButton = workspaceIconButton(LineIcon::Folder, screen);
    connect(_savedButton, &QToolButton::clicked, this, &DatabaseScreenTools::showSavedQueries);
    _historyButton = workspaceIconButton(LineIcon::Activity, screen);
    connect(_historyButton, &QToolButton::clicked, this, &DatabaseScreenTools::showQueryHistory);
    _exportButton = workspaceIconButton(LineIcon::ExternalLink, screen);
    connect(_exportButton, &QToolButton::clicked, this,
            start(&DatabaseScreenTools::exportQuery, "databaseWorkspace.export"));
    _schedulesButton = workspaceIconButton(LineIcon::Update, screen);
    connect(_schedulesButton, &QToolButton::clicked, this, &DatabaseScreenTools::showExportSchedules);

    // Results bar.
    _addRowButton = workspaceIconButton(LineIcon::Plus, screen);
    connect(_addRowButton, &QToolButton::clicked, this,
            start(&DatabaseScreenTools::insertResultRow, "databaseWorkspace.addRow"));
    // The grid of a browsed table edits a row on a double click or Enter.
    connect(_results.view()->grid(), &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // Checked on each activation, because the same grid also shows results of plain queries,
        // which have no table to write a row back to.
        if (activeTableRef() && _state.gate.allows(QStringLiteral("allow_write")))
            _host.startTask(editResultRow(index.row()), QStringLiteral("databaseWorkspace.editRow"));
    });
    _importButton = workspaceIconButton(LineIcon::FolderPlus, screen);
    connect(_importButton, &QToolButton::clicked, this,
            start(&DatabaseScreenTools::importCsv, "databaseWorkspace.importCsv"));
    _results.addTableTool(_addRowButton);
    _results.addTableTool(_importButton);
}

void DatabaseScreenTools::retranslate()
{
    _backupButton->setToolTip(plainToolTip(l10n().backupAndRestore()));
    // Index 0 is backup and 1 is restore, as buildButtons() added them.
    const QList<QAction *> backupItems = _backupMenu->actions();
    backupItems.at(0)->setText(plainLabel(l10n().backupDatabase()));
    backupItems.at(1)->setText(plainLabel(l10n().restoreDatabaseAction()));
    _createTableButton->setToolTip(plainToolTip(l10n().createTable()));
    _metadataMenuButton->setToolTip(plainToolTip(l10n().moreMetadataActions()));
    for (QAction *item : _metadataMenu->actions()) {
        const QString value = item->data().toString();
        if (value == QLatin1String("create_object"))
            item->setText(plainLabel(l10n().createDatabaseObject()));
        else if (value == QLatin1String("drop_object"))
            item->setText(plainLabel(l10n().dropDatabaseObject()));
        else if (value == QLatin1String("objects"))
            item->setText(plainLabel(l10n().databaseObjects()));
        else if (value == QLatin1String("security"))
            item->setText(plainLabel(l10n().usersPermissions()));
    }
    _saveButton->setToolTip(plainToolTip(l10n().saveQueryTooltip()));
    _savedButton->setToolTip(plainToolTip(l10n().savedQueriesTooltip()));
    _historyButton->setToolTip(plainToolTip(l10n().queryHistory()));
    _exportButton->setToolTip(plainToolTip(l10n().exportQueryToCsv()));
    _schedulesButton->setToolTip(plainToolTip(l10n().scheduledExports()));
    // The same button adds a key in Redis and a row elsewhere, so only its tooltip changes.
    _addRowButton->setToolTip(plainToolTip(_state.redis() ? l10n().addRedisKey() : l10n().addRow()));
    _importButton->setToolTip(plainToolTip(l10n().importCsv()));
}

// Works everything out from scratch and changes no state, so it may be called after any change. It
// needs the commands and buttons to exist already.
void DatabaseScreenTools::updateControls()
{
    const auto allows = [this](const char *flag) { return _state.gate.allows(QString::fromLatin1(flag)); };
    const bool busy = _data->backupBusy();
    const QPalette &palette = _host.screen->palette();
    // One of the two rights is enough to open the menu; each entry then checks its own. With only
    // allow_restore the button works and the backup entry is greyed out.
    _backupButton->setEnabled(!busy && !_state.connecting && (allows("allow_backup") || allows("allow_restore")));
    _backupButton->setIcon(lineIcon(busy ? LineIcon::Update : LineIcon::ShieldCheck,
                                    busy ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText), 16));
    const QList<QAction *> backupItems = _backupMenu->actions();
    backupItems.at(0)->setEnabled(allows("allow_backup"));
    backupItems.at(1)->setEnabled(allows("allow_restore"));
    _createTableButton->setEnabled(!_state.connecting && allows("allow_ddl"));
    // Any right that enables at least one entry opens the menu, so the three flags here must cover
    // those tested in the loop below.
    _metadataMenuButton->setEnabled(!_state.connecting
                                    && (allows("allow_metadata") || allows("allow_ddl") || allows("allow_security")));
    for (QAction *item : _metadataMenu->actions()) {
        const QString value = item->data().toString();
        if (value == QLatin1String("create_object") || value == QLatin1String("drop_object"))
            item->setEnabled(allows("allow_ddl"));
        else if (value == QLatin1String("objects"))
            item->setEnabled(allows("allow_metadata"));
        else if (value == QLatin1String("security"))
            item->setEnabled(allows("allow_security"));
    }
    showBadge(_savedButton, _queries->savedQueries().size());
    // Needs a session that is free: a run in progress or another export disables the button until
    // it ends.
    _exportButton->setEnabled(_state.session && !_state.running && !_data->exporting() && allows("allow_export"));
    _exportButton->setIcon(lineIcon(_data->exporting() ? LineIcon::Update : LineIcon::ExternalLink,
                                    palette.color(QPalette::WindowText), 16));
    // Stays enabled during a run, unlike the export button, since scheduled exports open their own
    // session.
    _schedulesButton->setEnabled(_state.session && allows("allow_scheduled_exports"));
    showBadge(_schedulesButton, _exports->schedules().size());
    // Rows and imports: a browsed table with a result that has columns.
    const DatabaseQueryResult *result = activeResult();
    // A browsed table whose page failed or has not arrived has no result, and the tools stay
    // hidden. Without columns there would be nothing to fill in for a new row.
    const bool table = activeTableRef() && result && !result->columns.isEmpty();
    _addRowButton->setVisible(table);
    // Visibility follows the tab, enabling follows the right: without allow_write the button is
    // seen but greyed out.
    _addRowButton->setEnabled(allows("allow_write"));
    // Never shown for Redis, whatever the right says.
    _importButton->setVisible(table && !_state.redis());
    _importButton->setEnabled(allows("allow_import"));
}

// ---- Saved queries and history ---------------------------------------------------------

QCoro::Task<> DatabaseScreenTools::saveCurrentQuery()
{
    // A member of this class so that start() in buildButtons() can take its address; the other
    // one-line commands below exist for the same reason.
    co_await _queries->saveCurrentQuery();
}

void DatabaseScreenTools::showSavedQueries()
{
    auto *dialog = new SavedQueriesDialog(*_queries, _host.screen);
    // open() returns at once and nobody keeps the pointer, so the dialog has to delete itself when
    // closed. The other dialogs opened here follow the same pattern.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void DatabaseScreenTools::showQueryHistory()
{
    auto *dialog = new QueryHistoryDialog(*_queries, _host.screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QList<DatabaseQueryHistoryRecord> DatabaseScreenTools::history() const
{
    // Drops what ties an entry to a tab and keeps the plain records, the form the history event
    // takes.
    QList<DatabaseQueryHistoryRecord> records;
    for (const DatabaseHistoryEntry &entry : _queries->history())
        records.append(entry.record);
    return records;
}

void DatabaseScreenTools::recordHistory(const QString &tabId, const DatabaseQueryExecution &execution)
{
    // Looked up by id because the tab may have been closed while its query ran; nothing is
    // recorded then, as the entry takes its title from the tab.
    const DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    if (!tab)
        return;
    // Holds back the event of historyChanged while the entry is added, and restores the former
    // value on every way out of the method.
    const QScopedValueRollback recording(_recordingHistory, true);
    _queries->record({tabId, database_query_history::recordOf(tab->title, execution)});
}

void DatabaseScreenTools::sendHistory()
{
    // Sends the whole list, not just the entries added since the last event.
    _host.events(database_workspace_protocol::encodeHistoryEvent(history(), _state.profile().id));
}

// ---- Data commands ---------------------------------------------------------------------

const DatabaseQueryResult *DatabaseScreenTools::activeResult() const
{
    // Null when no tab is active, nothing has been run or the run gave no result. The pointer
    // leads into the active tab's executions and holds only until they change.
    const DatabaseQueryExecution *execution = _tabs.activeExecutionRecord();
    return execution && execution->result ? &*execution->result : nullptr;
}

std::optional<DatabaseTableRef> DatabaseScreenTools::activeTableRef() const
{
    // A plain query tab has no table, even if its statement reads from one; only browsing sets it.
    if (const DatabaseBrowseState *browse = _tabs.browseState())
        return browse->table;
    return std::nullopt;
}

QCoro::Task<> DatabaseScreenTools::closeSession()
{
    // Moved out before the wait, so the rest of the screen sees no session while it closes. The
    // local pointer keeps the object alive until close() is done, and a second call in the
    // meantime finds nothing to close.
    const std::shared_ptr<DatabaseSession> session = std::move(_state.session);
    _state.inTransaction = false;
    // Before the await, so that buttons which need a session are off during the closing too.
    _host.updateControls();
    if (session)
        co_await session->close();
}

QCoro::Task<> DatabaseScreenTools::exportQuery()
{
    co_await _data->exportQuery();
}

void DatabaseScreenTools::showExportSchedules()
{
    // Tested here as well as on the button, so the method refuses by itself and tells the user
    // why.
    if (!_state.gate.allows(QStringLiteral("allow_scheduled_exports"))) {
        _host.setStatus(l10n().scheduledExportsNotAllowed());
        return;
    }
    auto *dialog = new ExportSchedulesDialog(
        *_exports,
        [this] { _host.startTask(createExportSchedule(), QStringLiteral("databaseWorkspace.scheduleExport")); },
        _host.screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<> DatabaseScreenTools::createExportSchedule()
{
    // Without an active tab the title is empty; current() must not be called then, as it indexes
    // the list with _active unchecked.
    const QString title = _tabs.activeIndex() >= 0 ? _tabs.current().title : QString();
    co_await _data->createExportSchedule(*_exports, title, _state.request.deviceId);
}

QCoro::Task<> DatabaseScreenTools::backupDatabase()
{
    co_await _data->backupDatabase();
}

QCoro::Task<> DatabaseScreenTools::restoreDatabase()
{
    co_await _data->restoreDatabase();
}

QCoro::Task<> DatabaseScreenTools::editResultRow(std::optional<int> row)
{
    // No result means no columns to edit, so the command ends quietly.
    const DatabaseQueryResult *result = activeResult();
    if (!result)
        co_return;
    co_await _data->editResultRow(activeTableRef(), *result, row);
}

QCoro::Task<> DatabaseScreenTools::insertResultRow()
{
    if (!_state.gate.allows(QStringLiteral("allow_write"))) {
        _host.setStatus(l10n().addingRowsNotAllowed());
        co_return;
    }
    // No row number stands for a new row, so adding and editing share one path.
    co_await editResultRow(std::nullopt);
}

QCoro::Task<> DatabaseScreenTools::importCsv()
{
    // The shown result goes along with the table, so an import needs a page that has loaded.
    const DatabaseQueryResult *result = activeResult();
    if (!result)
        co_return;
    co_await _data->importCsv(activeTableRef(), *result);
}

void DatabaseScreenTools::stageDataChange(const DatabaseTableRef &table, const QString &sql)
{
    // The qualified name identifies the review tab. Without a session the dialect is made from the
    // engine, so changes can be staged while disconnected.
    const QString key = (_state.session ? _state.session->dialect() : DatabaseDialectService(_state.engine()))
                            .qualifiedName(table);
    for (int i = 0; i < _tabs.count(); ++i) {
        // Ordinary tabs have no key, and an empty optional is unequal to every name, so they are
        // skipped. The first change to a table opens a tab below; the second finds it here and is
        // appended to the same text.
        if (_tabs.at(i).changeSetKey != key)
            continue;
        // Brings the review tab to the front first, so the user sees the statement arrive.
        _tabs.select(i);
        DatabaseSqlEditor *text = _tabs.at(i).editor;
        text->setPlainText(DatabaseDataCommands::appendStatement(text->toPlainText(), sql));
        // Setting the text puts the cursor at the start; moving it to the end brings the statement
        // just added into view.
        text->moveCursor(QTextCursor::End);
        _host.setStatus(l10n().dataChangeAddedToReviewSet());
        return;
    }
    // The key is written through the reference add() returns, before the list can change again.
    // Without it the next change to this table would open another tab.
    _tabs.add(l10n().changesForTable(key), sql).changeSetKey = key;
    _host.setStatus(l10n().dataChangeStagedForReview());
}

// ---- Schema commands -------------------------------------------------------------------

QCoro::Task<> DatabaseScreenTools::showCreateTable()
{
    co_await _schema->showCreateTable();
}

QCoro::Task<> DatabaseScreenTools::showCreateObject()
{
    co_await _schema->showCreateObject();
}

QCoro::Task<> DatabaseScreenTools::showDropObject()
{
    co_await _schema->showDropObject();
}

QCoro::Task<> DatabaseScreenTools::showSecurity()
{
    co_await _schema->showSecurity();
}

// Takes both arguments by value: a coroutine keeps its own copies in its frame, while a reference
// into the tree's nodes could end with the next reload.
QCoro::Task<> DatabaseScreenTools::modifyTable(MetaDataNode tableNode, DatabaseTableRef table)
{
    if (!_state.gate.allows(QStringLiteral("allow_ddl"))) {
        _host.setStatus(l10n().changingDatabaseObjectsNotAllowed());
        co_return;
    }
    co_await _schema->showModifyTable(std::move(tableNode), std::move(table));
}

void DatabaseScreenTools::showObjects()
{
    if (!_state.gate.allows(QStringLiteral("allow_metadata"))) {
        _host.setStatus(l10n().viewingDatabaseObjectsNotAllowed());
        return;
    }
    // Nothing can be listed without a session, and load() would call into a null pointer.
    if (!_state.session)
        return;
    auto *dialog = new DatabaseObjectListDialog(_host.screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shares ownership, so the session object outlives a closeSession() that happens while the
    // listing still runs.
    dialog->load(_state.session);
    dialog->open();
}

// ---- Assistant -------------------------------------------------------------------------

DatabaseAiContext DatabaseScreenTools::aiContext(bool includeSampleRows) const
{
    // Built afresh on each call from the present tree, editor text and result. With no active tab
    // the text is empty and the result null.
    return database_ai_context::build(_state.engine(), _tree.nodes(),
                                      _tabs.activeIndex() >= 0 ? _tabs.current().editor->toPlainText() : QString(),
                                      activeResult(), includeSampleRows);
}

void DatabaseScreenTools::insertAiSql(const QString &sql)
{
    // Opens a tab of its own, so the text the user is working on stays untouched. Nothing here
    // runs the SQL; that is left to the user.
    _tabs.add(l10n().aiQueryTitle(), sql);
    _host.setStatus(l10n().aiSqlOpenedForReview());
}
