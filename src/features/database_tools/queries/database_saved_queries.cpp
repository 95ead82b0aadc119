/*
 * Holds the saved queries and the history of one workspace tab and keeps the query tabs in step
 * with them. An action changes the list, updates the tabs linked to the query, then reports the
 * whole list through a callback and emits changed. Several actions wait for a prompt or a
 * confirmation in between, so they copy what they need beforehand and read the tabs again
 * afterwards. Declining a question leaves lists and tabs as they were.
 */
#include "features/database_tools/queries/database_saved_queries.h"

#include "l10n/localization_scope.h"

DatabaseSavedQueries::DatabaseSavedQueries(Dependencies dependencies, QList<DatabaseSavedQuery> saved,
                                           QList<DatabaseHistoryEntry> history, QObject *parent)
    : QObject(parent)
    , _d(std::move(dependencies))
    , _saved(std::move(saved))
    , _history(std::move(history))
{
}

QString DatabaseSavedQueries::newId() const
{
    // The clock's milliseconds times 1000, so the last three digits are zeros: 1700000000123
    // becomes "1700000000123000".
    return QString::number(_d.clock().toMSecsSinceEpoch() * 1000);
}

void DatabaseSavedQueries::reportSaved()
{
    _d.savedQueriesChanged(_saved);
    emit changed();
}

QCoro::Task<> DatabaseSavedQueries::saveCurrentQuery()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<DatabaseQueryTabs::Tab> active = _d.tabs.activeTab();
    if (!active)
        co_return;
    const QString sql = active->text.trimmed();
    if (sql.isEmpty()) {
        _d.status(l10n().writeQueryBeforeSaving());
        co_return;
    }
    const QString tabId = active->id;
    // The tab keeps the exact text it saved, so it does not count as changed afterwards
    // when the editor holds blanks around the statement.
    const QString editorText = active->text;
    for (DatabaseSavedQuery &query : _saved) {
        // A tab linked to a listed query overwrites it without asking for a name. If the linked id
        // is no longer in the list, the loop finds nothing and the text is saved as a new query.
        if (active->savedQueryId && query.id == *active->savedQueryId) {
            query.sql = sql;
            query.updatedAt = _d.clock();
            DatabaseQueryTabs::Tab tab = *active;
            tab.savedSql = editorText;
            _d.tabs.updateTab(tab);
            _d.status(l10n().savedNamedQuery(query.name));
            reportSaved();
            co_return;
        }
    }
    // The statement, editor text and tab id were taken before this wait. Whatever is typed while
    // the prompt is open is not part of the save and counts as unsaved afterwards.
    const std::optional<QString> name = co_await guard(_d.promptName(active->title, l10n().saveQuery()));
    if (!name)
        co_return;
    const QDateTime now = _d.clock();
    const DatabaseSavedQuery query{newId(), *name, sql, now, now};
    _saved.prepend(query);
    // Read afresh after the prompt. If the tab was closed meanwhile, no tab is updated but the
    // query is still saved.
    for (DatabaseQueryTabs::Tab tab : _d.tabs.tabs()) {
        if (tab.id == tabId) {
            tab.savedQueryId = query.id;
            tab.savedSql = editorText;
            tab.title = query.name;
            _d.tabs.updateTab(tab);
        }
    }
    _d.status(l10n().savedNamedQuery(query.name));
    reportSaved();
}

void DatabaseSavedQueries::openSavedQuery(const DatabaseSavedQuery &query)
{
    for (const DatabaseQueryTabs::Tab &tab : _d.tabs.tabs()) {
        // A tab without a saved query holds an empty optional, which equals no id.
        if (tab.savedQueryId == query.id) {
            _d.tabs.activate(tab.id);
            return;
        }
    }
    // The statement is passed both as the text and as the saved text, so the new tab starts
    // without unsaved changes.
    _d.tabs.addTab(query.name, query.sql, query.id, query.sql);
}

QCoro::Task<> DatabaseSavedQueries::rename(QString id)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The result points into _saved and may dangle once the list changes, so it must not be used
    // across a co_await.
    auto find = [&]() -> DatabaseSavedQuery * {
        for (DatabaseSavedQuery &query : _saved)
            if (query.id == id)
                return &query;
        return nullptr;
    };
    const DatabaseSavedQuery *before = find();
    if (!before)
        co_return;
    const std::optional<QString> name = co_await guard(_d.promptName(before->name, l10n().rename()));
    if (!name)
        co_return;
    // Looked up again: the list may have changed while the name was asked.
    DatabaseSavedQuery *query = find();
    if (!query)
        co_return;
    query->name = *name;
    query->updatedAt = _d.clock();
    for (DatabaseQueryTabs::Tab tab : _d.tabs.tabs()) {
        if (tab.savedQueryId == id) {
            tab.title = *name;
            _d.tabs.updateTab(tab);
        }
    }
    reportSaved();
}

QCoro::Task<> DatabaseSavedQueries::remove(QString id)
{
    const TaskScope::Guard guard = _tasks.guard();
    QString name;
    for (const DatabaseSavedQuery &query : std::as_const(_saved))
        if (query.id == id)
            name = query.name;
    const bool confirmed = co_await guard(_d.confirm(l10n().deleteNamedItemConfirm(name), l10n().delete_()));
    if (!confirmed)
        co_return;
    _saved.removeIf([&](const DatabaseSavedQuery &query) { return query.id == id; });
    for (DatabaseQueryTabs::Tab tab : _d.tabs.tabs()) {
        if (tab.savedQueryId == id) {
            // Only the link goes and the tab keeps its text. The next save from it asks for a name
            // and creates a new query.
            tab.savedQueryId.reset();
            _d.tabs.updateTab(tab);
        }
    }
    reportSaved();
}

QCoro::Task<bool> DatabaseSavedQueries::reopen(DatabaseHistoryEntry entry)
{
    const TaskScope::Guard guard = _tasks.guard();
    std::optional<DatabaseQueryTabs::Tab> target;
    for (const DatabaseQueryTabs::Tab &tab : _d.tabs.tabs())
        if (!entry.tabId.isEmpty() && tab.id == entry.tabId)
            target = tab;
    if (!target) {
        // The saved text is empty, so a reopened statement counts as unsaved in its new tab.
        _d.tabs.addTab(QString(), entry.record.sql, std::nullopt, QString());
        co_return true;
    }
    // Replacing the editor's text would lose what the user has not saved.
    if (target->hasUnsavedText() && target->text != entry.record.sql) {
        // Asked only when text would be lost. A tab holding "select 2" with nothing saved is asked
        // about before "select 1" replaces it, but not when the entry is "select 2" itself.
        const bool discard =
            co_await guard(_d.confirm(l10n().discardUnsavedChangesInTab(target->title), l10n().discard()));
        if (!discard)
            co_return false;
    }
    _d.tabs.activate(target->id);
    _d.tabs.replaceText(target->id, entry.record.sql);
    co_return true;
}

QCoro::Task<bool> DatabaseSavedQueries::clearHistory()
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(_d.confirm(
        l10n().clearQueryHistoryConfirm() + QStringLiteral("\n\n") + l10n().clearQueryHistoryAccountNotice(),
        l10n().clearHistory()));
    if (!confirmed)
        co_return false;
    _history.clear();
    _d.status(l10n().queryHistoryCleared());
    _d.historyChanged({});
    emit changed();
    co_return true;
}

void DatabaseSavedQueries::record(DatabaseHistoryEntry entry)
{
    _history.prepend(std::move(entry));
    // The new entry is in front already, so a full list is one over the limit here and loses its
    // oldest entry.
    while (_history.size() > DatabaseQueryHistoryRecord::kMaxRecords)
        _history.removeLast();
    // Only the records are reported. The tab ids stay in memory with this object.
    QList<DatabaseQueryHistoryRecord> records;
    for (const DatabaseHistoryEntry &kept : std::as_const(_history))
        records.append(kept.record);
    _d.historyChanged(records);
    emit changed();
}
