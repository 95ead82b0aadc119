// The screen's side of the database tools: the hosts it lends the commands, the buttons and
// menus that start them, saved queries on its query tabs, and the assistant panel.
#include "features/database_workspace/screen/database_workspace_screen.h"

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
#include "features/database_workspace/layout/resize_handle.h"
#include "features/database_workspace/screen/database_ai_context_builder.h"
#include "features/database_workspace/screen/database_object_list_dialog.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "l10n/localization_scope.h"
#include "ui/busy_spinner.h"
#include "ui/confirm_dialog.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A count beside the icon; nothing for none.
void showBadge(QToolButton *button, qsizetype count)
{
    // A count of 3 shows "3" beside the icon, while 0 clears the text and goes back to the bare
    // icon. Text and style have to change together, as the icon-only style would hide the number.
    button->setText(count > 0 ? QString::number(count) : QString());
    button->setToolButtonStyle(count > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

} // namespace

// A prompt asked from one of the screen's dialogs (rename from the saved list, replace from
// the history) stands over that dialog, so the keyboard goes back to it when the prompt closes.
QWidget *DatabaseWorkspaceScreen::dialogParent()
{
    QWidget *modal = QApplication::activeModalWidget();
    // The walk up the parents tells whether the modal dialog belongs to this screen. With no modal
    // widget the loop does not run, and with one that belongs to another window it ends at null,
    // so in both cases the screen itself becomes the parent.
    for (QObject *up = modal; up; up = up->parent()) {
        if (up == this)
            return modal;
    }
    return this;
}

// Builds the command objects first and the widgets that start them after. The commands reach the
// screen only through the callbacks given here, which read its members when they are called, not
// when they are made. Buttons and menu entries are created without text, which retranslateTools()
// fills in, and updateToolControls() sets what is enabled.
void DatabaseWorkspaceScreen::buildTools()
{
    // The chooser is dereferenced when _data is made below, so a missing one has to be replaced
    // before that point.
    if (!_options.files)
        _options.files = std::make_shared<QtDatabaseFileChooser>();
    // The callbacks that send events hold their own copy of the id, so they do not depend on what
    // later happens to the profile in _request.
    const QString profileId = _request.profile.id;

    QList<DatabaseHistoryEntry> history;
    for (const DatabaseQueryHistoryRecord &record : _request.profile.queryHistory)
        history.append({QString(), record});
    // Saved queries see the tabs only through the interface the screen implements (activeTab(),
    // tabs(), updateTab(), addTab(), activate(), replaceText()). Designated initializers must keep
    // the order in which the struct declares its fields, so a new callback goes in at its declared
    // place.
    DatabaseSavedQueries::Dependencies queries{
        .tabs = *this,
        .status = [this](const QString &status) { setStatus(status); },
        .savedQueriesChanged =
            [this, profileId](const QList<DatabaseSavedQuery> &saved) {
                // Besides sending the event, the toolbar is brought up to date, because the badge
                // on the saved queries button shows the size of this list.
                _events(database_workspace_protocol::encodeSavedQueriesEvent(saved, profileId));
                updateToolControls();
            },
        .historyChanged =
            [this, profileId](const QList<DatabaseQueryHistoryRecord> &records) {
                // While _recordingHistory is set, a change of the history sends no event from
                // here.
                if (!_recordingHistory)
                    _events(database_workspace_protocol::encodeHistoryEvent(records, profileId));
            },
        .promptName =
            [this](QString suggestion, QString title) {
                // The parent is looked up when the prompt opens, not when the callback is made,
                // since a list dialog may have opened in between.
                return promptQueryName(dialogParent(), std::move(suggestion), std::move(title));
            },
        .confirm =
            [this](QString message, QString label) {
                return askConfirm(dialogParent(), std::move(message), std::move(label));
            },
        .clock = _options.clock};
    _queries = new DatabaseSavedQueries(std::move(queries), _request.profile.savedQueries, std::move(history), this);

    // Exports pass the rules by statement kind alone: they need no query editor right.
    const auto blockedReason = [this](const QString &sql) -> std::optional<QString> {
        // The text is split into statements and the first blocked one decides. With three
        // statements of which the second is blocked, its reason is returned and the third is not
        // looked at. No value means that none of them is blocked.
        for (const QString &statement : _gate.check(sql).statements) {
            if (std::optional<QString> reason = _gate.blockedByKind(statement))
                return reason;
        }
        return std::nullopt;
    };
    // What the data commands may ask of the screen. The callbacks return the state of the moment,
    // so a command that has waited must ask again: session() gives null once
    // closeSessionForTools() has taken the session away.
    DatabaseCommandHost data;
    data.window = this;
    data.profile = [this] { return _request.profile; };
    data.allows = [this](const QString &flag) { return _gate.allows(flag); };
    data.session = [this] { return _session.get(); };
    data.setStatus = [this](const QString &status) { setStatus(status); };
    data.selectedSql = [this] { return selectedSql(); };
    data.blockedReason = blockedReason;
    data.statementRunning = [this] { return _running; };
    data.transactionOpen = [this] { return _inTransaction; };
    data.closeSession = [this] { return closeSessionForTools(); };
    data.reconnect = [this] { return connectSession(); };
    data.stageDataChange = [this](const DatabaseTableRef &table, const QString &sql) { stageDataChange(table, sql); };
    data.confirmRestore = [this](QString message) {
        return askConfirm(this, l10n().restoreDatabase() + QStringLiteral("\n\n") + message, l10n().restore());
    };
    // This is the same flag that statementRunning reports and that updateToolControls() reads for
    // the export button, so work started by a data command blocks the screen just as a query does.
    // Whoever sets it must also clear it, or the controls stay locked.
    data.setRunning = [this](bool running) {
        _running = running;
        updateControls();
    };
    // Does nothing unless the active tab shows a browsed table. The tab is passed by its id, which
    // stays valid as a key even if the list of tabs changes during the wait. The captured pointer
    // is read before the coroutine first suspends; code added after the wait would need this
    // lambda to be still alive.
    data.reloadBrowsePage = [this]() -> QCoro::Task<> {
        if (_activeTab >= 0 && currentTab().browse)
            co_await loadBrowsePage(currentTab().id, false);
    };
    data.clock = _options.clock;
    _data = new DatabaseDataCommands(std::move(data), *_options.files, this);
    connect(_data, &DatabaseDataCommands::changed, this, [this] { updateControls(); });

    // Schema commands run nothing through a callback of their own: they put their SQL into a new
    // query tab with addQueryTab and start it with runActiveTab, so it takes the same path as a
    // query typed by the user.
    DatabaseSchemaHost schema;
    schema.window = this;
    schema.profile = [this] { return _request.profile; };
    schema.allows = [this](const QString &flag) { return _gate.allows(flag); };
    schema.session = [this] { return _session.get(); };
    schema.setStatus = [this](const QString &status) { setStatus(status); };
    schema.addQueryTab = [this](const QString &title, const QString &sql) { addQueryTab(title, sql); };
    schema.runActiveTab = [this] { return runQuery(); };
    _schema = new DatabaseSchemaCommands(std::move(schema), this);

    // An export opens a session of its own instead of using _session, so it does not share the
    // transaction the user may have open in the workspace.
    DatabaseExportRunner::Dependencies exports{
        .deviceId = _request.deviceId,
        .openSession = [this]() -> QCoro::Task<std::unique_ptr<DatabaseSession>> {
            // The service is a local of the coroutine, so it lives in the coroutine's frame until
            // connect() has finished.
            const DatabaseRuntimeService runtime(_knownHosts);
            co_return co_await runtime.connect(_request.profile);
        },
        .blockedReason = blockedReason,
        .ready = [this] { return _session && !_connecting; },
        .status = [this](const QString &status) { setStatus(status); },
        .schedulesChanged =
            [this, profileId](const QList<DatabaseExportSchedule> &all) {
                _events(database_workspace_protocol::encodeSchedulesEvent(all, profileId));
                updateToolControls();
            },
        .clock = _options.clock,
        .tick = _options.exportTick};
    _exports = new DatabaseExportRunner(std::move(exports), _request.profile.exportSchedules, this);

    // Header: backup and restore, the assistant toggle.
    _backupMenu = new QMenu(this);
    // Backup must stay the first entry and restore the second: retranslateTools() and
    // updateToolControls() address these two by position.
    QAction *backup = _backupMenu->addAction(QString());
    backup->setData(QStringLiteral("backup"));
    connect(backup, &QAction::triggered, this,
            [this] { startTask(backupDatabase(), QStringLiteral("databaseWorkspace.backup")); });
    QAction *restore = _backupMenu->addAction(QString());
    restore->setData(QStringLiteral("restore"));
    connect(restore, &QAction::triggered, this,
            [this] { startTask(restoreDatabase(), QStringLiteral("databaseWorkspace.restore")); });
    _backupButton = workspaceMenuButton(LineIcon::ShieldCheck, _backupMenu, this);
    _aiToggle = workspaceIconButton(LineIcon::Sparkles, this);
    connect(_aiToggle, &QToolButton::clicked, this, [this] { setAiShown(!_aiShown); });

    // Metadata panel: create table and the more-actions menu.
    _createTableButton = workspaceIconButton(LineIcon::Plus, this);
    connect(_createTableButton, &QToolButton::clicked, this,
            [this] { startTask(showCreateTable(), QStringLiteral("databaseWorkspace.createTable")); });
    _metadataMenu = new QMenu(this);
    // The strings are keys, not labels: retranslateTools() finds the text and updateToolControls()
    // the needed right by them, so a new entry has to be added in those two methods as well. An
    // entry with an empty key becomes a separator.
    const QList<std::pair<QString, std::function<void()>>> metadataItems{
        {QStringLiteral("create_object"),
         [this] { startTask(showCreateObject(), QStringLiteral("databaseWorkspace.createObject")); }},
        {QStringLiteral("drop_object"),
         [this] { startTask(showDropObject(), QStringLiteral("databaseWorkspace.dropObject")); }},
        {QString(), {}},
        {QStringLiteral("objects"), [this] { showObjects(); }},
        {QStringLiteral("security"), [this] { startTask(showSecurity(), QStringLiteral("databaseWorkspace.security")); }},
    };
    for (const auto &[value, command] : metadataItems) {
        if (value.isEmpty()) {
            _metadataMenu->addSeparator();
            continue;
        }
        QAction *item = _metadataMenu->addAction(QString());
        item->setData(value);
        // connect() stores its own copy of the function, so the command outlives the local list it
        // comes from.
        connect(item, &QAction::triggered, this, command);
    }
    _metadataMenuButton = workspaceMenuButton(LineIcon::MoreVertical, _metadataMenu, this);

    // Query toolbar.
    _saveButton = workspaceIconButton(LineIcon::Download, this);
    connect(_saveButton, &QToolButton::clicked, this,
            [this] { startTask(saveCurrentQuery(), QStringLiteral("databaseWorkspace.saveQuery")); });
    _savedButton = workspaceIconButton(LineIcon::Folder, this);
    connect(_savedButton, &QToolButton::clicked, this, &DatabaseWorkspaceScreen::showSavedQueries);
    _historyButton = workspaceIconButton(LineIcon::Activity, this);
    connect(_historyButton, &QToolButton::clicked, this, &DatabaseWorkspaceScreen::showQueryHistory);
    _exportButton = workspaceIconButton(LineIcon::ExternalLink, this);
    connect(_exportButton, &QToolButton::clicked, this,
            [this] { startTask(exportQuery(), QStringLiteral("databaseWorkspace.export")); });
    _schedulesButton = workspaceIconButton(LineIcon::Update, this);
    connect(_schedulesButton, &QToolButton::clicked, this, &DatabaseWorkspaceScreen::showExportSchedules);

    // Results bar.
    _addRowButton = workspaceIconButton(LineIcon::Plus, this);
    connect(_addRowButton, &QToolButton::clicked, this,
            [this] { startTask(insertResultRow(), QStringLiteral("databaseWorkspace.addRow")); });
    // The grid of a browsed table edits a row on a double click or Enter.
    connect(_resultsView->grid(), &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // Results of a plain query have no table to write to, so activating a cell there does
        // nothing. The row number goes on to editResultRow(), which takes a missing number to mean
        // a new row.
        if (activeTableRef() && _gate.allows(QStringLiteral("allow_write")))
            startTask(editResultRow(index.row()), QStringLiteral("databaseWorkspace.editRow"));
    });
    _importButton = workspaceIconButton(LineIcon::FolderPlus, this);
    connect(_importButton, &QToolButton::clicked, this,
            [this] { startTask(importCsv(), QStringLiteral("databaseWorkspace.importCsv")); });

    // The assistant's side panel, at the right.
    _aiHandle = new ResizeHandle(Qt::Vertical, this);
    // The panel lies to the right of its handle, so a move to the right makes it narrower: at a
    // width of 400, a move of 30 gives 370 and a move of -30 gives 430. setAiWidth() then keeps
    // the result within the limits.
    connect(_aiHandle, &DragGrip::moved, this, [this](double dx) { setAiWidth(int(_aiWidth - dx)); });
    connect(_aiHandle, &ResizeHandle::reset, this, [this] { setAiWidth(kAiWidth); });
    _aiSide = new QWidget(this);
    _aiSide->setFixedWidth(_aiWidth);
    _aiTitle = new QLabel(_aiSide);
    _aiTitle->setTextFormat(Qt::PlainText);
    _aiHide = workspaceIconButton(LineIcon::Close, _aiSide);
    connect(_aiHide, &QToolButton::clicked, this, [this] { setAiShown(false); });
    auto *aiHeader = new QHBoxLayout;
    aiHeader->setContentsMargins(10, 0, 4, 0);
    auto *aiIcon = new QLabel(_aiSide);
    aiIcon->setPixmap(lineIcon(LineIcon::Sparkles, palette().color(QPalette::Highlight), 16).pixmap(16, 16));
    aiHeader->addWidget(aiIcon);
    aiHeader->addWidget(_aiTitle, 1);
    aiHeader->addWidget(_aiHide);
    auto *aiHeaderBar = new QWidget(_aiSide);
    aiHeaderBar->setFixedHeight(42);
    aiHeaderBar->setLayout(aiHeader);
    auto *aiColumn = new QVBoxLayout(_aiSide);
    aiColumn->setContentsMargins(0, 0, 0, 0);
    aiColumn->setSpacing(0);
    aiColumn->addWidget(aiHeaderBar);
    // This has to come last: showing the panel builds it into the layout of _aiSide, and both
    // _aiSide and the handle must exist to be shown or hidden. Without the right to use the
    // assistant, the panel starts hidden and is not built.
    _aiShown = _gate.allows(QStringLiteral("allow_ai"));
    setAiShown(_aiShown);
}

// The tools are Qt children of the screen, and Qt would delete them only in the base class
// destructor, when the screen's own members are already gone. Their callbacks use those members,
// so they are deleted here while the members still exist. Deleting a child removes it from its
// parent, so it is not deleted twice, and the null pointers let updateToolControls() and
// setAiShown() see that the objects are gone.
void DatabaseWorkspaceScreen::deleteTools()
{
    delete _aiPanel;
    _aiPanel = nullptr;
    delete _exports;
    _exports = nullptr;
    delete _data;
    _data = nullptr;
    delete _schema;
    _schema = nullptr;
    delete _queries;
    _queries = nullptr;
}

// Sets every text that buildTools() left empty, so it must run once after it and again whenever
// the language changes. It needs the widgets only, not the command objects.
void DatabaseWorkspaceScreen::retranslateTools()
{
    _backupButton->setToolTip(plainToolTip(l10n().backupAndRestore()));
    const QList<QAction *> backupItems = _backupMenu->actions();
    backupItems.at(0)->setText(plainLabel(l10n().backupDatabase()));
    backupItems.at(1)->setText(plainLabel(l10n().restoreDatabaseAction()));
    _aiToggle->setToolTip(plainToolTip(l10n().toggleAiAssistant()));
    _aiTitle->setText(l10n().aiAssistant());
    _aiHide->setToolTip(plainToolTip(l10n().hideAiAssistant()));
    _createTableButton->setToolTip(plainToolTip(l10n().createTable()));
    _metadataMenuButton->setToolTip(plainToolTip(l10n().moreMetadataActions()));
    for (QAction *item : _metadataMenu->actions()) {
        // A separator carries no key, so it matches none of the cases and is left alone.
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
    _addRowButton->setToolTip(plainToolTip(redis() ? l10n().addRedisKey() : l10n().addRow()));
    _importButton->setToolTip(plainToolTip(l10n().importCsv()));
}

// Derives the state of all tool buttons from the rights, the session and the running work. It
// keeps nothing of its own, so it can be called at any time and as often as needed.
void DatabaseWorkspaceScreen::updateToolControls()
{
    // _data is null before buildTools() has made it and after deleteTools(), and then there is
    // nothing to update.
    if (!_data)
        return;
    const auto allows = [this](const char *flag) { return _gate.allows(QString::fromLatin1(flag)); };
    const bool busy = _data->backupBusy();
    // Either right is enough to open the menu, and each entry then follows its own right. With
    // only the backup right, the button works but the restore entry is greyed out.
    _backupButton->setEnabled(!busy && !_connecting && (allows("allow_backup") || allows("allow_restore")));
    _backupButton->setIcon(lineIcon(busy ? LineIcon::Update : LineIcon::ShieldCheck,
                                    busy ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText),
                                    16));
    const QList<QAction *> backupItems = _backupMenu->actions();
    backupItems.at(0)->setEnabled(allows("allow_backup"));
    backupItems.at(1)->setEnabled(allows("allow_restore"));
    _aiToggle->setEnabled(allows("allow_ai"));
    _createTableButton->setEnabled(!_connecting && allows("allow_ddl"));
    _metadataMenuButton->setEnabled(!_connecting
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
    // An export needs a session, no running statement and no other export under way. The icon
    // below shows an export in progress, since a disabled button alone would not tell why.
    _exportButton->setEnabled(_session && !_running && !_data->exporting() && allows("allow_export"));
    _exportButton->setIcon(lineIcon(_data->exporting() ? LineIcon::Update : LineIcon::ExternalLink,
                                    palette().color(QPalette::WindowText), 16));
    _schedulesButton->setEnabled(_session && allows("allow_scheduled_exports"));
    showBadge(_schedulesButton, _exports->schedules().size());
    // Rows and imports: a browsed table with a result that has columns.
    const DatabaseQueryResult *result = activeResult();
    // All three parts are needed: a browsed table, a result that has arrived, and at least one
    // column. While the first page is still loading there is no result, so the row and import
    // buttons stay hidden.
    const bool table = activeTableRef() && result && !result->columns.isEmpty();
    _addRowButton->setVisible(table);
    // A missing right only disables the button, while a missing table hides it. The import button
    // follows the same rule, except that it is hidden for Redis in any case.
    _addRowButton->setEnabled(allows("allow_write"));
    _importButton->setVisible(table && !redis());
    _importButton->setEnabled(allows("allow_import"));
}

// ---- Query tabs as saved queries see them ----------------------------------------------

DatabaseQueryTabs::Tab DatabaseWorkspaceScreen::tabRecord(const QueryTab &tab) const
{
    // The text is read from the editor at this moment, so the record is a snapshot that does not
    // follow later typing. A tab without saved text gives an empty string.
    return {tab.id, tab.title, tab.editor->toPlainText(), tab.savedQueryId, tab.savedSql.value_or(QString())};
}

std::optional<DatabaseQueryTabs::Tab> DatabaseWorkspaceScreen::activeTab() const
{
    // A negative index means that no tab is open. currentTab() must not be called then, and the
    // other methods here make the same check first.
    if (_activeTab < 0)
        return std::nullopt;
    return tabRecord(currentTab());
}

QList<DatabaseQueryTabs::Tab> DatabaseWorkspaceScreen::tabs() const
{
    QList<DatabaseQueryTabs::Tab> records;
    for (const QueryTab &tab : _tabs)
        records.append(tabRecord(tab));
    return records;
}

// Takes over the title and the link to the saved query, but not the text in the record: the
// editor's content is changed only through replaceText(). The tab may have been closed since the
// record was taken, in which case nothing happens.
void DatabaseWorkspaceScreen::updateTab(const DatabaseQueryTabs::Tab &record)
{
    QueryTab *tab = tabById(record.id);
    if (!tab)
        return;
    tab->title = record.title;
    tab->savedQueryId = record.savedQueryId;
    tab->savedSql = record.savedSql;
    renderTabs();
}

QString DatabaseWorkspaceScreen::addTab(const QString &title, const QString &text,
                                        const std::optional<QString> &savedQueryId, const QString &savedSql)
{
    // addQueryTab() must leave the new tab active, because the lines below write to it through
    // currentTab().
    addQueryTab(title, text);
    currentTab().savedQueryId = savedQueryId;
    // An empty saved text is not stored, so the tab keeps having no saved text instead of an empty
    // one to compare with.
    if (!savedSql.isEmpty())
        currentTab().savedSql = savedSql;
    renderTabs();
    return currentTab().id;
}

void DatabaseWorkspaceScreen::activate(const QString &id)
{
    // The saved queries know tabs by id while the screen selects them by position. An id that is
    // no longer there selects nothing.
    for (int i = 0; i < _tabs.size(); ++i) {
        if (_tabs.at(i).id == id)
            selectQueryTab(i);
    }
}

void DatabaseWorkspaceScreen::replaceText(const QString &id, const QString &text)
{
    // setPlainText() also clears the editor's undo history, so the text replaced here cannot be
    // brought back with undo.
    if (QueryTab *tab = tabById(id))
        tab->editor->setPlainText(text);
}

// ---- Saved queries and history ---------------------------------------------------------

QCoro::Task<> DatabaseWorkspaceScreen::saveCurrentQuery()
{
    co_await _queries->saveCurrentQuery();
}

void DatabaseWorkspaceScreen::showSavedQueries()
{
    // open() returns at once and leaves the dialog modal to this window, so the dialog has to live
    // on the heap and delete itself when closed. Prompts started from it find it through
    // dialogParent().
    auto *dialog = new SavedQueriesDialog(*_queries, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void DatabaseWorkspaceScreen::showQueryHistory()
{
    auto *dialog = new QueryHistoryDialog(*_queries, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// ---- Data commands ---------------------------------------------------------------------

const DatabaseQueryResult *DatabaseWorkspaceScreen::activeResult() const
{
    const DatabaseQueryExecution *execution = activeExecutionRecord();
    // The pointer leads into the execution's own record, so it must not be kept once results may
    // be replaced or closed. It is null when there is no active execution or when that execution
    // has no result.
    return execution && execution->result ? &*execution->result : nullptr;
}

std::optional<DatabaseTableRef> DatabaseWorkspaceScreen::activeTableRef() const
{
    if (_activeTab < 0 || !currentTab().browse)
        return std::nullopt;
    return currentTab().browse->table;
}

QCoro::Task<> DatabaseWorkspaceScreen::closeSessionForTools()
{
    // The session is moved out before the wait, so from here on everyone who asks finds no session
    // and cannot start work on one that is closing. The local pointer keeps it alive until close()
    // has finished.
    const std::shared_ptr<DatabaseSession> session = std::move(_session);
    // An open transaction does not outlast its session, so the flag is cleared together with it
    // and before the controls are updated.
    _inTransaction = false;
    updateControls();
    if (session)
        co_await session->close();
}

QCoro::Task<> DatabaseWorkspaceScreen::exportQuery()
{
    co_await _data->exportQuery();
}

void DatabaseWorkspaceScreen::showExportSchedules()
{
    // The button is already disabled without this right. The check is made again so that the rule
    // holds for other ways into this method, and the user is told the reason.
    if (!_gate.allows(QStringLiteral("allow_scheduled_exports"))) {
        setStatus(l10n().scheduledExportsNotAllowed());
        return;
    }
    auto *dialog = new ExportSchedulesDialog(
        *_exports, [this] { startTask(createExportSchedule(), QStringLiteral("databaseWorkspace.scheduleExport")); },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<> DatabaseWorkspaceScreen::createExportSchedule()
{
    // The title is copied before the wait, as the tab may be renamed or closed while the user
    // fills in the schedule. With no tab open it is empty.
    const QString title = _activeTab >= 0 ? currentTab().title : QString();
    co_await _data->createExportSchedule(*_exports, title, _request.deviceId);
}

QCoro::Task<> DatabaseWorkspaceScreen::backupDatabase()
{
    co_await _data->backupDatabase();
}

QCoro::Task<> DatabaseWorkspaceScreen::restoreDatabase()
{
    co_await _data->restoreDatabase();
}

// Edits the given row of the active result, or adds a new one when no row is given, as
// insertResultRow() does. Without a result it ends silently, since there are no columns to build a
// form from.
QCoro::Task<> DatabaseWorkspaceScreen::editResultRow(std::optional<int> row)
{
    const DatabaseQueryResult *result = activeResult();
    if (!result)
        co_return;
    co_await _data->editResultRow(activeTableRef(), *result, row);
}

QCoro::Task<> DatabaseWorkspaceScreen::insertResultRow()
{
    if (!_gate.allows(QStringLiteral("allow_write"))) {
        setStatus(l10n().addingRowsNotAllowed());
        co_return;
    }
    co_await editResultRow(std::nullopt);
}

QCoro::Task<> DatabaseWorkspaceScreen::importCsv()
{
    const DatabaseQueryResult *result = activeResult();
    if (!result)
        co_return;
    co_await _data->importCsv(activeTableRef(), *result);
}

// Collects changes to table data in one review tab per table and runs none of them. The first
// change to a table opens a tab marked with the table's key, the second is appended to that tab,
// and a change to another table opens a tab of its own.
void DatabaseWorkspaceScreen::stageDataChange(const DatabaseTableRef &table, const QString &sql)
{
    // Without a session the dialect is made from the profile's engine, so a key can be formed
    // while disconnected too. The key serves both to find the tab and as the table name in its
    // title.
    const QString key = (_session ? _session->dialect() : DatabaseDialectService(_request.profile.engine))
                            .qualifiedName(table);
    for (int i = 0; i < _tabs.size(); ++i) {
        // A tab without a key never equals one, so ordinary query tabs are passed over even if
        // they mention the same table.
        if (_tabs.at(i).changeSetKey != key)
            continue;
        selectQueryTab(i);
        DatabaseSqlEditor *text = _tabs.at(i).editor;
        text->setPlainText(DatabaseDataCommands::appendStatement(text->toPlainText(), sql));
        text->moveCursor(QTextCursor::End);
        setStatus(l10n().dataChangeAddedToReviewSet());
        return;
    }
    addQueryTab(l10n().changesForTable(key), sql);
    // The key goes to the tab just added, which relies on addQueryTab() making it the active one.
    // Without the key, the next change to this table would open yet another tab.
    currentTab().changeSetKey = key;
    setStatus(l10n().dataChangeStagedForReview());
}

// A review tab keeps only what has not run, so a later run never repeats a change.
void DatabaseWorkspaceScreen::dropRunStatements(const QString &tabId, const RunSource &source, int completed)
{
    // The tab may have been closed while its statements ran. Tabs without a key are ordinary query
    // tabs and keep their text after a run.
    QueryTab *tab = tabById(tabId);
    if (!tab || !tab->changeSetKey)
        return;
    const QString text = tab->editor->toPlainText();
    // The run was split from this very text: its statements' places are known. Else (a
    // selection ran) they are looked for again.
    QString kept;
    // If 2 of 5 statements completed, the first 2 places are cut out and the other 3 statements
    // stay. The places are offsets into source.text, so they can be used only while the editor
    // still holds exactly that text.
    if (text == source.text) {
        kept = DatabaseDataCommands::withoutStatements(text, source.places.mid(0, completed));
    } else {
        QStringList ran;
        // completed must not exceed the number of places, because at() does not accept an index
        // past the end. The statements are trimmed so that surrounding blanks do not matter when
        // they are looked for.
        for (int i = 0; i < completed; ++i)
            ran.append(source.places.at(i).sql.trimmed());
        kept = DatabaseDataCommands::withoutRunStatements(_request.profile.engine, text, ran);
    }
    // Leaving an unchanged text alone avoids an undo step that does nothing and keeps the cursor
    // where it is.
    if (kept == text)
        return;
    // Through a cursor, so undo brings the statements back.
    QTextCursor cursor(tab->editor->document());
    // Inserting over a selection of the whole document replaces it in a single undo step.
    cursor.select(QTextCursor::Document);
    cursor.insertText(kept);
}

// ---- Schema commands -------------------------------------------------------------------

QCoro::Task<> DatabaseWorkspaceScreen::showCreateTable()
{
    co_await _schema->showCreateTable();
}

QCoro::Task<> DatabaseWorkspaceScreen::showCreateObject()
{
    co_await _schema->showCreateObject();
}

QCoro::Task<> DatabaseWorkspaceScreen::showDropObject()
{
    co_await _schema->showDropObject();
}

QCoro::Task<> DatabaseWorkspaceScreen::showSecurity()
{
    co_await _schema->showSecurity();
}

// The node and the table are taken by value, so they live in the coroutine's frame and stay valid
// during the wait even if the schema tree is reloaded.
QCoro::Task<> DatabaseWorkspaceScreen::modifyTable(MetaDataNode tableNode, DatabaseTableRef table)
{
    if (!_gate.allows(QStringLiteral("allow_ddl"))) {
        setStatus(l10n().changingDatabaseObjectsNotAllowed());
        co_return;
    }
    co_await _schema->showModifyTable(std::move(tableNode), std::move(table));
}

void DatabaseWorkspaceScreen::showObjects()
{
    if (!_gate.allows(QStringLiteral("allow_metadata"))) {
        setStatus(l10n().viewingDatabaseObjectsNotAllowed());
        return;
    }
    // Objects are read through the session, so without one no dialog is opened.
    if (!_session)
        return;
    auto *dialog = new DatabaseObjectListDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->load(_session);
    dialog->open();
}

// The node behind a tree item: the same path of child positions in the stored tree.
const MetaDataNode *DatabaseWorkspaceScreen::metadataNodeOf(const QTreeWidgetItem *item) const
{
    // The path is collected from the item upwards and put in front each time, so it reads from the
    // root down: the second child of the first top-level item gives 0, 1. A null item gives an
    // empty path and so a null result.
    QList<int> path;
    for (const QTreeWidgetItem *at = item; at; at = at->parent()) {
        // Qt's index functions take a non-const item although they do not change it, hence the
        // cast.
        auto *child = const_cast<QTreeWidgetItem *>(at);
        path.prepend(at->parent() ? at->parent()->indexOfChild(child) : _tree->indexOfTopLevelItem(child));
    }
    const QList<MetaDataNode> *level = &_metadata;
    const MetaDataNode *node = nullptr;
    for (const int index : path) {
        // The stored tree and the widget must have the same order and number of entries for the
        // positions to match. A position that does not exist in the stored tree gives null. The
        // returned node lies inside _metadata and is valid only until that is replaced.
        if (!level || index < 0 || index >= level->size())
            return nullptr;
        node = &level->at(index);
        level = node->children ? &*node->children : nullptr;
    }
    return node;
}

// ---- Assistant -------------------------------------------------------------------------

void DatabaseWorkspaceScreen::setAiShown(bool shown)
{
    _aiShown = shown;
    // Hidden, the panel is not kept: its conversation ends with it.
    if (!shown && _aiPanel) {
        delete _aiPanel;
        _aiPanel = nullptr;
    }
    // Showing a panel that is already there keeps it and its conversation. After hiding, a new one
    // is built with the settings and rights of that moment.
    if (shown && !_aiPanel)
        buildAiPanel();
    _aiSide->setVisible(shown);
    _aiHandle->setVisible(shown);
}

void DatabaseWorkspaceScreen::buildAiPanel()
{
    DatabaseAiPanel::Inputs inputs;
    inputs.config = _request.aiConfig;
    // The context is put together each time the panel asks for it, so it reflects the tab, the
    // schema and the result active then. The right to use sample rows, in contrast, is read once
    // when the panel is built.
    inputs.contextBuilder = [this](bool includeSampleRows) { return aiContext(includeSampleRows); };
    inputs.onInsertSql = [this](const QString &sql) { insertAiSql(sql); };
    inputs.allowSampleRows = _gate.allows(QStringLiteral("allow_ai_sample_rows"));
    inputs.geminiUrl = _options.geminiUrl;
    inputs.openAiUrl = _options.openAiUrl;
    _aiPanel = new DatabaseAiPanel(std::move(inputs), _aiSide);
    // The cast relies on buildTools() having given _aiSide a vertical layout. The stretch lets the
    // panel take all the height below the fixed header bar.
    static_cast<QVBoxLayout *>(_aiSide->layout())->addWidget(_aiPanel, 1);
}

void DatabaseWorkspaceScreen::setAiWidth(int width)
{
    // _aiWidth stores the limited value, not the requested one, so a drag past a limit does not
    // build up an offset that has to be dragged back first.
    _aiWidth = std::clamp(width, kMinAiWidth, kMaxAiWidth);
    _aiSide->setFixedWidth(_aiWidth);
}

DatabaseAiContext DatabaseWorkspaceScreen::aiContext(bool includeSampleRows) const
{
    // With no open tab the text is empty and editor() is not called. The result may be null, for
    // example before anything has run.
    return database_ai_context::build(_request.profile.engine, _metadata,
                                      _activeTab >= 0 ? editor()->toPlainText() : QString(), activeResult(),
                                      includeSampleRows);
}

// The assistant's SQL goes into a new tab, so the text the user is working on stays as it is and
// nothing is run from here.
void DatabaseWorkspaceScreen::insertAiSql(const QString &sql)
{
    addQueryTab(l10n().aiQueryTitle(), sql);
    setStatus(l10n().aiSqlOpenedForReview());
}
