/*
 * Gates typed text, runs it on the session and puts the outcomes in the query tab the run began
 * in. Both runQuery and runAll go through runText to runStatements, while plans, transaction steps
 * and table pages have coroutines of their own. These share `_state.running`: it is checked on
 * entry, set before the session is awaited and cleared afterwards, so one job holds the session at
 * a time; cancelQuery alone passes it by. Tabs can close during an await, so the work remembers a
 * tab's id and looks the tab up again. Session errors are caught and become text for the status
 * line or the result.
 */
#include "features/database_workspace/query/database_query_runner.h"

#include "core/failure_kind.h"
#include "core/task_scope.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_tools/commands/database_data_commands.h"
#include "features/database_workspace/browse/database_browse_options_dialog.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/query/database_run_results.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/results/database_results_pane.h"
#include "features/database_workspace/screen/database_query_tab_set.h"
#include "features/database_workspace/screen/database_screen_state.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"

#include <QElapsedTimer>

// The state, tabs, results pane and task scope are kept by reference, so they must outlive the
// runner. Only the host's callbacks are owned here.
DatabaseQueryRunner::DatabaseQueryRunner(DatabaseScreenState &state, DatabaseQueryTabSet &tabs,
                                         DatabaseResultsPane &results, TaskScope &tasks, Host host)
    : _state(state), _tabs(tabs), _results(results), _tasks(tasks), _host(std::move(host))
{
}

// Without a selection the cursor's start and end are the same position, so the selection service
// gets the caret as an empty range and finds the statement from that.
QString DatabaseQueryRunner::selectedSql() const
{
    const DatabaseSqlEditor *editor = _tabs.current().editor;
    const QTextCursor cursor = editor->textCursor();
    return DatabaseQuerySelectionService().statementAt(_state.engine(), editor->toPlainText(), cursor.selectionStart(),
                                                       cursor.selectionEnd());
}

QCoro::Task<> DatabaseQueryRunner::runQuery()
{
    co_await runText(selectedSql());
}

QCoro::Task<> DatabaseQueryRunner::runAll()
{
    // Takes the editor's whole text, even while part of it is selected.
    co_await runText(_tabs.current().editor->toPlainText());
}

// Whatever the run command picked (one statement, a selection, the whole script) is split
// again: a selection may hold several statements, and each is gated before any runs.
QCoro::Task<> DatabaseQueryRunner::runText(QString text)
{
    // Checked before the gate, so a run command given without a session or during another run
    // leaves no audit record and no status.
    if (!_state.session || _state.running)
        co_return;
    const DatabasePermissionGate::Verdict verdict = _state.gate.check(text);
    if (verdict.reason) {
        // The audit names the one statement that was refused, not the whole text. Returning here
        // means that the allowed statements before it do not run either.
        audit(verdict.refusedStatement, QStringLiteral("blocked"), {{QStringLiteral("reason"), *verdict.reason}});
        _host.setStatus(*verdict.reason);
        co_return;
    }
    // Named: GCC 12 destroys a braced argument of a coroutine twice.
    RunSource source{text, verdict.places};
    // Statements and places come from the same verdict, so index i means the same statement in
    // both. dropRunStatements relies on this when it turns a count of completed statements into
    // places.
    co_await runStatements(verdict.statements, std::move(source));
}

QCoro::Task<> DatabaseQueryRunner::runStatements(QStringList statements, RunSource source)
{
    const TaskScope::Guard guard = _tasks.guard();
    const int total = int(statements.size());
    if (!_state.session || total == 0 || _state.running)
        co_return;
    // Remembered before the first await: the user may switch tabs during the run, and the results
    // still belong to the tab it was started from.
    const QString tabId = _tabs.current().id;
    // All statements are counted before the first one runs, so one question covers the whole run.
    // Three statements with two dangerous ones ask once, with the count 2 and the script title.
    int dangerous = 0;
    for (const QString &statement : statements)
        dangerous += _state.session->isDangerous(statement) ? 1 : 0;
    if (dangerous > 0) {
        const QString message = dangerous == 1 ? l10n().dangerousStatementConfirm()
                                               : l10n().dangerousStatementsConfirm(dangerous);
        const QString action = total == 1 ? l10n().runQueryTitle() : l10n().runScriptTitle();
        const bool confirmed = co_await guard(askConfirm(_host.window, message, action, true));
        // The session may have closed or another run begun while the question was open, so the
        // checks made on entry are made again.
        if (!confirmed || !_state.session || _state.running)
            co_return;
    }
    // No co_await stands between the last check of this flag and setting it, so a second run
    // cannot slip in between. Keep it that way when adding steps above.
    _state.running = true;
    _host.setStatus(total == 1 ? l10n().runningQueryStatus() : l10n().runningStatementProgress(1, total));
    _host.updateControls();
    int completed = 0;
    bool anySuccess = false;
    // Decides which statements get a result tab of their own and which are folded into one
    // summary, so that a long script does not open a tab for each.
    DatabaseRunResults kept(total);
    _results.setPacing(total > 1);
    // One progress line, brought up to date a few times a second however fast statements end.
    QElapsedTimer progressShown;
    progressShown.start();
    for (const QString &statement : statements) {
        // The loop ends at the first statement that does not succeed, so `completed` is also the
        // index of the statement about to run. With 4 done, the status names statement 5.
        if (total > 1 && progressShown.elapsed() >= DatabaseResultsPane::kPaceMs) {
            _host.setStatus(l10n().runningStatementProgress(completed + 1, total));
            progressShown.restart();
        }
        // Starts empty for every statement. An empty result after the try block is what marks a
        // failure further down, whether the query threw or a check below reset it.
        std::optional<DatabaseQueryResult> result;
        QString error;
        // Rows show as they stream in while the run's tab is on screen. A callback the
        // session keeps: it checks for itself that the screen is still there.
        const DatabaseSession::QueryProgress progress = [this, guard, tabId](const DatabaseQueryResult &partial) {
            if (!guard.cancelled() && _tabs.current().id == tabId)
                _results.view()->showRows(partial);
        };
        bool cancelledEarly = false; // before the first row's header
        try {
            result = co_await guard(_state.session->query(statement, _state.rowLimit, progress));
        } catch (const std::exception &failure) {
            error = failureText(failure);
            // A statement cancelled before its header arrives as an exception, not as a partial
            // result. It still takes the failure path below, and only the status line differs.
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
            // The summary goes first, so the tab for the earlier folded statements stands before
            // the tab of the statement that ended the run.
            appendSummary(tabId, kept);
            appendExecution(tabId, {statement, std::move(result), l10n().statementCancelled(), QDateTime::currentDateTime()});
            _host.setStatus(l10n().statementCancelled());
            break;
        }
        if (result) {
            // The count is divided by 1000 to give whole milliseconds, rounded down: 2999 becomes
            // 2.
            audit(statement, QStringLiteral("success"),
                  {{QStringLiteral("rows"), result->rows.size()},
                   {QStringLiteral("affected_rows"), QString::number(result->affectedRows)},
                   {QStringLiteral("elapsed_ms"), qint64(result->elapsed.count() / 1000)}});
            ++completed;
            if (total == 1) {
                // The note brings its own " • ".
                const int limit = _state.rowLimit;
                const QString note = limit > 0 && result->rows.size() >= limit ? l10n().rowLimitReached(limit) : QString();
                _host.setStatus(l10n().resultSummaryWithAffected(result->rows.size(), QString::number(result->affectedRows),
                                                                 result->elapsed.count() / 1000, note));
            } else if (completed == total) {
                _host.setStatus(l10n().completedStatements(completed, total));
            }
            // Moves the result away, so the audit and the status line above have to read it first.
            // From here on it is reached through `execution`.
            DatabaseQueryExecution execution{statement, std::move(result), QString(), QDateTime::currentDateTime()};
            if (kept.keepsTab(completed - 1)) {
                appendExecution(tabId, std::move(execution));
            } else {
                // A folded statement has no tab of its own but still gets its history row, which
                // appendExecution would otherwise have recorded.
                _host.recordHistory(tabId, execution);
                kept.fold(completed - 1, *execution.result);
            }
            // Reached only after success, so a COMMIT that failed leaves the transaction marked as
            // open.
            updateTransactionState(statement);
            anySuccess = true;
            continue;
        }
        // The failure path also ends the run: later statements are never sent. After 3 successes
        // the status names statement 4 as the place where the script stopped.
        audit(statement, QStringLiteral("failed"), {{QStringLiteral("error"), error}});
        appendSummary(tabId, kept);
        appendExecution(tabId, {statement, std::nullopt, error, QDateTime::currentDateTime()});
        if (cancelledEarly)
            _host.setStatus(l10n().statementCancelled());
        else
            _host.setStatus(total == 1 ? l10n().queryFailed() : l10n().scriptStoppedAtStatement(completed + 1));
        break;
    }
    // For a run that reached its last statement, this is the call that shows the folded ones; the
    // other two calls sit on the paths that stop early.
    appendSummary(tabId, kept);
    // Pacing may have skipped the last render, so one that is still owed is made up here. Without
    // it the pane could stay behind the tab's results.
    _results.setPacing(false);
    if (_results.renderOwed())
        _host.renderResults();
    // Applies to stopped runs as well: if the fourth of five statements fails, the first three are
    // removed and the last two stay.
    if (completed > 0)
        dropRunStatements(tabId, source, completed);
    _host.sendHistory();
    // Awaited while `_state.running` is still set, so no other run starts on the session during
    // the refresh. One success is enough, since a script that failed later may already have
    // changed the schema.
    if (anySuccess)
        co_await guard(_host.refreshMetadata());
    _state.running = false;
    _host.updateControls();
    _host.runEnded();
}

void DatabaseQueryRunner::appendExecution(const QString &tabId, DatabaseQueryExecution execution)
{
    // If the tab was closed during the run, the execution is dropped together with its history
    // row.
    DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    if (!tab)
        return;
    // Recorded before the append, which moves the execution away.
    _host.recordHistory(tabId, execution);
    _tabs.append(*tab, std::move(execution));
    renderRunResults();
}

void DatabaseQueryRunner::appendSummary(const QString &tabId, DatabaseRunResults &kept)
{
    DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    // The summary is taken out of `kept` even when the tab is gone, and is then discarded. No
    // history is written here, as the folded statements were recorded one by one.
    std::optional<DatabaseQueryExecution> summary = kept.takeSummary();
    if (!tab || !summary)
        return;
    _tabs.append(*tab, std::move(*summary));
    renderRunResults();
}

void DatabaseQueryRunner::renderRunResults()
{
    // When no render is due the call does nothing; runStatements catches up at the end of the run
    // through renderOwed.
    if (_results.renderDue())
        _host.renderResults();
}

// A review tab keeps only what has not run, so a later run never repeats a change.
void DatabaseQueryRunner::dropRunStatements(const QString &tabId, const RunSource &source, int completed)
{
    DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    // Only tabs with a change set lose their statements. An ordinary query tab keeps its text, so
    // it can be run again.
    if (!tab || !tab->changeSetKey)
        return;
    const QString text = tab->editor->toPlainText();
    // The run was split from this very text: its statements' places are known. Else (a
    // selection ran) they are looked for again.
    QString kept;
    if (text == source.text) {
        // The first `completed` places are the ones that ran: with 2 of 5 done, places 0 and 1 are
        // cut. The offsets hold only for the unchanged text, hence the comparison above.
        kept = DatabaseDataCommands::withoutStatements(text, source.places.mid(0, completed));
    } else {
        // After an edit, or when a selection ran, the offsets no longer fit this text, so the
        // statements that ran are matched by their trimmed wording.
        QStringList ran;
        for (int i = 0; i < completed; ++i)
            ran.append(source.places.at(i).sql.trimmed());
        kept = DatabaseDataCommands::withoutRunStatements(_state.engine(), text, ran);
    }
    // Leaves the document alone when nothing was cut, so undo gets no empty step.
    if (kept == text)
        return;
    // Through a cursor, so undo brings the statements back.
    QTextCursor cursor(tab->editor->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(kept);
}

// Matters for results with no affected rows: an INSERT or a SELECT in the same tab gives false and
// is not failed for them.
bool DatabaseQueryRunner::isStagedRowChange(const QString &tabId, const QString &sql)
{
    const DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    if (!tab || !tab->changeSetKey)
        return false;
    const QString rest = DatabasePermissionGate::withoutLeadingComments(sql, _state.engine());
    // A view into `rest`, which must therefore stay a named variable for as long as the view is
    // used.
    const QStringView u = QStringView(rest).trimmed();
    return u.startsWith(QLatin1String("UPDATE "), Qt::CaseInsensitive)
           || u.startsWith(QLatin1String("DELETE "), Qt::CaseInsensitive);
}

void DatabaseQueryRunner::audit(const QString &sql, const QString &status, const QJsonObject &metadata)
{
    const DatabaseProfile &profile = _state.profile();
    // A profile of one's own leaves no audit records, so callers need not check for sharing first.
    // Refused statements come through here as well as those that ran.
    if (!profile.isShared)
        return;
    _host.events(database_workspace_protocol::encodeAuditEvent(database_workspace_protocol::maskedAuditEvent(
        profile.engine, {profile.id, QStringLiteral("query"), status, sql, metadata})));
}

// Transactions begun or ended by typed statements count as the menu's do.
void DatabaseQueryRunner::updateTransactionState(const QString &sql)
{
    // Compared without case in place: a long statement is not copied upper-cased.
    const QString rest = DatabasePermissionGate::withoutLeadingComments(sql, _state.engine());
    const QStringView u = QStringView(rest).trimmed();
    // SQL keywords match as prefixes, so "BEGIN TRANSACTION" and "COMMIT WORK" count. The Redis
    // commands must be the whole statement: "EXEC some_procedure" is an ordinary SQL call and must
    // not mark the transaction as ended.
    const auto starts = [u](const char *word) { return u.startsWith(QLatin1String(word), Qt::CaseInsensitive); };
    const auto is = [u](const char *word) { return u.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    if (starts("BEGIN") || starts("START TRANSACTION") || starts("SET TRANSACTION") || is("MULTI"))
        _state.inTransaction = true;
    if (starts("COMMIT") || starts("ROLLBACK") || is("EXEC") || is("DISCARD"))
        _state.inTransaction = false;
}

QCoro::Task<> DatabaseQueryRunner::explainQuery()
{
    const TaskScope::Guard guard = _tasks.guard();
    const QString statement = selectedSql().trimmed();
    // Redis has no query plan to ask for, so the command does nothing there.
    if (!_state.session || statement.isEmpty() || _state.running || _state.redis())
        co_return;
    // On a shared profile a plan is a read of exactly one statement: "EXPLAIN ANALYZE" and
    // a second statement behind the first would run for real.
    if (_state.profile().isShared) {
        const DatabasePermissionGate::Verdict verdict = _state.gate.check(statement);
        std::optional<QString> reason = verdict.reason;
        if (!reason && verdict.statements.size() != 1)
            reason = l10n().sharedDatabasePolicyCommandNotAllowed();
        // Asks the gate about the text in its explained form. If the statement is "ANALYZE DELETE
        // FROM t", the gate now reads "EXPLAIN ANALYZE DELETE FROM t", which its check of the
        // statement alone could not show.
        if (!reason)
            reason = _state.gate.blockedReason(QStringLiteral("EXPLAIN ") + statement);
        if (reason) {
            audit(statement, QStringLiteral("blocked"), {{QStringLiteral("reason"), *reason}});
            _host.setStatus(*reason);
            co_return;
        }
    }
    const QString tabId = _tabs.current().id;
    _state.running = true;
    _host.setStatus(l10n().buildingQueryPlan());
    _host.updateControls();
    std::optional<DatabaseQueryResult> plan;
    QString error;
    try {
        plan = co_await guard(_state.session->explain(statement));
    } catch (const std::exception &failure) {
        error = failureText(failure);
    }
    // The audit and the status line both read the plan, so they come before appendExecution, which
    // takes it by move.
    audit(statement, plan ? QStringLiteral("success") : QStringLiteral("failed"),
          plan ? QJsonObject{{QStringLiteral("explain"), true}} : QJsonObject{{QStringLiteral("error"), error}});
    _state.running = false;
    if (plan)
        _host.setStatus(l10n().queryPlanSummary(plan->rows.size(), plan->elapsed.count() / 1000));
    else
        _host.setStatus(l10n().queryPlanFailed());
    // A failed plan is added too: its result is empty and its error text is set, which is how an
    // execution reports failure.
    appendExecution(tabId, {l10n().explainQueryTabTitle(statement), std::move(plan), error, QDateTime::currentDateTime()});
    _host.sendHistory();
}

QCoro::Task<> DatabaseQueryRunner::transaction(QString action)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_state.session || _state.running || _state.engine() == DatabaseEngine::mongodb)
        co_return;
    const DatabaseDialectService dialect = _state.session->dialect();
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
        // Thrown before `_state.running` is set, so an unknown action does not leave the screen
        // marked as busy.
        throw StateError(FailureKind::Unexpected, QStringLiteral("Unknown transaction action: ") + action);
    }
    _state.running = true;
    _host.setStatus(l10n().transactionInProgress(label));
    _host.updateControls();
    QString error;
    try {
        // The 1 stands where runStatements passes the row limit. The returned result is ignored;
        // only whether the call throws matters.
        co_await guard(_state.session->query(sql, 1));
    } catch (const std::exception &failure) {
        error = failureText(failure);
    }
    if (error.isEmpty()) {
        const bool begin = action == QLatin1String("begin");
        // Changes only when the server accepted the step. After a failed commit the flag keeps its
        // old value and the error is shown.
        _state.inTransaction = begin;
        _host.setStatus(begin ? l10n().transactionActive()
                              : (action == QLatin1String("commit") ? l10n().transactionCommitted()
                                                                   : l10n().transactionRolledBack()));
        // Ending a transaction can make schema changes final or undo them, so the metadata is read
        // again. Beginning one changes nothing to read.
        if (!begin)
            co_await guard(_host.refreshMetadata());
    } else {
        _host.setStatus(error);
    }
    _state.running = false;
    _host.updateControls();
}

// Does not touch `_state.running`. The run being cancelled sees its own statement end, as a
// partial result or an exception, and clears the flag itself.
QCoro::Task<> DatabaseQueryRunner::cancelQuery()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_state.session)
        co_return;
    QString failed;
    try {
        co_await guard(_state.session->cancel());
    } catch (const std::exception &failure) {
        failed = failureText(failure);
    }
    if (!failed.isEmpty())
        _host.setStatus(failed);
}

// ---- Tables ---------------------------------------------------------------------------

QCoro::Task<> DatabaseQueryRunner::browseTable(DatabaseTableRef table)
{
    if (!_state.gate.allows(QStringLiteral("allow_read"))) {
        _host.setStatus(l10n().browsingDataNotAllowed());
        co_return;
    }
    if (!_state.session || _state.running)
        co_return;
    DatabaseQueryTabSet::QueryTab &tab = _tabs.add(table.name, {});
    tab.browse = DatabaseBrowseState{table};
    // The id is copied while the reference from add is fresh; loadBrowsePage finds the tab by it
    // again.
    const QString tabId = tab.id;
    co_await loadBrowsePage(tabId, true);
}

QCoro::Task<> DatabaseQueryRunner::nextBrowsePage()
{
    if (_state.running || !_tabs.browseState())
        co_return;
    const DatabaseQueryExecution *execution = _tabs.activeExecutionRecord();
    // A failed or absent result counts as 0 rows. The row count of the page on screen helps toNext
    // decide whether there is a page to go to, and nothing is loaded when it says no.
    const int rows = execution && execution->result ? execution->result->rows.size() : 0;
    if (_tabs.current().browse->toNext(_state.redis(), rows))
        co_await loadBrowsePage(_tabs.current().id, false);
}

QCoro::Task<> DatabaseQueryRunner::previousBrowsePage()
{
    if (_state.running || !_tabs.browseState())
        co_return;
    if (_tabs.current().browse->toPrevious(_state.redis()))
        co_await loadBrowsePage(_tabs.current().id, false);
}

QCoro::Task<> DatabaseQueryRunner::applyBrowseOptions(DatabaseBrowseOptions options)
{
    if (_state.running || !_tabs.browseState())
        co_return;
    _tabs.current().browse->options = std::move(options);
    // Starts from the first page, because a position reached under the old filter or sort order
    // means nothing under the new one.
    co_await loadBrowsePage(_tabs.current().id, true);
}

QCoro::Task<> DatabaseQueryRunner::showBrowseOptions()
{
    const TaskScope::Guard guard = _tasks.guard();
    const DatabaseQueryExecution *execution = _tabs.activeExecutionRecord();
    // The dialog offers the columns of the result on screen, so it needs a successful result with
    // at least one column.
    if (_state.running || !_tabs.browseState() || !execution || !execution->result || execution->result->columns.isEmpty())
        co_return;
    QStringList columns;
    for (const DatabaseResultColumn &column : execution->result->columns)
        columns.append(column.name);
    const QString tabId = _tabs.current().id;
    auto *dialog = new DatabaseBrowseOptionsDialog(columns, _tabs.browseState()->options, _state.redis(), _host.window);
    const auto read = [](DatabaseBrowseOptionsDialog &shown) { return shown.options(); };
    const std::optional<DatabaseBrowseOptions> chosen = co_await guard(acceptedResult(dialog, read));
    if (!chosen || _state.running)
        co_return;
    // Looked up by id, since the tab may have been closed, or another one made current, while the
    // dialog was open. The chosen options belong to the tab it was opened for.
    DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    if (!tab || !tab->browse)
        co_return;
    tab->browse->options = *chosen;
    co_await loadBrowsePage(tabId, true);
}

QCoro::Task<> DatabaseQueryRunner::loadBrowsePage(QString tabId, bool fromStart)
{
    const TaskScope::Guard guard = _tasks.guard();
    DatabaseQueryTabSet::QueryTab *tab = _tabs.byId(tabId);
    if (!_state.session || _state.running || !tab || !tab->browse)
        co_return;
    if (fromStart)
        tab->browse->toFirst();
    _tabs.activateTab(*tab);
    _state.running = true;
    _host.setStatus(_state.redis() ? l10n().scanningRedisKeys() : l10n().loadingTablePage());
    _host.updateControls();
    // A copy, because the tab and its browse state may go away while the page loads. For the same
    // reason `tab` is fetched again after the await.
    const DatabaseBrowseState state = *tab->browse;
    std::optional<DatabaseBrowsePage> page;
    QString error;
    try {
        page = co_await guard(_state.session->browsePage(state.table, state.options.descending, state.options.filter,
                                                         state.options.pageSize, state.offset, state.cursor,
                                                         state.options.sortColumn));
    } catch (const std::exception &failure) {
        error = failureText(failure);
    }
    _state.running = false;
    tab = _tabs.byId(tabId);
    // If the page arrived but its tab was closed, neither branch runs and the page is dropped.
    if (page && tab) {
        tab->editor->setPlainText(page->sql);
        tab->editor->moveCursor(QTextCursor::End);
        tab->savedSql = page->sql;
        // Kept for the next page: the request above sent the state's current cursor, and this is
        // where the following one would continue.
        if (tab->browse)
            tab->browse->nextCursor = page->cursor;
        // The result is copied rather than moved, since the status line below still reads its row
        // count and time.
        appendExecution(tabId, {page->sql, page->result, QString(), QDateTime::currentDateTime()});
        _host.setStatus(l10n().resultSummary(page->result.rows.size(), page->result.elapsed.count() / 1000));
        _host.sendHistory();
    } else if (!page) {
        // The previous page stays on screen.
        _host.setStatus(error);
    }
    _tabs.render();
    _host.updateControls();
}
