#include "features/database_workspace/screen/database_workspace_screen.h"

#include "core/async.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/results/database_result_model.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kScreenArea = QStringLiteral("database");

QString failureMessage(const std::exception &failure)
{
    return QString::fromUtf8(failure.what());
}

QString rollbackStatement(DatabaseEngine engine)
{
    return engine == DatabaseEngine::redis ? QStringLiteral("DISCARD") : QStringLiteral("ROLLBACK;");
}

void addTreeNodes(QTreeWidgetItem *parent, QTreeWidget *tree, const QList<MetaDataNode> &nodes)
{
    for (const MetaDataNode &node : nodes) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, node.value);
        if (node.error)
            item->setData(0, Qt::ToolTipRole, plainToolTip(*node.error));
        if (node.children)
            addTreeNodes(item, tree, *node.children);
    }
}

} // namespace

DatabaseWorkspaceScreen::DatabaseWorkspaceScreen(DatabaseWorkspaceOpenRequest request, KnownHostsService *knownHosts,
                                                 EventSink events, QWidget *parent)
    : QWidget(parent), _request(std::move(request)), _knownHosts(knownHosts), _events(std::move(events)), _gate(_request.profile),
      _history(_request.profile.queryHistory), _dot(new QLabel(this)), _statusLabel(new QLabel(this)),
      _reconnect(new QPushButton(this)), _run(new QPushButton(this)), _runAll(new QPushButton(this)),
      _cancel(new QPushButton(this)), _limit(new QComboBox(this)), _tree(new QTreeWidget(this)),
      _editor(new DatabaseSqlEditor(this)), _results(new QTabWidget(this))
{
    _statusLabel->setTextFormat(Qt::PlainText);
    _dot->setFixedSize(10, 10);
    _tree->setHeaderHidden(true);
    _results->setTabsClosable(true);
    _results->setDocumentMode(true);
    connect(_results, &QTabWidget::tabCloseRequested, this, [this](int index) {
        QWidget *page = _results->widget(index);
        _results->removeTab(index);
        delete page;
    });
    for (const int limit : {100, 500, 1000, 5000, 0})
        _limit->addItem(QString(), limit);
    _limit->setCurrentIndex(_limit->findData(_rowLimit));
    connect(_limit, &QComboBox::activated, this, [this] { _rowLimit = _limit->currentData().toInt(); });

    auto *header = new QHBoxLayout;
    header->addWidget(_dot);
    header->addWidget(_statusLabel, 1);
    header->addWidget(_limit);
    header->addWidget(_run);
    header->addWidget(_runAll);
    header->addWidget(_cancel);
    header->addWidget(_reconnect);

    auto *work = new QSplitter(Qt::Vertical, this);
    work->addWidget(_editor);
    work->addWidget(_results);
    work->setStretchFactor(0, 2);
    work->setStretchFactor(1, 3);
    work->setSizes({300, 450});
    auto *sides = new QSplitter(Qt::Horizontal, this);
    sides->addWidget(_tree);
    sides->addWidget(work);
    sides->setStretchFactor(1, 1);
    sides->setSizes({285, 900});
    _tree->setVisible(_gate.allows(QStringLiteral("allow_metadata")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addLayout(header);
    layout->addWidget(sides, 1);

    followLocale(this, [this] {
        _reconnect->setText(plainLabel(l10n().reconnect()));
        _run->setText(plainLabel(l10n().runQueryTitle()));
        _runAll->setText(plainLabel(l10n().runScriptTitle()));
        _cancel->setText(plainLabel(l10n().cancel()));
        _run->setToolTip(plainToolTip(l10n().runCurrentStatementOrSelection()));
        for (int i = 0; i < _limit->count(); ++i) {
            const int limit = _limit->itemData(i).toInt();
            _limit->setItemText(i, limit > 0 ? l10n().rowsOption(limit) : QStringLiteral("∞"));
        }
        if (_status.isEmpty())
            setStatus(l10n().connecting());
    });

    connect(_run, &QPushButton::clicked, this, [this] { startTask(runQuery(), QStringLiteral("databaseWorkspace.run")); });
    connect(_runAll, &QPushButton::clicked, this,
            [this] { startTask(runAll(), QStringLiteral("databaseWorkspace.runAll")); });
    connect(_cancel, &QPushButton::clicked, this,
            [this] { startTask(cancelQuery(), QStringLiteral("databaseWorkspace.cancel")); });
    connect(_reconnect, &QPushButton::clicked, this,
            [this] { startTask(connectSession(), QStringLiteral("databaseWorkspace.connect")); });
    auto *runShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), _editor);
    connect(runShortcut, &QShortcut::activated, _run, &QPushButton::click);
    auto *runAllShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), _editor);
    connect(runAllShortcut, &QShortcut::activated, _runAll, &QPushButton::click);
    connect(_editor, &QPlainTextEdit::textChanged, this, &DatabaseWorkspaceScreen::updateControls);

    _connecting = true;
    updateControls();
    queueMicrotask(this, [this] { startTask(connectSession(), QStringLiteral("databaseWorkspace.connect")); });
}

DatabaseWorkspaceScreen::~DatabaseWorkspaceScreen()
{
    _tasks.cancel();
    if (!_session)
        return;
    // Not awaited: the rollback (when a transaction is open) and the close run on their own.
    std::shared_ptr<DatabaseSession> session(_session.release());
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

void DatabaseWorkspaceScreen::setRowLimit(int limit)
{
    _rowLimit = limit;
    const int index = _limit->findData(limit);
    if (index >= 0)
        _limit->setCurrentIndex(index);
}

void DatabaseWorkspaceScreen::setStatus(const QString &status)
{
    _status = status;
    _statusLabel->setText(status);
    emit stateChanged();
}

void DatabaseWorkspaceScreen::updateControls()
{
    const bool ready = _session && !_running && !_connecting;
    _run->setEnabled(ready);
    _runAll->setEnabled(ready);
    _cancel->setVisible(_running && _session && _session->supportsCancel());
    _reconnect->setEnabled(!_connecting);
    _limit->setEnabled(!_running);
    const QString colour = _connecting ? QStringLiteral("#f59e0b")
                                       : (_session ? QStringLiteral("#22c55e") : QStringLiteral("#ef4444"));
    _dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(colour));
}

QCoro::Task<> DatabaseWorkspaceScreen::connectSession()
{
    const TaskScope::Guard guard = _tasks.guard();
    _connecting = true;
    setStatus(l10n().connecting());
    updateControls();
    std::unique_ptr<DatabaseSession> old = std::move(_session);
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
    if (failure) {
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            message = failureMessage(error);
        }
        if (fresh)
            detach(fresh->close(), kScreenArea, QStringLiteral("databaseWorkspace.closeFailed"));
        setStatus(l10n().connectionFailed());
        _statusLabel->setToolTip(plainToolTip(message));
        _tree->clear();
        auto *item = new QTreeWidgetItem(_tree);
        item->setText(0, message);
        updateControls();
        co_return;
    }
    _session = std::move(fresh);
    _inTransaction = false;
    _statusLabel->setToolTip(QString());
    showMetadata(metadata);
    setStatus(version.trimmed().isEmpty() ? l10n().connected() : version.trimmed());
    updateControls();
}

void DatabaseWorkspaceScreen::showMetadata(const QList<MetaDataNode> &nodes)
{
    _tree->clear();
    addTreeNodes(nullptr, _tree, nodes);
}

QCoro::Task<> DatabaseWorkspaceScreen::refreshMetadata()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_session)
        co_return;
    QList<MetaDataNode> nodes;
    try {
        nodes = co_await _session->metadata();
    } catch (const std::exception &) {
        // The tree keeps what it showed; the statements' own outcome is what the run reports.
        co_return;
    }
    if (guard.cancelled())
        co_return;
    showMetadata(nodes);
}

QCoro::Task<> DatabaseWorkspaceScreen::runQuery()
{
    const QTextCursor cursor = _editor->textCursor();
    const QString statement = DatabaseQuerySelectionService().statementAt(
        _request.profile.engine, _editor->toPlainText(), cursor.selectionStart(), cursor.selectionEnd());
    co_await runText(statement);
}

QCoro::Task<> DatabaseWorkspaceScreen::runAll()
{
    co_await runText(_editor->toPlainText());
}

// Whatever the run command picked (one statement, a selection, the whole script) is split
// again: a selection may hold several statements, and each is gated before any runs.
QCoro::Task<> DatabaseWorkspaceScreen::runText(QString text)
{
    const DatabasePermissionGate::Verdict verdict = _gate.check(text);
    if (verdict.reason) {
        audit(verdict.refusedStatement, QStringLiteral("blocked"), {{QStringLiteral("reason"), *verdict.reason}});
        setStatus(*verdict.reason);
        co_return;
    }
    co_await runStatements(verdict.statements);
}

QCoro::Task<> DatabaseWorkspaceScreen::runStatements(QStringList statements)
{
    const TaskScope::Guard guard = _tasks.guard();
    const int total = int(statements.size());
    if (!_session || total == 0 || _running)
        co_return;
    int dangerous = 0;
    for (const QString &statement : statements)
        dangerous += _session->isDangerous(statement) ? 1 : 0;
    if (dangerous > 0) {
        const QString message = dangerous == 1 ? l10n().dangerousStatementConfirm()
                                               : l10n().dangerousStatementsConfirm(dangerous);
        const QString action = total == 1 ? l10n().runQueryTitle() : l10n().runScriptTitle();
        const bool confirmed = co_await askConfirm(this, message, action, true);
        if (guard.cancelled() || !confirmed || !_session)
            co_return;
    }
    _running = true;
    updateControls();
    setStatus(total == 1 ? l10n().runningQueryStatus() : l10n().runningStatementProgress(1, total));
    int completed = 0;
    bool anySuccess = false;
    for (const QString &statement : statements) {
        if (total > 1)
            setStatus(l10n().runningStatementProgress(completed + 1, total));
        std::optional<DatabaseQueryResult> result;
        QString error;
        try {
            result = co_await _session->query(statement, _rowLimit);
        } catch (const std::exception &failure) {
            error = failureMessage(failure);
        }
        if (result) {
            audit(statement, QStringLiteral("success"),
                  {{QStringLiteral("rows"), result->rows.size()},
                   {QStringLiteral("affected_rows"), QString::number(result->affectedRows)},
                   {QStringLiteral("elapsed_ms"), qint64(result->elapsed.count() / 1000)}});
            if (guard.cancelled())
                co_return;
            addExecution(statement, &*result, {});
            recordHistory(statement, &*result, {});
            ++completed;
            if (total == 1) {
                const QString note = _rowLimit > 0 && result->rows.size() >= _rowLimit
                                         ? QStringLiteral(" • ") + l10n().rowLimitReached(_rowLimit)
                                         : QString();
                setStatus(l10n().resultSummaryWithAffected(result->rows.size(), QString::number(result->affectedRows),
                                                           result->elapsed.count() / 1000, note));
            } else {
                setStatus(l10n().completedStatements(completed, total));
            }
            updateTransactionState(statement);
            anySuccess = true;
            continue;
        }
        audit(statement, QStringLiteral("failed"), {{QStringLiteral("error"), error}});
        if (guard.cancelled())
            co_return;
        addExecution(statement, nullptr, error);
        recordHistory(statement, nullptr, error);
        setStatus(total == 1 ? l10n().queryFailed() : l10n().scriptStoppedAtStatement(completed + 1));
        break;
    }
    if (anySuccess) {
        co_await refreshMetadata();
        if (guard.cancelled())
            co_return;
    }
    _running = false;
    updateControls();
    emit stateChanged();
}

void DatabaseWorkspaceScreen::addExecution(const QString &sql, const DatabaseQueryResult *result, const QString &error)
{
    QWidget *page = nullptr;
    if (result) {
        auto *view = new QTableView;
        auto *model = new DatabaseResultModel(view);
        model->setResult(*result);
        view->setModel(model);
        // Fixed row heights: the view lays out only the rows it shows, whatever the count.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        view->horizontalHeader()->setDefaultSectionSize(160);
        view->setWordWrap(false);
        page = view;
    } else {
        auto *label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setText(error);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setContentsMargins(10, 10, 10, 10);
        page = label;
    }
    page->setToolTip(plainToolTip(sql));
    ++_executionNumber;
    const int index = _results->addTab(page, l10n().resultsLabel() + QLatin1Char(' ') + QString::number(_executionNumber));
    _results->setCurrentIndex(index);
}

void DatabaseWorkspaceScreen::recordHistory(const QString &sql, const DatabaseQueryResult *result, const QString &error)
{
    DatabaseQueryHistoryRecord record;
    record.id = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000 + _executionNumber);
    record.tabTitle = l10n().queryTabTitle(1);
    record.sql = sql;
    record.succeeded = result != nullptr;
    if (!result)
        record.error = error;
    record.rowCount = result ? result->rows.size() : 0;
    record.affectedRows = result ? QString::number(result->affectedRows) : QStringLiteral("0");
    record.elapsedMs = result ? int(result->elapsed.count() / 1000) : 0;
    record.executedAt = QDateTime::currentDateTime();
    _history.prepend(record);
    while (_history.size() > DatabaseQueryHistoryRecord::kMaxRecords)
        _history.removeLast();
    _events(database_workspace_protocol::encodeHistoryEvent(_history, _request.profile.id));
}

void DatabaseWorkspaceScreen::audit(const QString &sql, const QString &status, const QJsonObject &metadata)
{
    if (!_request.profile.isShared)
        return;
    _events(database_workspace_protocol::encodeAuditEvent(
        {_request.profile.id, QStringLiteral("query"), status, sql, metadata}));
}

void DatabaseWorkspaceScreen::updateTransactionState(const QString &sql)
{
    const QString u = sql.trimmed().toUpper();
    if (u.startsWith(QLatin1String("BEGIN")) || u.startsWith(QLatin1String("START TRANSACTION"))
        || u.startsWith(QLatin1String("SET TRANSACTION")) || u == QLatin1String("MULTI"))
        _inTransaction = true;
    if (u.startsWith(QLatin1String("COMMIT")) || u.startsWith(QLatin1String("ROLLBACK")) || u == QLatin1String("EXEC")
        || u == QLatin1String("DISCARD"))
        _inTransaction = false;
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
    const QString text = _editor->toPlainText();
    const bool dirty = !text.trimmed().isEmpty() && text != _savedSql;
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
