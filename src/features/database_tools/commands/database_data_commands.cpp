/*
 * Backs up and restores a database, moves CSV in and out, and turns row and key edits into
 * statements or a Redis plan, all through the callbacks of a host. Each command is a coroutine
 * that tests its permission first, then the state, and then asks the user for a path or opens a
 * dialog. The screen may change during such a wait, so a cancelled guard ends the command and some
 * states are read a second time. The flags _backupBusy and _exporting are raised around the long
 * work, with changed() telling listeners. CSV imports and row edits are only staged for review,
 * while Redis key changes are applied directly.
 */
#include "features/database_tools/commands/database_data_commands.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/csv/database_csv_service.h"
#include "features/database_tools/commands/database_file_chooser.h"
#include "features/database_services/redis/database_redis_key_service.h"
#include "features/database_services/selection/database_query_selection_service.h"
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "features/database_tools/dialogs/export_schedule_dialog.h"
#include "features/database_tools/dialogs/import_csv_dialog.h"
#include "features/database_tools/dialogs/redis_key_dialog.h"
#include "features/database_tools/exports/database_export_runner.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_outcome.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

namespace {

// Local time in ISO 8601 without the fraction, ":" made "-" (safe in file names).
QString fileStamp(const QDateTime &at)
{
    // 14:07:09.250 on 5 March 2026 gives 2026-03-05T14-07-09, so two stamps taken within the same
    // second are equal.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
}

} // namespace

// The chooser is kept by reference and must outlive this object.
DatabaseDataCommands::DatabaseDataCommands(DatabaseCommandHost host, DatabaseFileChooser &files, QObject *parent)
    : QObject(parent)
    , _host(std::move(host))
    , _files(files)
{
}

// Only a suggestion for the chooser, where the user can still change it.
QString DatabaseDataCommands::backupFileName(const QString &profileName, const QDateTime &at, const QString &extension)
{
    return profileName + QLatin1Char('-') + fileStamp(at) + QLatin1Char('.') + extension;
}

QString DatabaseDataCommands::exportFileName(const QDateTime &at)
{
    return QStringLiteral("export-") + fileStamp(at) + QStringLiteral(".csv");
}

// Covers the states that closing the session would disturb. A backup or restore already underway
// is not among them, so callers test _backupBusy separately.
std::optional<QString> DatabaseDataCommands::busyReason() const
{
    // Closing the session under a running statement, an export or an open transaction would
    // cut them off (and roll the transaction back unasked).
    if (_host.statementRunning() || _exporting || _host.transactionOpen())
        return l10n().finishActiveTransactionFirst();
    return std::nullopt;
}

// For SQLite the session is closed, the file backed up and the session opened again. Other engines
// are backed up with the session left as it is, which is why only SQLite has to wait for a running
// statement, an export or an open transaction.
QCoro::Task<> DatabaseDataCommands::backupDatabase()
{
    const TaskScope::Guard guard = _tasks.guard();
    const DatabaseProfile profile = _host.profile();
    if (!_host.allows(QStringLiteral("allow_backup"))) {
        _host.setStatus(l10n().databaseBackupNotAllowed());
        co_return;
    }
    if (!DatabaseBackupService::supports(profile.engine, DatabaseBackupAction::backup)) {
        _host.setStatus(l10n().safeLocalBackupUnavailable(database_engine::label(profile.engine)));
        co_return;
    }
    // A second request is dropped without a status, so the message of the one underway stays
    // readable.
    if (_backupBusy)
        co_return;
    const bool sqlite = profile.engine == DatabaseEngine::sqlite;
    if (const std::optional<QString> reason = sqlite ? busyReason() : std::nullopt) {
        _host.setStatus(*reason);
        co_return;
    }
    const QString extension = DatabaseBackupService::extensionFor(profile.engine);
    const std::optional<QString> path =
        _files.saveFile(_host.window, l10n().databaseBackupType(), {extension},
                        backupFileName(profile.name, _host.clock(), extension));
    // No path means the user cancelled the chooser. Nothing has been closed or flagged yet, so
    // leaving is enough.
    if (!path || guard.cancelled())
        co_return;
    // Asked again: the chooser waited for the user while a run may have started.
    if (const std::optional<QString> reason = sqlite ? busyReason() : std::nullopt) {
        _host.setStatus(*reason);
        co_return;
    }
    _backupBusy = true;
    _host.setStatus(l10n().creatingDatabaseBackup());
    emit changed();
    // Declared outside the try because it is shown twice for SQLite: once now and once more after
    // the reconnect has written its own status.
    QString outcome;
    try {
        if (sqlite) {
            // The file must not be in use while it is copied.
            co_await guard(_host.closeSession());
        }
        co_await guard(DatabaseBackupService().backup(profile, *path));
        outcome = l10n().backupSavedTo(*path);
    } catch (const std::exception &error) {
        // With a cancelled guard the failure is not reported and the host is not called again.
        if (guard.cancelled())
            co_return;
        outcome = failureText(error);
    }
    _host.setStatus(outcome);
    // Runs after a failed backup too, since the session may already have been closed when the copy
    // failed.
    if (sqlite) {
        co_await guard(reconnectShowing(outcome));
    }
    // The flag drops only after the reconnect, so a backup or restore asked for while the session
    // is being reopened is still turned away.
    _backupBusy = false;
    emit changed();
}

// Unlike a backup, a restore closes the session for every engine, so busyReason applies to all of
// them. The order is file, confirmation, second state check, close, restore, reconnect.
QCoro::Task<> DatabaseDataCommands::restoreDatabase()
{
    const TaskScope::Guard guard = _tasks.guard();
    const DatabaseProfile profile = _host.profile();
    if (!_host.allows(QStringLiteral("allow_restore"))) {
        _host.setStatus(l10n().databaseRestoreNotAllowed());
        co_return;
    }
    if (!DatabaseBackupService::supports(profile.engine, DatabaseBackupAction::restore)) {
        _host.setStatus(l10n().safeLocalRestoreUnavailable(database_engine::label(profile.engine)));
        co_return;
    }
    if (_backupBusy)
        co_return;
    if (const std::optional<QString> reason = busyReason()) {
        _host.setStatus(*reason);
        co_return;
    }
    const std::optional<QString> path = _files.openFile(_host.window, l10n().databaseBackupType(),
                                                        {DatabaseBackupService::extensionFor(profile.engine)});
    if (!path || guard.cancelled())
        co_return;
    // The question names the profile and the file without its folder, so the user can tell both
    // ends of the restore before agreeing.
    const bool confirmed =
        co_await guard(_host.confirmRestore(l10n().restoreDatabaseConfirm(profile.name, QFileInfo(*path).fileName())));
    if (!confirmed)
        co_return;
    // A statement, an export or a transaction may have begun while the chooser and the question
    // were open, so the state is read again before the session is closed.
    if (const std::optional<QString> reason = busyReason()) {
        _host.setStatus(*reason);
        co_return;
    }
    _backupBusy = true;
    _host.setStatus(l10n().restoringDatabase());
    emit changed();
    QString outcome;
    try {
        // Closing stands inside the try and before the restore: if it fails, the restore is not
        // attempted and the failure becomes the outcome.
        co_await guard(_host.closeSession());
        co_await guard(DatabaseBackupService().restore(profile, *path));
        outcome = l10n().databaseRestoreCompleted();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        outcome = failureText(error);
    }
    _host.setStatus(outcome);
    // Reconnects after success and after a reported failure alike, because the session was given
    // up for both.
    co_await guard(reconnectShowing(outcome));
    _backupBusy = false;
    emit changed();
}

// Reads the whole file into memory, lets the user settle the import in a dialog and stages the SQL
// that comes out. No row reaches the database from here.
QCoro::Task<> DatabaseDataCommands::importCsv(std::optional<DatabaseTableRef> table, DatabaseQueryResult result)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_host.allows(QStringLiteral("allow_import"))) {
        _host.setStatus(l10n().csvImportNotAllowed());
        co_return;
    }
    // Without a table the rows have no target, so the command ends with no status.
    if (!table)
        co_return;
    const std::optional<QString> path = _files.openFile(_host.window, QStringLiteral("CSV"), {"csv", "tsv"});
    if (!path || guard.cancelled())
        co_return;
    try {
        QFile file(*path);
        // The size is known without opening the file, so one that is too large is refused before a
        // byte is read. The limit is 50 * 1024 * 1024 = 52428800 bytes, and a file of exactly that
        // size passes.
        if (file.size() > kCsvImportLimit)
            throw FormatError(FailureKind::DatabaseCsvTooLarge, QStringLiteral("CSV imports are limited to 50 MB."));
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(FailureKind::LocalCouldNotRead, file.errorString(), {*path}, file.errorString());
        // Stateless makes a character cut off at the end of the data count as an error instead of
        // being held back for a next chunk, which fits a file decoded in one call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(file.readAll());
        // Must come after text is built: decode() returns a lazy result, and the bytes are
        // converted only when it becomes a QString.
        if (utf8.hasError())
            throw FormatError(FailureKind::DatabaseCsvNotUtf8, QStringLiteral("The file is not valid UTF-8 text."));
        const DatabaseCsvDocument document = DatabaseCsvService().parse(text);
        QStringList columns;
        for (const DatabaseResultColumn &column : result.columns)
            columns.append(column.name);
        // With no session the dialect is built from the profile's engine alone, so an import can
        // be prepared while disconnected.
        DatabaseSession *session = _host.session();
        const DatabaseDialectService dialect = session ? session->dialect() : DatabaseDialectService(_host.profile().engine);
        // The QPointer turns null if the dialog is destroyed during the wait, for example together
        // with its parent window. Each later use therefore tests it first.
        QPointer<ImportCsvDialog> dialog =
            new ImportCsvDialog(QFileInfo(*path).fileName(), dialect, *table, document, columns, _host.window);
        const int outcome = co_await dialogOutcome(dialog);
        const std::optional<QString> sql = dialog ? dialog->sql() : std::nullopt;
        if (dialog)
            dialog->deleteLater();
        if (guard.cancelled() || outcome != QDialog::Accepted || !sql)
            co_return;
        _host.stageDataChange(*table, *sql);
        // The number shown counts the rows parsed from the file, not the statements staged.
        _host.setStatus(l10n().rowsStagedForImport(document.rows.size()));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        // The size, open and encoding failures thrown above arrive here and become one status
        // line.
        _host.setStatus(failureText(error));
    }
}

// Writes the result of the selected statement to a CSV file through the session, with _exporting
// raised while it runs.
QCoro::Task<> DatabaseDataCommands::exportQuery()
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_host.allows(QStringLiteral("allow_export"))) {
        _host.setStatus(l10n().exportNotAllowed());
        co_return;
    }
    const QString statement = _host.selectedSql().trimmed();
    if (!_host.session() || statement.isEmpty() || _exporting)
        co_return;
    // The gate judges the statement before a path is asked for, so a refused query never opens the
    // chooser.
    if (const std::optional<QString> reason = _host.blockedReason(statement)) {
        _host.setStatus(*reason);
        co_return;
    }
    const std::optional<QString> path =
        _files.saveFile(_host.window, QStringLiteral("CSV"), {"csv"}, exportFileName(_host.clock()));
    if (!path || guard.cancelled())
        co_return;
    // Fetched after the chooser and not kept from the test above, since the session may have been
    // closed or replaced while the user was choosing.
    DatabaseSession *session = _host.session();
    if (!session)
        co_return;
    // While this is set, busyReason holds back restores and SQLite backups, which would close the
    // session under the export.
    _exporting = true;
    _host.setStatus(l10n().exporting());
    emit changed();
    try {
        const qint64 rows = co_await guard(session->exportCsv(statement, *path));
        _host.setStatus(l10n().exportedRows(rows));
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        // The session writes under a temporary name, so a failure leaves no file that looks whole.
        _host.setStatus(l10n().exportFailed() + QStringLiteral(": ") + failureText(error));
    }
    // Reached after success and after a reported failure, so a failed export does not block the
    // next one.
    _exporting = false;
    emit changed();
}

// Hands the selected query, a folder and the dialog's settings to the runner as a schedule. The
// runner is held by reference across the waits, so it must outlive the coroutine; the title and
// device id are copies.
QCoro::Task<> DatabaseDataCommands::createExportSchedule(DatabaseExportRunner &runner, QString tabTitle,
                                                         QString deviceId)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_host.allows(QStringLiteral("allow_scheduled_exports"))) {
        _host.setStatus(l10n().scheduledExportsNotAllowed());
        co_return;
    }
    const QString statement = _host.selectedSql().trimmed();
    if (statement.isEmpty()) {
        _host.setStatus(l10n().writeOrSelectQueryBeforeScheduling());
        co_return;
    }
    if (const std::optional<QString> reason = _host.blockedReason(statement)) {
        _host.setStatus(*reason);
        co_return;
    }
    const std::optional<QString> folder = _files.folder(_host.window, l10n().chooseExportFolder());
    if (!folder || guard.cancelled())
        co_return;
    // The clock function is passed rather than a time read from it, so the dialog can ask for the
    // current time while it is open.
    QPointer<ExportScheduleDialog> dialog =
        new ExportScheduleDialog(statement, *folder, tabTitle, deviceId, _host.clock, _host.window);
    const int outcome = co_await dialogOutcome(dialog);
    const std::optional<DatabaseExportSchedule> made = dialog ? dialog->schedule() : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (guard.cancelled() || outcome != QDialog::Accepted || !made)
        co_return;
    const DatabaseExportSchedule schedule = *made;
    runner.add(schedule);
    _host.setStatus(l10n().scheduledExportName(schedule.name));
}

// The reconnect writes its own status (the server's version); the outcome of the backup or
// restore is what the user must read after it, unless the session did not come back.
QCoro::Task<> DatabaseDataCommands::reconnectShowing(QString outcome)
{
    const TaskScope::Guard guard = _tasks.guard();
    co_await guard(_host.reconnect());
    if (_host.session())
        _host.setStatus(outcome);
}

// A text of blanks alone counts as empty and gives just the statement, with no blank lines in
// front. "A;" followed by three line breaks, plus "B;", gives "A;", one empty line and "B;".
QString DatabaseDataCommands::appendStatement(const QString &text, const QString &statement)
{
    QString kept = text;
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept.isEmpty() ? statement : kept + QStringLiteral("\n\n") + statement;
}

// Splits the text afresh and finds each statement that ran by its exact SQL, then leaves the
// cutting to withoutStatements.
QString DatabaseDataCommands::withoutRunStatements(DatabaseEngine engine, const QString &text, const QStringList &ran)
{
    const QList<DatabaseStatement> statements = DatabaseQuerySelectionService().split(engine, text);
    // Matched in order, as the run took them, so of two equal statements the first goes.
    QList<DatabaseStatement> places;
    // The first index still open for a match. With A, B, A, C in the text and A, C run, A matches
    // index 0 and next becomes 1; C is then sought from 1 and found at 3. B and the second A stay.
    qsizetype next = 0;
    for (const QString &statement : ran) {
        // A statement that is not found, for example because it was edited since, cuts nothing and
        // leaves next as it was, so the ones after it can still match.
        for (qsizetype i = next; i < statements.size(); ++i) {
            if (statements.at(i).sql != statement)
                continue;
            places.append(statements.at(i));
            // Moving past the match keeps the places ascending and free of repeats, as
            // withoutStatements needs.
            next = i + 1;
            break;
        }
    }
    return withoutStatements(text, places);
}

// The places must be ascending, must not overlap and must be offsets into this same text.
QString DatabaseDataCommands::withoutStatements(const QString &text, const QList<DatabaseStatement> &places)
{
    // Built from the pieces between the cuts: removing each cut in place would move the
    // rest of a long script once per statement. Comments stay.
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (const DatabaseStatement &place : places) {
        // Held to the text's length, because at() must not be called with an index past the last
        // character.
        qsizetype end = std::min<qsizetype>(place.end, text.size());
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        // Take "A;", two line breaks, "B;", one line break, "C;" and a place from 4 to 6. The
        // piece from 0 to 4 is kept, the line break at 6 is skipped, from becomes 7 and the tail
        // "C;" follows.
        kept.append(QStringView(text).mid(from, place.start - from));
        from = end;
    }
    // The tail after the last cut, or the whole text when there are no places.
    kept.append(QStringView(text).mid(from));
    // Cutting the last statement leaves the blank lines that stood before it; they go here.
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept;
}

QCoro::Task<> DatabaseDataCommands::editResultRow(std::optional<DatabaseTableRef> table, DatabaseQueryResult result,
                                                  std::optional<int> row)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_host.allows(QStringLiteral("allow_write"))) {
        _host.setStatus(l10n().editingRowsNotAllowed());
        co_return;
    }
    // With 3 rows the valid indexes are 0 to 2. No index at all means a new row and passes.
    if (!table || (row && (*row < 0 || *row >= result.rows.size())))
        co_return;
    const DatabaseProfile profile = _host.profile();
    if (profile.engine == DatabaseEngine::redis) {
        QPointer<RedisKeyDialog> dialog = new RedisKeyDialog(result, row, _host.window);
        const int outcome = co_await dialogOutcome(dialog);
        const std::optional<DatabaseRedisKeyChange> change = dialog ? dialog->result() : std::nullopt;
        if (dialog)
            dialog->deleteLater();
        if (guard.cancelled() || outcome != QDialog::Accepted || !change)
            co_return;
        // The called method tests the permission again, and also the transaction and the run
        // state, which may have changed while the dialog was open.
        co_await applyRedisKeyChange(*table, *change);
        co_return;
    }
    // The row is matched by its key where the table has one: a row's other values may not
    // come back as they were read (bytes, rounded numbers).
    DatabaseTableKey key;
    // A new row has nothing to match, so the key is looked up only for an existing row and only
    // when there is a session to ask.
    if (row && _host.session()) {
        std::optional<DatabaseTableKey> found;
        try {
            found = co_await guard(_host.session()->primaryKey(*table));
        } catch (const std::exception &) {
            // No key known: the row is matched by all its values.
        }
        key = found.value_or(DatabaseTableKey());
    }
    // Fetched again, since the session may have gone during the key lookup.
    DatabaseSession *session = _host.session();
    const DatabaseDialectService dialect = session ? session->dialect() : DatabaseDialectService(profile.engine);
    QPointer<EditRowDialog> dialog = new EditRowDialog(dialect, *table, result, row, key, _host.window);
    const int outcome = co_await dialogOutcome(dialog);
    const std::optional<QString> statement = dialog ? dialog->statement() : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (guard.cancelled() || outcome != QDialog::Accepted || !statement)
        co_return;
    _host.stageDataChange(*table, *statement);
}

// Plans the change, applies it under the screen's run flag and reloads the browsed page. An open
// transaction is reported, while a missing session or a running statement ends the command
// silently.
QCoro::Task<> DatabaseDataCommands::applyRedisKeyChange(DatabaseTableRef table, DatabaseRedisKeyChange change)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_host.allows(QStringLiteral("allow_write"))) {
        _host.setStatus(l10n().redisKeyChangesNotAllowed());
        co_return;
    }
    if (_host.transactionOpen()) {
        _host.setStatus(l10n().finishActiveTransactionFirst());
        co_return;
    }
    DatabaseSession *session = _host.session();
    if (!session || _host.statementRunning())
        co_return;
    try {
        const DatabaseRedisKeyPlan plan = DatabaseRedisKeyService().plan(change);
        _host.setRunning(true);
        _host.setStatus(l10n().runningPlan(plan.description));
        co_await guard(session->applyRedisKeyPlan(table, plan));
        // Dropped before the page is reloaded, so the reload does not start with the screen still
        // marked as running.
        _host.setRunning(false);
        _host.setStatus(l10n().planCompleted(plan.description));
        co_await _host.reloadBrowsePage();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        // The failure may have come with the run flag still raised; without this the screen would
        // stay marked as running.
        _host.setRunning(false);
        _host.setStatus(failureText(error));
    }
}
