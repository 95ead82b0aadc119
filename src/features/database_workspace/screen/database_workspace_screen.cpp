#include "features/database_workspace/screen/database_workspace_screen.h"

#include "core/async.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_tools/queries/database_saved_queries.h"
#include "features/database_workspace/browse/database_browse_options_dialog.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/layout/editor_results_split.h"
#include "features/database_workspace/layout/query_tab_bar.h"
#include "features/database_workspace/layout/resize_handle.h"
#include "features/database_workspace/results/database_query_history.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/screen/database_ai_context_builder.h"
#include "features/database_workspace/screen/database_sql_suggestions.h"
#include "features/database_workspace/screen/database_table_inspector.h"
#include "features/database_workspace/screen/workspace_buttons.h"
#include "core/failure_kind.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

const QList<int> DatabaseWorkspaceScreen::kRowLimits{100, 500, 1000, 5000, 10000, 0};

namespace {

const QString kScreenArea = QStringLiteral("database");

// What the node of a tree item is, and its name.
constexpr int kNodeTypeRole = Qt::UserRole + 1;
constexpr int kNodeTypeNameRole = Qt::UserRole + 2;
constexpr int kNodeNameRole = Qt::UserRole + 3;

// A failure's catalogue sentence where it has a kind, else the engine's own words.
QString failureMessage(const std::exception &failure)
{
    QString text = failureText(failure);
    if (text.startsWith(QLatin1String("Exception: ")))
        text.remove(0, 11);
    return text;
}

QString rollbackStatement(DatabaseEngine engine)
{
    return engine == DatabaseEngine::redis ? QStringLiteral("DISCARD") : QStringLiteral("ROLLBACK;");
}

void addTreeNodes(QTreeWidgetItem *parent, QTreeWidget *tree, const QList<MetaDataNode> &nodes)
{
    for (const MetaDataNode &node : nodes) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        const QString type = database_ai_context::dataTypeText(node);
        item->setText(0, type.isEmpty() ? node.value : node.value + QStringLiteral("   ") + type);
        item->setData(0, kNodeNameRole, node.value);
        item->setData(0, kNodeTypeRole, int(node.type));
        item->setData(0, kNodeTypeNameRole, type);
        if (node.error)
            item->setData(0, Qt::ToolTipRole, plainToolTip(*node.error));
        if (node.children)
            addTreeNodes(item, tree, *node.children);
    }
}

// The table of a tree item: its name and the nearest database and schema above it.
DatabaseTableRef tableRefOf(const QTreeWidgetItem *item)
{
    DatabaseTableRef table{item->data(0, kNodeNameRole).toString()};
    for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent()) {
        const auto type = MetaType(up->data(0, kNodeTypeRole).toInt());
        if (type == MetaType::database && !table.database)
            table.database = up->data(0, kNodeNameRole).toString();
        if (type == MetaType::schema && !table.schema)
            table.schema = up->data(0, kNodeNameRole).toString();
    }
    return table;
}

} // namespace

DatabaseWorkspaceScreen::DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts,
                                                 EventSink events, DatabaseWorkspaceOptions options, QWidget *parent)
    : QWidget(parent), _request(std::move(request)), _knownHosts(knownHosts), _events(std::move(events)),
      _options(std::move(options)), _gate(_request.profile), _metadataToggle(workspaceIconButton(LineIcon::List, this)),
      _nameLabel(new QLabel(this)), _engineLabel(new QLabel(this)), _dot(new QLabel(this)), _statusLabel(new LineClampedLabel(1, this)),
      _reconnect(new QPushButton(this)), _metadataPanel(new QWidget(this)), _metadataTitle(new QLabel(this)),
      _refreshTree(workspaceIconButton(LineIcon::Refresh, this)), _tree(new QTreeWidget(this)),
      _metadataHandle(new ResizeHandle(Qt::Vertical, this)), _queryTabs(new QueryTabBar(this)),
      _newTab(workspaceIconButton(LineIcon::Plus, this)), _explain(new QPushButton(this)),
      _transactionButton(workspaceIconButton(LineIcon::Lock, this)), _transactionMenu(new QMenu(this)),
      _run(new QPushButton(this)), _limitButton(new QToolButton(this)), _limitMenu(new QMenu(this)),
      _runOptions(workspaceIconButton(LineIcon::MoreVertical, this)), _runOptionsMenu(new QMenu(this)),
      _cancel(new QPushButton(this)), _editors(new QStackedWidget(this)), _resultTabs(new QueryTabBar(this)),
      _resultsCaption(new QLabel(this)), _filterButton(workspaceIconButton(LineIcon::Search, this)),
      _previousPage(workspaceIconButton(LineIcon::ArrowLeft, this)), _pageLabel(new QLabel(this)),
      _nextPage(workspaceIconButton(LineIcon::ArrowRight, this)), _copyButton(workspaceIconButton(LineIcon::Clipboard, this)),
      _clearButton(workspaceIconButton(LineIcon::Trash, this)), _resultsView(new DatabaseQueryResultsView(this)),
      _split(nullptr), _connectionLabel(new QLabel(this)), _statusEngine(new QLabel(this)),
      _summaryLabel(new QLabel(this)), _limitLabel(new QLabel(this))
{
    for (QLabel *label : {_nameLabel, _engineLabel, static_cast<QLabel *>(_statusLabel), _metadataTitle, _resultsCaption, _pageLabel,
                          _connectionLabel, _statusEngine, _summaryLabel, _limitLabel})
        label->setTextFormat(Qt::PlainText);
    _nameLabel->setText(_request.profile.name);
    QFont bold = _nameLabel->font();
    bold.setWeight(QFont::DemiBold);
    _nameLabel->setFont(bold);
    _engineLabel->setText(database_engine::label(_request.profile.engine));
    _engineLabel->setStyleSheet(QStringLiteral("color:#6366f1;"));
    _statusEngine->setText(database_engine::label(_request.profile.engine));
    _dot->setFixedSize(10, 10);
    _statusLabel->setMinimumWidth(40);
    _statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buildTools();

    // Header bar.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    header->addWidget(_metadataToggle);
    auto *databaseIcon = new QLabel(this);
    databaseIcon->setPixmap(lineIcon(LineIcon::Database, palette().color(QPalette::WindowText), 16).pixmap(16, 16));
    header->addWidget(databaseIcon);
    header->addWidget(_nameLabel);
    header->addWidget(_engineLabel);
    header->addWidget(_dot);
    header->addWidget(_statusLabel, 1);
    header->addWidget(_backupButton);
    header->addWidget(_reconnect);
    header->addWidget(_aiToggle);
    auto *headerBar = new QWidget(this);
    headerBar->setFixedHeight(50);
    headerBar->setLayout(header);

    // Metadata panel.
    _tree->setHeaderHidden(true);
    _tree->setUniformRowHeights(true);
    _tree->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *metadataHeader = new QHBoxLayout;
    metadataHeader->setContentsMargins(10, 0, 4, 0);
    metadataHeader->addWidget(_metadataTitle, 1);
    metadataHeader->addWidget(_createTableButton);
    metadataHeader->addWidget(_metadataMenuButton);
    metadataHeader->addWidget(_refreshTree);
    auto *metadataColumn = new QVBoxLayout(_metadataPanel);
    metadataColumn->setContentsMargins(0, 0, 0, 0);
    metadataColumn->setSpacing(0);
    auto *metadataHeaderBar = new QWidget(_metadataPanel);
    metadataHeaderBar->setFixedHeight(42);
    metadataHeaderBar->setLayout(metadataHeader);
    metadataColumn->addWidget(metadataHeaderBar);
    metadataColumn->addWidget(_tree, 1);
    _metadataPanel->setFixedWidth(_metadataWidth);
    const bool showMetadata = _gate.allows(QStringLiteral("allow_metadata"));
    _metadataPanel->setVisible(showMetadata);
    _metadataHandle->setVisible(showMetadata);
    _metadataToggle->setEnabled(showMetadata);

    // Query toolbar.
    _queryTabs->setTabsClosable(true);
    _queryTabs->setDocumentMode(true);
    _limitButton->setMenu(_limitMenu);
    _limitButton->setPopupMode(QToolButton::InstantPopup);
    _limitButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _limitButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
    _runOptions->setMenu(_runOptionsMenu);
    _runOptions->setPopupMode(QToolButton::InstantPopup);
    _transactionButton->setMenu(_transactionMenu);
    _transactionButton->setPopupMode(QToolButton::InstantPopup);
    _run->setDefault(false);
    _run->setIcon(lineIcon(LineIcon::Play, Qt::white, 16));
    _explain->setIcon(lineIcon(LineIcon::Info, Qt::white, 16));
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(4, 0, 8, 0);
    toolbar->addWidget(_queryTabs, 1);
    toolbar->addWidget(_newTab);
    toolbar->addWidget(_saveButton);
    toolbar->addWidget(_savedButton);
    toolbar->addWidget(_historyButton);
    toolbar->addWidget(_explain);
    toolbar->addWidget(_exportButton);
    toolbar->addWidget(_schedulesButton);
    toolbar->addWidget(_transactionButton);
    toolbar->addWidget(_run);
    toolbar->addWidget(_limitButton);
    toolbar->addWidget(_runOptions);
    toolbar->addWidget(_cancel);
    auto *toolbarBar = new QWidget(this);
    toolbarBar->setFixedHeight(42);
    toolbarBar->setLayout(toolbar);

    // Results: the header bar above the grid.
    _resultTabs->setTabsClosable(true);
    _resultTabs->setDocumentMode(true);
    _copyButton->setPopupMode(QToolButton::InstantPopup);
    auto *copyMenu = new QMenu(_copyButton);
    _copyButton->setMenu(copyMenu);
    auto *resultsHeader = new QHBoxLayout;
    resultsHeader->setContentsMargins(4, 0, 8, 0);
    resultsHeader->addWidget(_resultTabs);
    resultsHeader->addWidget(_resultsCaption);
    resultsHeader->addStretch(1);
    resultsHeader->addWidget(_filterButton);
    resultsHeader->addWidget(_previousPage);
    resultsHeader->addWidget(_pageLabel);
    resultsHeader->addWidget(_nextPage);
    resultsHeader->addWidget(_addRowButton);
    resultsHeader->addWidget(_importButton);
    resultsHeader->addWidget(_copyButton);
    resultsHeader->addWidget(_clearButton);
    auto *resultsHeaderBar = new QWidget(this);
    resultsHeaderBar->setFixedHeight(34);
    resultsHeaderBar->setLayout(resultsHeader);
    auto *resultsPane = new QWidget(this);
    auto *resultsColumn = new QVBoxLayout(resultsPane);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(0);
    resultsColumn->addWidget(resultsHeaderBar);
    resultsColumn->addWidget(_resultsView, 1);
    _split = new EditorResultsSplit(_editors, resultsPane, this);

    auto *centre = new QVBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->addWidget(toolbarBar);
    centre->addWidget(_split, 1);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(_metadataPanel);
    body->addWidget(_metadataHandle);
    body->addLayout(centre, 1);
    body->addWidget(_aiHandle);
    body->addWidget(_aiSide);

    // Status bar.
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(10, 0, 10, 0);
    statusRow->addWidget(_connectionLabel);
    statusRow->addSpacing(12);
    statusRow->addWidget(_statusEngine);
    statusRow->addStretch(1);
    _summaryLabel->setObjectName(QStringLiteral("resultSummary"));
    statusRow->addWidget(_summaryLabel);
    statusRow->addSpacing(12);
    statusRow->addWidget(_limitLabel);
    auto *statusBar = new QWidget(this);
    statusBar->setFixedHeight(25);
    statusBar->setLayout(statusRow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerBar);
    layout->addLayout(body, 1);
    layout->addWidget(statusBar);

    // Commands.
    connect(_metadataToggle, &QToolButton::clicked, this, [this] {
        const bool show = !_metadataPanel->isVisible();
        _metadataPanel->setVisible(show);
        _metadataHandle->setVisible(show);
    });
    connect(_metadataHandle, &DragGrip::moved, this,
            [this](double dx) { setMetadataWidth(int(_metadataWidth + dx)); });
    connect(_metadataHandle, &ResizeHandle::reset, this, [this] { setMetadataWidth(kMetadataWidth); });
    connect(_refreshTree, &QToolButton::clicked, this,
            [this] { startTask(refreshMetadata(), QStringLiteral("databaseWorkspace.refreshMetadata")); });
    connect(_tree, &QTreeWidget::customContextMenuRequested, this, &DatabaseWorkspaceScreen::openTreeMenu);
    // A double click or Enter.
    connect(_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (MetaType(item->data(0, kNodeTypeRole).toInt()) == MetaType::table)
            startTask(browseTable(tableRefOf(item)), QStringLiteral("databaseWorkspace.browse"));
    });
    // The tab bars' own changes (a click, the arrow keys); the screen's renders block these signals.
    connect(_queryTabs, &QTabBar::currentChanged, this, &DatabaseWorkspaceScreen::selectQueryTab);
    connect(_queryTabs, &QTabBar::tabCloseRequested, this,
            [this](int index) { startTask(closeQueryTab(index), QStringLiteral("databaseWorkspace.closeQueryTab")); });
    connect(_newTab, &QToolButton::clicked, this, [this] { addQueryTab(); });
    connect(_resultTabs, &QTabBar::currentChanged, this, &DatabaseWorkspaceScreen::selectExecution);
    connect(_resultTabs, &QTabBar::tabCloseRequested, this, &DatabaseWorkspaceScreen::closeExecution);
    connect(_clearButton, &QToolButton::clicked, this, &DatabaseWorkspaceScreen::clearResults);
    connect(_filterButton, &QToolButton::clicked, this,
            [this] { startTask(showBrowseOptions(), QStringLiteral("databaseWorkspace.browseOptions")); });
    connect(_previousPage, &QToolButton::clicked, this,
            [this] { startTask(previousBrowsePage(), QStringLiteral("databaseWorkspace.previousPage")); });
    connect(_nextPage, &QToolButton::clicked, this,
            [this] { startTask(nextBrowsePage(), QStringLiteral("databaseWorkspace.nextPage")); });
    connect(_run, &QPushButton::clicked, this, [this] { startTask(runQuery(), QStringLiteral("databaseWorkspace.run")); });
    connect(_cancel, &QPushButton::clicked, this,
            [this] { startTask(cancelQuery(), QStringLiteral("databaseWorkspace.cancel")); });
    connect(_explain, &QPushButton::clicked, this,
            [this] { startTask(explainQuery(), QStringLiteral("databaseWorkspace.explain")); });
    connect(_reconnect, &QPushButton::clicked, this,
            [this] { startTask(connectSession(), QStringLiteral("databaseWorkspace.connect")); });
    for (const QString &action : {QStringLiteral("begin"), QStringLiteral("commit"), QStringLiteral("rollback")}) {
        QAction *item = _transactionMenu->addAction(QString());
        item->setData(action);
        connect(item, &QAction::triggered, this,
                [this, action] { startTask(transaction(action), QStringLiteral("databaseWorkspace.transaction")); });
    }
    for (const int limit : kRowLimits) {
        QAction *item = _limitMenu->addAction(QString());
        item->setCheckable(true);
        item->setData(limit);
        connect(item, &QAction::triggered, this, [this, limit] { setRowLimit(limit); });
    }
    QAction *runAllItem = _runOptionsMenu->addAction(QString());
    connect(runAllItem, &QAction::triggered, this,
            [this] { startTask(runAll(), QStringLiteral("databaseWorkspace.runAll")); });
    connect(_runOptionsMenu, &QMenu::aboutToShow, this, [this, runAllItem] {
        const int count = int(_gate.check(editor()->toPlainText()).statements.size());
        runAllItem->setText(plainLabel(l10n().runAllStatements(count)));
        runAllItem->setEnabled(count > 0);
    });
    const QList<std::pair<DatabaseResultFormat, QString (AppLocalizations::*)() const>> formats{
        {DatabaseResultFormat::tsv, &AppLocalizations::copyAsTsvSpreadsheet},
        {DatabaseResultFormat::json, &AppLocalizations::copyAsJson},
        {DatabaseResultFormat::markdown, &AppLocalizations::copyAsMarkdown}};
    for (const auto &[format, label] : formats) {
        QAction *item = copyMenu->addAction(QString());
        item->setData(int(format));
        connect(item, &QAction::triggered, this,
                [this, format] { startTask(copyActiveResult(format), QStringLiteral("databaseWorkspace.copyResult")); });
    }

    // The editor's keys, whatever the toolbar enables: each command checks for itself.
    const auto shortcut = [this](QKeySequence keys, auto command) {
        auto *key = new QShortcut(keys, _editors, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, command);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return),
             [this] { startTask(runQuery(), QStringLiteral("databaseWorkspace.run")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
             [this] { startTask(runAll(), QStringLiteral("databaseWorkspace.runAll")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E),
             [this] { startTask(explainQuery(), QStringLiteral("databaseWorkspace.explain")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S),
             [this] { startTask(saveCurrentQuery(), QStringLiteral("databaseWorkspace.saveQuery")); });

    addQueryTab();
    followLocale(this, [this] { retranslate(); });
    _connecting = true;
    updateControls();
    queueMicrotask(this, [this] { startTask(connectSession(), QStringLiteral("databaseWorkspace.connect")); });
}

DatabaseWorkspaceScreen::~DatabaseWorkspaceScreen()
{
    _tasks.cancel();
    deleteTools();
    if (!_session)
        return;
    // Not awaited: the rollback (when a transaction is open) and the close run on their own.
    std::shared_ptr<DatabaseSession> session = std::move(_session);
    const bool rollback = _inTransaction;
    const DatabaseEngine engine = _request.profile.engine;
    detach([](std::shared_ptr<DatabaseSession> s, bool rollBack, DatabaseEngine e) -> QCoro::Task<> {
        if (rollBack) {
            const QString rollback = rollbackStatement(e);
            try {
                co_await s->query(rollback, 1);
            } catch (const std::exception &) {
                // The close below ends the transaction all the same.
            }
        }
        co_await s->close();
    }(session, rollback, engine),
           kScreenArea, QStringLiteral("databaseWorkspace.close"));
}

void DatabaseWorkspaceScreen::startTask(QCoro::Task<> task, const QString &operationId)
{
    _tasks.start(std::move(task), kScreenArea, operationId);
}

void DatabaseWorkspaceScreen::retranslate()
{
    _metadataToggle->setToolTip(plainToolTip(l10n().toggleMetadata()));
    _metadataTitle->setText(l10n().metadataLabel());
    _refreshTree->setToolTip(plainToolTip(l10n().refreshMetadata()));
    _reconnect->setText(plainLabel(l10n().reconnect()));
    _newTab->setToolTip(plainToolTip(l10n().newQueryTab()));
    // Icons with tooltips: the toolbar must fit beside both side panels.
    _explain->setAccessibleName(l10n().explainQuery());
    _explain->setToolTip(plainToolTip(l10n().explainQuery()));
    _run->setAccessibleName(l10n().runQueryTitle());
    _run->setToolTip(plainToolTip(l10n().runCurrentStatementOrSelection()));
    _runOptions->setToolTip(plainToolTip(l10n().runOptions()));
    _cancel->setText(plainLabel(l10n().cancel()));
    _resultsCaption->setText(l10n().resultsLabel());
    _previousPage->setToolTip(plainToolTip(l10n().previousPage()));
    _nextPage->setToolTip(plainToolTip(l10n().nextPage()));
    _copyButton->setToolTip(plainToolTip(l10n().copyResults()));
    _clearButton->setToolTip(plainToolTip(l10n().clearResults()));
    retranslateTools();
    const QList<QAction *> transactionItems = _transactionMenu->actions();
    transactionItems.at(0)->setText(plainLabel(l10n().beginTransaction()));
    transactionItems.at(1)->setText(plainLabel(l10n().commitTransaction()));
    transactionItems.at(2)->setText(plainLabel(l10n().rollbackTransaction()));
    for (QAction *item : _limitMenu->actions()) {
        const int limit = item->data().toInt();
        item->setText(plainLabel(limit > 0 ? l10n().rowsOption(limit) : l10n().unlimitedUseCarefully()));
    }
    const QList<QAction *> copyItems = _copyButton->menu()->actions();
    copyItems.at(0)->setText(plainLabel(l10n().copyAsTsvSpreadsheet()));
    copyItems.at(1)->setText(plainLabel(l10n().copyAsJson()));
    copyItems.at(2)->setText(plainLabel(l10n().copyAsMarkdown()));
    if (_status.isEmpty())
        setStatus(l10n().connecting());
    renderTabs();
    renderResults();
    updateControls();
}

void DatabaseWorkspaceScreen::setRowLimit(int limit)
{
    _rowLimit = std::max(0, limit);
    updateControls();
    renderResults();
}

void DatabaseWorkspaceScreen::setMetadataWidth(int width)
{
    _metadataWidth = std::clamp(width, kMinMetadataWidth, kMaxMetadataWidth);
    _metadataPanel->setFixedWidth(_metadataWidth);
}

void DatabaseWorkspaceScreen::setStatus(const QString &status)
{
    _status = status;
    // One line, cut with an ellipsis where the header ends (a server's version line is long).
    _statusLabel->setFullText(status);
    _statusLabel->setToolTip(plainToolTip(status));
    emit stateChanged();
}

void DatabaseWorkspaceScreen::updateControls()
{
    QWidget *focusedBefore = window()->focusWidget();
    const bool ready = _session && !_running && !_connecting;
    _run->setEnabled(ready);
    _runOptions->setEnabled(ready);
    _explain->setEnabled(ready && !redis());
    _transactionButton->setEnabled(ready && _request.profile.engine != DatabaseEngine::mongodb);
    _transactionButton->setToolTip(
        plainToolTip(_inTransaction ? l10n().transactionActive() : l10n().transactionControls()));
    _transactionButton->setIcon(lineIcon(LineIcon::Lock, _inTransaction ? QColor(0x22, 0xc5, 0x5e)
                                                                        : palette().color(QPalette::WindowText),
                                         16));
    const QList<QAction *> transactionItems = _transactionMenu->actions();
    transactionItems.at(0)->setEnabled(!_inTransaction);
    transactionItems.at(1)->setEnabled(_inTransaction);
    transactionItems.at(2)->setEnabled(_inTransaction);
    _cancel->setVisible(_running && _session && _session->supportsCancel());
    _reconnect->setEnabled(!_connecting);
    _refreshTree->setEnabled(!_connecting);
    _limitButton->setText(_rowLimit > 0 ? QString::number(_rowLimit) : QStringLiteral("∞"));
    _limitButton->setToolTip(plainToolTip(_rowLimit > 0 ? l10n().rowLimitPerQuery(_rowLimit)
                                                        : l10n().rowLimitPerQueryUnlimited()));
    for (QAction *item : _limitMenu->actions())
        item->setChecked(item->data().toInt() == _rowLimit);
    const bool up = _session && !_metadataError;
    const QString colour = _connecting ? QStringLiteral("#f59e0b") : (up ? QStringLiteral("#22c55e") : QStringLiteral("#ef4444"));
    _dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(colour));
    _connectionLabel->setText(QStringLiteral("● ") + (up ? l10n().connected() : l10n().disconnected()));
    // Text on the light page takes the darker shades: the dot's green on white is hard to read.
    const bool light = palette().color(QPalette::Window).lightness() > 128;
    const QString good = light ? QStringLiteral("#15803d") : QStringLiteral("#22c55e");
    const QString bad = light ? QStringLiteral("#b91c1c") : QStringLiteral("#ef4444");
    _connectionLabel->setStyleSheet(QStringLiteral("color:%1;").arg(up ? good : bad));
    _limitLabel->setText(l10n().limitLabel() + QLatin1Char(' ')
                         + (_rowLimit > 0 ? QString::number(_rowLimit) : QStringLiteral("∞")));
    const DatabaseQueryExecution *execution = activeExecutionRecord();
    _summaryLabel->setStyleSheet(QString());
    if (_running) {
        _summaryLabel->setText(l10n().executing());
    } else if (execution && execution->failed()) {
        _summaryLabel->setText(l10n().executionFailed());
        _summaryLabel->setStyleSheet(QStringLiteral("color:%1;").arg(bad));
    } else if (execution && execution->cancelled()) {
        _summaryLabel->setText(l10n().cancelledPartialRows(QString::number(execution->result->rows.size())));
        _summaryLabel->setStyleSheet(QStringLiteral("color:%1;").arg(bad));
    } else if (execution) {
        const DatabaseQueryResult &result = *execution->result;
        _summaryLabel->setText(l10n().rowsCount(result.rows.size()) + QStringLiteral("   ")
                               + l10n().affectedCount(QString::number(result.affectedRows)) + QStringLiteral("   ")
                               + l10n().elapsedMilliseconds(result.elapsed.count() / 1000));
    } else {
        _summaryLabel->clear();
    }
    // Browse controls: only for a browsed table with a page on screen.
    const DatabaseBrowseState *browse = browseState();
    const bool paging = browse && execution && execution->result;
    const int rowsShown = paging ? execution->result->rows.size() : 0;
    for (QWidget *control : {(QWidget *)_filterButton, (QWidget *)_previousPage, (QWidget *)_pageLabel, (QWidget *)_nextPage})
        control->setVisible(paging);
    if (paging) {
        _filterButton->setEnabled(!_running);
        _filterButton->setToolTip(plainToolTip(redis() ? l10n().filterKeys() : l10n().filterAndSort()));
        const bool filtered = browse->options.filter || browse->options.sortColumn;
        _filterButton->setIcon(lineIcon(LineIcon::Search, filtered ? QColor(0x63, 0x66, 0xf1)
                                                                   : palette().color(QPalette::WindowText),
                                        16));
        _previousPage->setEnabled(!_running && browse->hasPrevious(redis()));
        _nextPage->setEnabled(!_running && browse->hasNext(redis(), rowsShown));
        _pageLabel->setText(l10n().pageNumber(browse->pageNumber(redis())));
    }
    const bool hasExecutions = _activeTab >= 0 && !currentTab().executions.isEmpty();
    _copyButton->setVisible(hasExecutions);
    _copyButton->setEnabled(_gate.allows(QStringLiteral("allow_export")) && execution && execution->result
                            && !execution->result->columns.isEmpty());
    _clearButton->setVisible(hasExecutions);
    _queryTabs->setEnabled(true);
    updateToolControls();
    keepFocusThroughWork(focusedBefore);
}

// Qt hands the focus of a control it disables or hides to the next one in the chain (from
// Next page to Copy, where the next Space copies): the focus waits on the screen while the
// work runs and goes back to that control, or to the editor when it is gone.
void DatabaseWorkspaceScreen::keepFocusThroughWork(QWidget *before)
{
    QWidget *now = window()->focusWidget();
    if (before && before != now && isAncestorOf(before) && (!before->isEnabled() || !before->isVisibleTo(this))) {
        _parkedFocus = before;
        setFocus(Qt::OtherFocusReason);
        now = this;
    }
    if (_running || _connecting || !_parkedFocus || now != this)
        return;
    QWidget *back = _parkedFocus;
    _parkedFocus = nullptr;
    if (!back->isEnabled() || !back->isVisibleTo(this))
        back = _activeTab >= 0 ? editor() : nullptr;
    if (back)
        back->setFocus(Qt::OtherFocusReason);
}

void DatabaseWorkspaceScreen::renderTabs()
{
    const QSignalBlocker blocker(_queryTabs);
    while (_queryTabs->count() > _tabs.size())
        _queryTabs->removeTab(_queryTabs->count() - 1);
    while (_queryTabs->count() < _tabs.size())
        _queryTabs->addTab(QString());
    for (int i = 0; i < _tabs.size(); ++i) {
        _queryTabs->setTabText(i, plainLabel(queryTabLabel(i)));
        _queryTabs->setTabToolTip(i, plainToolTip(_tabs.at(i).title));
    }
    _queryTabs->setCurrentIndex(_activeTab);
    if (_activeTab >= 0)
        _editors->setCurrentWidget(_tabs.at(_activeTab).editor);
}

void DatabaseWorkspaceScreen::renderResults()
{
    _resultsStale = false;
    _resultsShown.restart();
    const QSignalBlocker blocker(_resultTabs);
    const QList<DatabaseQueryExecution> &list = executions();
    while (_resultTabs->count() > list.size()) {
        _resultTabs->removeTab(_resultTabs->count() - 1);
        _resultTabLooks.removeLast();
    }
    while (_resultTabs->count() < list.size()) {
        _resultTabs->addTab(QString());
        _resultTabLooks.append(ResultTabLook{});
    }
    // Only the tabs whose look changed: each change lays the whole bar out again.
    for (int i = 0; i < list.size(); ++i) {
        const DatabaseQueryExecution &execution = list.at(i);
        const bool warn = execution.failed() || execution.cancelled();
        const ResultTabLook look{l10n().resultNumber(i + 1), execution.summary.isEmpty() ? execution.sql : execution.summary,
                                 (warn ? QColor(0xef, 0x44, 0x44) : palette().color(QPalette::WindowText)).rgba(), warn};
        if (look == _resultTabLooks.at(i))
            continue;
        _resultTabs->setTabText(i, plainLabel(look.text));
        _resultTabs->setTabIcon(i, lineIcon(warn ? LineIcon::Warning : LineIcon::Grid, QColor::fromRgba(look.colour), 14));
        _resultTabs->setTabToolTip(i, plainToolTip(look.tip));
        _resultTabLooks[i] = look;
    }
    _resultTabs->setCurrentIndex(activeExecution());
    _resultTabs->setVisible(!list.isEmpty());
    _resultsCaption->setVisible(list.isEmpty());
    _resultsView->show(activeExecutionRecord());
    updateControls();
}

// During a long run the results are shown a few times a second, and once at its end.
void DatabaseWorkspaceScreen::renderRunResults()
{
    if (_pacingResults && _resultsShown.isValid() && _resultsShown.elapsed() < kProgressIntervalMs)
        _resultsStale = true;
    else
        renderResults();
}

// ---- Query tabs ----------------------------------------------------------------------

QString DatabaseWorkspaceScreen::queryTabTitle(int index) const
{
    return _tabs.at(index).title;
}

QString DatabaseWorkspaceScreen::queryTabLabel(int index) const
{
    const QueryTab &tab = _tabs.at(index);
    const QString text = tab.editor->toPlainText();
    const bool unsaved = !text.trimmed().isEmpty() && (!tab.savedSql || text != *tab.savedSql);
    return unsaved ? tab.title + QStringLiteral(" •") : tab.title;
}

DatabaseSqlEditor *DatabaseWorkspaceScreen::editor() const
{
    return _tabs.at(_activeTab).editor;
}

void DatabaseWorkspaceScreen::addQueryTab(const QString &title, const QString &sql)
{
    QueryTab tab;
    tab.id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(_nextTabNumber);
    tab.title = title.isEmpty() ? l10n().queryTabTitle(_nextTabNumber) : title;
    ++_nextTabNumber;
    tab.editor = new DatabaseSqlEditor(_editors);
    tab.editor->setSuggestions(_suggestions);
    tab.editor->setPlainText(sql);
    _editors->addWidget(tab.editor);
    const QString id = tab.id;
    connect(tab.editor, &QPlainTextEdit::textChanged, this, [this, id] {
        for (int i = 0; i < _tabs.size(); ++i) {
            if (_tabs.at(i).id == id)
                _queryTabs->setTabText(i, plainLabel(queryTabLabel(i)));
        }
    });
    _tabs.append(tab);
    _activeTab = int(_tabs.size()) - 1;
    orderFocusChain();
    renderTabs();
    renderResults();
    tab.editor->setFocus();
}

// Widgets made after the screen's own (the tools' buttons, each tab's editor) join the focus
// chain at its end; Tab goes as the screen reads instead: header, tree, toolbar, editor, results.
void DatabaseWorkspaceScreen::orderFocusChain()
{
    QList<QWidget *> order{_metadataToggle, _backupButton,  _reconnect,     _aiToggle,      _createTableButton,
                           _metadataMenuButton, _refreshTree, _tree,        _queryTabs,     _newTab,
                           _saveButton,     _savedButton,   _historyButton, _explain,       _exportButton,
                           _schedulesButton, _transactionButton, _run,      _limitButton,   _runOptions,
                           _cancel};
    for (const QueryTab &tab : std::as_const(_tabs))
        order.append(tab.editor);
    order << _resultTabs << _filterButton << _previousPage << _nextPage << _addRowButton << _importButton
          << _copyButton << _clearButton << _resultsView->grid();
    order.removeAll(nullptr);
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order.at(i), order.at(i + 1));
}

void DatabaseWorkspaceScreen::selectQueryTab(int index)
{
    if (index < 0 || index >= _tabs.size())
        return;
    _activeTab = index;
    renderTabs();
    renderResults();
}

QCoro::Task<> DatabaseWorkspaceScreen::closeQueryTab(int index)
{
    if (_running || index < 0 || index >= _tabs.size())
        co_return;
    if (queryTabLabel(index) != _tabs.at(index).title) {
        const QPointer<DatabaseWorkspaceScreen> self(this);
        const QString id = _tabs.at(index).id;
        const bool discard = co_await askConfirm(
            this, l10n().closeQueryTab() + QStringLiteral("\n\n") + l10n().discardUnsavedChangesInTab(_tabs.at(index).title),
            l10n().discard(), true);
        if (!self || !discard || _running)
            co_return;
        // The tab may have moved while the question was open.
        index = -1;
        for (int i = 0; i < _tabs.size(); ++i) {
            if (_tabs.at(i).id == id)
                index = i;
        }
        if (index < 0)
            co_return;
    }
    QueryTab removed = _tabs.takeAt(index);
    _editors->removeWidget(removed.editor);
    removed.editor->deleteLater();
    if (_tabs.isEmpty()) {
        _activeTab = -1;
        addQueryTab();
        co_return;
    }
    _activeTab = activeAfterRemoval(_activeTab, index, int(_tabs.size()));
    renderTabs();
    renderResults();
}

DatabaseWorkspaceScreen::QueryTab *DatabaseWorkspaceScreen::tabById(const QString &id)
{
    for (QueryTab &tab : _tabs) {
        if (tab.id == id)
            return &tab;
    }
    return nullptr;
}

// ---- Results --------------------------------------------------------------------------

const QList<DatabaseQueryExecution> &DatabaseWorkspaceScreen::executions() const
{
    static const QList<DatabaseQueryExecution> none;
    return _activeTab >= 0 ? currentTab().executions : none;
}

int DatabaseWorkspaceScreen::activeExecution() const
{
    return _activeTab >= 0 ? currentTab().activeExecution : -1;
}

const DatabaseQueryExecution *DatabaseWorkspaceScreen::activeExecutionRecord() const
{
    const int index = activeExecution();
    const QList<DatabaseQueryExecution> &list = executions();
    return index >= 0 && index < list.size() ? &list.at(index) : nullptr;
}

void DatabaseWorkspaceScreen::selectExecution(int index)
{
    if (index < 0 || index >= executions().size())
        return;
    currentTab().activeExecution = index;
    renderResults();
}

void DatabaseWorkspaceScreen::closeExecution(int index)
{
    QueryTab &tab = currentTab();
    if (index < 0 || index >= tab.executions.size())
        return;
    tab.executions.removeAt(index);
    tab.activeExecution = activeAfterRemoval(tab.activeExecution, index, int(tab.executions.size()));
    renderResults();
}

void DatabaseWorkspaceScreen::clearResults()
{
    currentTab().executions.clear();
    currentTab().activeExecution = -1;
    renderResults();
}

void DatabaseWorkspaceScreen::appendExecution(const QString &tabId, DatabaseQueryExecution execution)
{
    QueryTab *tab = tabById(tabId);
    if (!tab)
        return;
    recordHistory(tabId, execution);
    tab->executions.append(std::move(execution));
    tab->activeExecution = int(tab->executions.size()) - 1;
    renderRunResults();
}

void DatabaseWorkspaceScreen::recordHistory(const QString &tabId, const DatabaseQueryExecution &execution)
{
    const QueryTab *tab = tabById(tabId);
    if (!tab)
        return;
    const QScopedValueRollback recording(_recordingHistory, true);
    _queries->record({tabId, database_query_history::recordOf(tab->title, execution)});
}

void DatabaseWorkspaceScreen::appendSummary(const QString &tabId, DatabaseRunResults &kept)
{
    QueryTab *tab = tabById(tabId);
    std::optional<DatabaseQueryExecution> summary = kept.takeSummary();
    if (!tab || !summary)
        return;
    tab->executions.append(std::move(*summary));
    tab->activeExecution = int(tab->executions.size()) - 1;
    renderRunResults();
}

void DatabaseWorkspaceScreen::notifyHistory()
{
    _events(database_workspace_protocol::encodeHistoryEvent(history(), _request.profile.id));
}

QList<DatabaseQueryHistoryRecord> DatabaseWorkspaceScreen::history() const
{
    QList<DatabaseQueryHistoryRecord> records;
    for (const DatabaseHistoryEntry &entry : _queries->history())
        records.append(entry.record);
    return records;
}

QCoro::Task<> DatabaseWorkspaceScreen::copyActiveResult(DatabaseResultFormat format)
{
    if (!_gate.allows(QStringLiteral("allow_export"))) {
        setStatus(l10n().copyingResultsNotAllowed());
        co_return;
    }
    const DatabaseQueryExecution *execution = activeExecutionRecord();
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

// ---- Connection and tree --------------------------------------------------------------

QCoro::Task<> DatabaseWorkspaceScreen::connectSession()
{
    const TaskScope::Guard guard = _tasks.guard();
    _connecting = true;
    setStatus(l10n().connecting());
    updateControls();
    std::shared_ptr<DatabaseSession> old = std::move(_session);
    std::exception_ptr failure;
    std::unique_ptr<DatabaseSession> fresh;
    QString version;
    QList<MetaDataNode> metadata;
    try {
        if (old) {
            if (_inTransaction) {
                const QString rollback = rollbackStatement(_request.profile.engine);
                try {
                    co_await old->query(rollback, 1);
                } catch (const std::exception &) {
                    // The old connection is closed next; its transaction goes with it.
                }
            }
            co_await old->close();
        }
        const DatabaseRuntimeService runtime(_knownHosts);
        fresh = co_await runtime.connect(_request.profile);
        version = co_await fresh->version();
        metadata = co_await fresh->metadata();
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.cancelled()) {
        if (fresh)
            detach(fresh->close(), kScreenArea, QStringLiteral("databaseWorkspace.closeUnused"));
        co_return;
    }
    _connecting = false;
    _inTransaction = false;
    if (failure) {
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            message = failureMessage(error);
        }
        if (fresh)
            detach(fresh->close(), kScreenArea, QStringLiteral("databaseWorkspace.closeFailed"));
        _metadataError = message;
        _metadata.clear();
        showMetadata({});
        setStatus(l10n().connectionFailed());
        _statusLabel->setToolTip(plainToolTip(message));
        updateControls();
        co_return;
    }
    _session = std::move(fresh);
    _metadataError.reset();
    _metadata = metadata;
    showMetadata(metadata);
    setStatus(version.trimmed().isEmpty() ? l10n().connected() : version.trimmed());
    updateControls();
}

void DatabaseWorkspaceScreen::showMetadata(const QList<MetaDataNode> &nodes)
{
    // A reload (after every run) keeps the nodes that were open and the current one, found
    // again by the names on their way down.
    const auto pathOf = [](const QTreeWidgetItem *item) {
        QStringList names;
        for (; item; item = item->parent())
            names.prepend(item->data(0, kNodeNameRole).toString());
        return names.join(QChar(0x1f));
    };
    QSet<QString> expanded;
    for (QTreeWidgetItemIterator it(_tree); *it; ++it) {
        if ((*it)->isExpanded())
            expanded.insert(pathOf(*it));
    }
    const QString current = _tree->currentItem() ? pathOf(_tree->currentItem()) : QString();
    _tree->clear();
    addTreeNodes(nullptr, _tree, nodes);
    for (QTreeWidgetItemIterator it(_tree); *it; ++it) {
        const QString path = pathOf(*it);
        if (expanded.contains(path))
            (*it)->setExpanded(true);
        if (!current.isEmpty() && path == current)
            _tree->setCurrentItem(*it);
    }
    // A member who may not see the structure gets no names from it through completion either.
    _suggestions = _gate.allows(QStringLiteral("allow_metadata")) ? sqlEditorSuggestions(nodes) : QStringList();
    for (const QueryTab &tab : _tabs)
        tab.editor->setSuggestions(_suggestions);
    if (!nodes.isEmpty())
        return;
    // The empty tree says why, and offers a retry.
    auto *item = new QTreeWidgetItem(_tree);
    item->setText(0, _metadataError ? *_metadataError : l10n().noSchemasTablesReturned());
    item->setData(0, kNodeTypeRole, -1);
    if (_metadataError)
        item->setData(0, Qt::ToolTipRole, plainToolTip(*_metadataError));
}

QCoro::Task<> DatabaseWorkspaceScreen::refreshMetadata()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_session)
        co_return;
    QList<MetaDataNode> nodes;
    try {
        nodes = co_await _session->metadata();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        // The tree keeps what it showed; the statements' own outcome is what a run reports.
        _metadataError = failureMessage(error);
        updateControls();
        co_return;
    }
    if (guard.cancelled())
        co_return;
    _metadataError.reset();
    _metadata = nodes;
    showMetadata(nodes);
    updateControls();
}

void DatabaseWorkspaceScreen::openTreeMenu(const QPoint &at)
{
    QTreeWidgetItem *item = _tree->itemAt(at);
    if (!item || MetaType(item->data(0, kNodeTypeRole).toInt()) != MetaType::table)
        return;
    const DatabaseTableRef table = tableRefOf(item);
    const MetaDataNode *found = metadataNodeOf(item);
    const std::optional<MetaDataNode> node = found ? std::optional(*found) : std::nullopt;
    QStringList columns;
    QStringList types;
    for (int i = 0; i < item->childCount(); ++i) {
        columns.append(item->child(i)->data(0, kNodeNameRole).toString());
        types.append(item->child(i)->data(0, kNodeTypeNameRole).toString());
    }
    QMenu menu(this);
    QAction *browse = menu.addAction(plainLabel(l10n().browseData()));
    QAction *inspect = menu.addAction(plainLabel(l10n().viewStructure()));
    QAction *modify = menu.addAction(plainLabel(l10n().modifyTable()));
    menu.addSeparator();
    QAction *copy = menu.addAction(plainLabel(l10n().copyQualifiedName()));
    QAction *chosen = menu.exec(_tree->viewport()->mapToGlobal(at));
    if (chosen == browse)
        startTask(browseTable(table), QStringLiteral("databaseWorkspace.browse"));
    else if (chosen == inspect)
        inspectTable(table, columns, types);
    else if (chosen == modify && node)
        startTask(modifyTable(*node, table), QStringLiteral("databaseWorkspace.modifyTable"));
    else if (chosen == copy)
        startTask(copyTableName(table), QStringLiteral("databaseWorkspace.copyTableName"));
}

QCoro::Task<> DatabaseWorkspaceScreen::copyTableName(DatabaseTableRef table)
{
    const QString name = _session ? _session->dialect().qualifiedName(table)
                                  : DatabaseDialectService(_request.profile.engine).qualifiedName(table);
    QGuiApplication::clipboard()->setText(name);
    setStatus(l10n().copiedTableName());
    co_return;
}

void DatabaseWorkspaceScreen::inspectTable(DatabaseTableRef table, const QStringList &columns, const QStringList &types)
{
    if (!_gate.allows(QStringLiteral("allow_metadata"))) {
        setStatus(l10n().viewingDatabaseStructureNotAllowed());
        return;
    }
    if (!_session)
        return;
    auto *dialog = new DatabaseTableInspector(table, columns, types, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->load(_session);
    dialog->open();
}

// ---- Tables ---------------------------------------------------------------------------

const DatabaseBrowseState *DatabaseWorkspaceScreen::browseState() const
{
    return _activeTab >= 0 && currentTab().browse ? &*currentTab().browse : nullptr;
}

QCoro::Task<> DatabaseWorkspaceScreen::browseTable(DatabaseTableRef table)
{
    if (!_gate.allows(QStringLiteral("allow_read"))) {
        setStatus(l10n().browsingDataNotAllowed());
        co_return;
    }
    if (!_session || _running)
        co_return;
    addQueryTab(table.name);
    currentTab().browse = DatabaseBrowseState{table};
    co_await loadBrowsePage(currentTab().id, true);
}

QCoro::Task<> DatabaseWorkspaceScreen::nextBrowsePage()
{
    if (_running || !browseState())
        co_return;
    const DatabaseQueryExecution *execution = activeExecutionRecord();
    const int rows = execution && execution->result ? execution->result->rows.size() : 0;
    if (currentTab().browse->toNext(redis(), rows))
        co_await loadBrowsePage(currentTab().id, false);
}

QCoro::Task<> DatabaseWorkspaceScreen::previousBrowsePage()
{
    if (_running || !browseState())
        co_return;
    if (currentTab().browse->toPrevious(redis()))
        co_await loadBrowsePage(currentTab().id, false);
}

QCoro::Task<> DatabaseWorkspaceScreen::applyBrowseOptions(DatabaseBrowseOptions options)
{
    if (_running || !browseState())
        co_return;
    currentTab().browse->options = std::move(options);
    co_await loadBrowsePage(currentTab().id, true);
}

QCoro::Task<> DatabaseWorkspaceScreen::showBrowseOptions()
{
    const DatabaseQueryExecution *execution = activeExecutionRecord();
    if (_running || !browseState() || !execution || !execution->result || execution->result->columns.isEmpty())
        co_return;
    QStringList columns;
    for (const DatabaseResultColumn &column : execution->result->columns)
        columns.append(column.name);
    const QString tabId = currentTab().id;
    const QPointer<DatabaseWorkspaceScreen> self(this);
    // Deleted by us once its options are read: a dialog deleted on close is gone by the
    // time the await resumes.
    QPointer<DatabaseBrowseOptionsDialog> dialog =
        new DatabaseBrowseOptionsDialog(columns, browseState()->options, redis(), this);
    const int outcome = co_await dialogOutcome(dialog);
    const std::optional<DatabaseBrowseOptions> chosen =
        dialog && outcome == QDialog::Accepted ? std::optional(dialog->options()) : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (!self || !chosen || _running)
        co_return;
    QueryTab *tab = tabById(tabId);
    if (!tab || !tab->browse)
        co_return;
    tab->browse->options = *chosen;
    co_await loadBrowsePage(tabId, true);
}

QCoro::Task<> DatabaseWorkspaceScreen::loadBrowsePage(QString tabId, bool fromStart)
{
    const TaskScope::Guard guard = _tasks.guard();
    QueryTab *tab = tabById(tabId);
    if (!_session || _running || !tab || !tab->browse)
        co_return;
    if (fromStart)
        tab->browse->toFirst();
    _activeTab = int(tab - _tabs.data());
    renderTabs();
    _running = true;
    setStatus(redis() ? l10n().scanningRedisKeys() : l10n().loadingTablePage());
    updateControls();
    const DatabaseBrowseState state = *tab->browse;
    std::optional<DatabaseBrowsePage> page;
    QString error;
    try {
        page = co_await _session->browsePage(state.table, state.options.descending, state.options.filter,
                                             state.options.pageSize, state.offset, state.cursor,
                                             state.options.sortColumn);
    } catch (const std::exception &failure) {
        error = failureMessage(failure);
    }
    if (guard.cancelled())
        co_return;
    _running = false;
    tab = tabById(tabId);
    if (page && tab) {
        tab->editor->setPlainText(page->sql);
        tab->editor->moveCursor(QTextCursor::End);
        tab->savedSql = page->sql;
        if (tab->browse)
            tab->browse->nextCursor = page->cursor;
        appendExecution(tabId, {page->sql, page->result, QString(), QDateTime::currentDateTime()});
        setStatus(l10n().resultSummary(page->result.rows.size(), page->result.elapsed.count() / 1000));
        notifyHistory();
    } else if (!page) {
        // The previous page stays on screen.
        setStatus(error);
    }
    renderTabs();
    updateControls();
}

// ---- Runs -----------------------------------------------------------------------------

QString DatabaseWorkspaceScreen::selectedSql() const
{
    const QTextCursor cursor = editor()->textCursor();
    return DatabaseQuerySelectionService().statementAt(_request.profile.engine, editor()->toPlainText(),
                                                       cursor.selectionStart(), cursor.selectionEnd());
}

QCoro::Task<> DatabaseWorkspaceScreen::runQuery()
{
    co_await runText(selectedSql());
}

QCoro::Task<> DatabaseWorkspaceScreen::runAll()
{
    co_await runText(editor()->toPlainText());
}

// Whatever the run command picked (one statement, a selection, the whole script) is split
// again: a selection may hold several statements, and each is gated before any runs.
QCoro::Task<> DatabaseWorkspaceScreen::runText(QString text)
{
    if (!_session || _running)
        co_return;
    const DatabasePermissionGate::Verdict verdict = _gate.check(text);
    if (verdict.reason) {
        audit(verdict.refusedStatement, QStringLiteral("blocked"), {{QStringLiteral("reason"), *verdict.reason}});
        setStatus(*verdict.reason);
        co_return;
    }
    // Named: GCC 12 destroys a braced argument of a coroutine twice.
    RunSource source{text, verdict.places};
    co_await runStatements(verdict.statements, std::move(source));
}

QCoro::Task<> DatabaseWorkspaceScreen::runStatements(QStringList statements, RunSource source)
{
    const TaskScope::Guard guard = _tasks.guard();
    const int total = int(statements.size());
    if (!_session || total == 0 || _running)
        co_return;
    const QString tabId = currentTab().id;
    int dangerous = 0;
    for (const QString &statement : statements)
        dangerous += _session->isDangerous(statement) ? 1 : 0;
    if (dangerous > 0) {
        const QString message = dangerous == 1 ? l10n().dangerousStatementConfirm()
                                               : l10n().dangerousStatementsConfirm(dangerous);
        const QString action = total == 1 ? l10n().runQueryTitle() : l10n().runScriptTitle();
        const bool confirmed = co_await askConfirm(this, message, action, true);
        if (guard.cancelled() || !confirmed || !_session || _running)
            co_return;
    }
    _running = true;
    setStatus(total == 1 ? l10n().runningQueryStatus() : l10n().runningStatementProgress(1, total));
    updateControls();
    int completed = 0;
    bool anySuccess = false;
    DatabaseRunResults kept(total);
    _pacingResults = total > 1;
    // One progress line, brought up to date a few times a second however fast statements end.
    QElapsedTimer progressShown;
    progressShown.start();
    for (const QString &statement : statements) {
        if (total > 1 && progressShown.elapsed() >= kProgressIntervalMs) {
            setStatus(l10n().runningStatementProgress(completed + 1, total));
            progressShown.restart();
        }
        std::optional<DatabaseQueryResult> result;
        QString error;
        // Rows show as they stream in while the run's tab is on screen.
        const DatabaseSession::QueryProgress progress = [this, guard, tabId](const DatabaseQueryResult &partial) {
            if (!guard.cancelled() && currentTab().id == tabId)
                _resultsView->showRows(partial);
        };
        bool cancelledEarly = false; // before the first row's header
        try {
            result = co_await _session->query(statement, _rowLimit, progress);
        } catch (const std::exception &failure) {
            error = failureMessage(failure);
            const auto *known = dynamic_cast<const AppError *>(&failure);
            cancelledEarly = known && known->failureKind() == FailureKind::DatabaseStatementCancelled;
        }
        // A staged row change that changed no row lost its row: it fails and stays for review.
        if (result && result->affectedRows == 0 && isStagedRowChange(tabId, statement)) {
            result.reset();
            error = l10n().rowChangeMatchedNoRow();
        }
        // A cancelled statement keeps the rows that came, marked partial, and ends the run.
        if (result && result->cancelled) {
            audit(statement, QStringLiteral("failed"),
                  {{QStringLiteral("error"), QStringLiteral("cancelled")}, {QStringLiteral("rows"), result->rows.size()}});
            if (guard.cancelled())
                co_return;
            appendSummary(tabId, kept);
            appendExecution(tabId, {statement, std::move(result), l10n().statementCancelled(), QDateTime::currentDateTime()});
            setStatus(l10n().statementCancelled());
            break;
        }
        if (result) {
            audit(statement, QStringLiteral("success"),
                  {{QStringLiteral("rows"), result->rows.size()},
                   {QStringLiteral("affected_rows"), QString::number(result->affectedRows)},
                   {QStringLiteral("elapsed_ms"), qint64(result->elapsed.count() / 1000)}});
            if (guard.cancelled())
                co_return;
            ++completed;
            if (total == 1) {
                // The note brings its own " • ".
                const QString note = _rowLimit > 0 && result->rows.size() >= _rowLimit ? l10n().rowLimitReached(_rowLimit)
                                                                                       : QString();
                setStatus(l10n().resultSummaryWithAffected(result->rows.size(), QString::number(result->affectedRows),
                                                           result->elapsed.count() / 1000, note));
            } else if (completed == total) {
                setStatus(l10n().completedStatements(completed, total));
            }
            DatabaseQueryExecution execution{statement, std::move(result), QString(), QDateTime::currentDateTime()};
            if (kept.keepsTab(completed - 1)) {
                appendExecution(tabId, std::move(execution));
            } else {
                recordHistory(tabId, execution);
                kept.fold(completed - 1, *execution.result);
            }
            updateTransactionState(statement);
            anySuccess = true;
            continue;
        }
        audit(statement, QStringLiteral("failed"), {{QStringLiteral("error"), error}});
        if (guard.cancelled())
            co_return;
        appendSummary(tabId, kept);
        appendExecution(tabId, {statement, std::nullopt, error, QDateTime::currentDateTime()});
        if (cancelledEarly)
            setStatus(l10n().statementCancelled());
        else
            setStatus(total == 1 ? l10n().queryFailed() : l10n().scriptStoppedAtStatement(completed + 1));
        break;
    }
    appendSummary(tabId, kept);
    _pacingResults = false;
    if (_resultsStale)
        renderResults();
    if (completed > 0)
        dropRunStatements(tabId, source, completed);
    notifyHistory();
    if (anySuccess) {
        co_await refreshMetadata();
        if (guard.cancelled())
            co_return;
    }
    _running = false;
    updateControls();
    emit stateChanged();
}

bool DatabaseWorkspaceScreen::isStagedRowChange(const QString &tabId, const QString &sql)
{
    const QueryTab *tab = tabById(tabId);
    if (!tab || !tab->changeSetKey)
        return false;
    const QString rest = DatabasePermissionGate::withoutLeadingComments(sql, _request.profile.engine);
    const QStringView u = QStringView(rest).trimmed();
    return u.startsWith(QLatin1String("UPDATE "), Qt::CaseInsensitive)
           || u.startsWith(QLatin1String("DELETE "), Qt::CaseInsensitive);
}

void DatabaseWorkspaceScreen::audit(const QString &sql, const QString &status, const QJsonObject &metadata)
{
    if (!_request.profile.isShared)
        return;
    _events(database_workspace_protocol::encodeAuditEvent(database_workspace_protocol::maskedAuditEvent(
        _request.profile.engine, {_request.profile.id, QStringLiteral("query"), status, sql, metadata})));
}

// Transactions begun or ended by typed statements count as the menu's do.
void DatabaseWorkspaceScreen::updateTransactionState(const QString &sql)
{
    // Compared without case in place: a long statement is not copied upper-cased.
    const QString rest = DatabasePermissionGate::withoutLeadingComments(sql, _request.profile.engine);
    const QStringView u = QStringView(rest).trimmed();
    const auto starts = [u](const char *word) { return u.startsWith(QLatin1String(word), Qt::CaseInsensitive); };
    const auto is = [u](const char *word) { return u.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    if (starts("BEGIN") || starts("START TRANSACTION") || starts("SET TRANSACTION") || is("MULTI"))
        _inTransaction = true;
    if (starts("COMMIT") || starts("ROLLBACK") || is("EXEC") || is("DISCARD"))
        _inTransaction = false;
}

QCoro::Task<> DatabaseWorkspaceScreen::explainQuery()
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString statement = selectedSql().trimmed();
    if (!_session || statement.isEmpty() || _running || redis())
        co_return;
    // On a shared profile a plan is a read of exactly one statement: "EXPLAIN ANALYZE" and
    // a second statement behind the first would run for real.
    if (_request.profile.isShared) {
        const DatabasePermissionGate::Verdict verdict = _gate.check(statement);
        std::optional<QString> reason = verdict.reason;
        if (!reason && verdict.statements.size() != 1)
            reason = l10n().sharedDatabasePolicyCommandNotAllowed();
        if (!reason)
            reason = _gate.blockedReason(QStringLiteral("EXPLAIN ") + statement);
        if (reason) {
            audit(statement, QStringLiteral("blocked"), {{QStringLiteral("reason"), *reason}});
            setStatus(*reason);
            co_return;
        }
    }
    const QString tabId = currentTab().id;
    _running = true;
    setStatus(l10n().buildingQueryPlan());
    updateControls();
    std::optional<DatabaseQueryResult> plan;
    QString error;
    try {
        plan = co_await _session->explain(statement);
    } catch (const std::exception &failure) {
        error = failureMessage(failure);
    }
    audit(statement, plan ? QStringLiteral("success") : QStringLiteral("failed"),
          plan ? QJsonObject{{QStringLiteral("explain"), true}} : QJsonObject{{QStringLiteral("error"), error}});
    if (guard.cancelled())
        co_return;
    _running = false;
    if (plan)
        setStatus(l10n().queryPlanSummary(plan->rows.size(), plan->elapsed.count() / 1000));
    else
        setStatus(l10n().queryPlanFailed());
    appendExecution(tabId, {l10n().explainQueryTabTitle(statement), std::move(plan), error, QDateTime::currentDateTime()});
    notifyHistory();
}

QCoro::Task<> DatabaseWorkspaceScreen::transaction(QString action)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_session || _running || _request.profile.engine == DatabaseEngine::mongodb)
        co_return;
    const DatabaseDialectService dialect = _session->dialect();
    QString sql;
    QString label;
    if (action == QLatin1String("begin")) {
        sql = dialect.beginTransactionSql();
        label = l10n().beginTransaction();
    } else if (action == QLatin1String("commit")) {
        sql = dialect.commitTransactionSql();
        label = l10n().commitTransaction();
    } else if (action == QLatin1String("rollback")) {
        sql = dialect.rollbackTransactionSql();
        label = l10n().rollbackTransaction();
    } else {
        throw std::invalid_argument("unknown transaction action");
    }
    _running = true;
    setStatus(l10n().transactionInProgress(label));
    updateControls();
    QString error;
    try {
        co_await _session->query(sql, 1);
    } catch (const std::exception &failure) {
        error = failureMessage(failure);
    }
    if (guard.cancelled())
        co_return;
    if (error.isEmpty()) {
        const bool begin = action == QLatin1String("begin");
        _inTransaction = begin;
        setStatus(begin ? l10n().transactionActive()
                        : (action == QLatin1String("commit") ? l10n().transactionCommitted()
                                                             : l10n().transactionRolledBack()));
        if (!begin) {
            co_await refreshMetadata();
            if (guard.cancelled())
                co_return;
        }
    } else {
        setStatus(error);
    }
    _running = false;
    updateControls();
}

QCoro::Task<> DatabaseWorkspaceScreen::cancelQuery()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_session)
        co_return;
    QString failed;
    try {
        co_await _session->cancel();
    } catch (const std::exception &failure) {
        failed = failureMessage(failure);
    }
    if (!guard.cancelled() && !failed.isEmpty())
        setStatus(failed);
}

QCoro::Task<bool> DatabaseWorkspaceScreen::confirmCloseDatabase()
{
    if (_running) {
        setStatus(l10n().waitForRunningQuery());
        co_return false;
    }
    bool dirty = false;
    for (int i = 0; i < _tabs.size(); ++i)
        dirty = dirty || queryTabLabel(i) != _tabs.at(i).title;
    if (!dirty && !_inTransaction)
        co_return true;
    QStringList lines;
    if (dirty)
        lines.append(l10n().unsavedQueryChangesDiscarded());
    if (_inTransaction)
        lines.append(l10n().openTransactionRolledBack());
    const QPointer<DatabaseWorkspaceScreen> self(this);
    const bool confirmed = co_await askConfirm(this, l10n().closeDatabaseTab() + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')),
                                               l10n().closeDatabaseAction(), true);
    co_return confirmed && self;
}
