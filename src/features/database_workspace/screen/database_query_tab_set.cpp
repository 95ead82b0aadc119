/*
 * Keeps three things in step: the list of tabs, the tab bar and the stack of editors. The list and
 * _active are the truth; each change is made there first, and render() then copies it to the bar
 * and the stack. A user's click takes the other way, from the bar's signal through select() into
 * _active. Tabs are referred to by id where the reference must outlast a change of the list, since
 * positions and addresses shift. The accessors for results read the active tab, and resultsChanged
 * tells the screen to read them again.
 */
#include "features/database_workspace/screen/database_query_tab_set.h"

#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/layout/query_tab_bar.h"
#include "l10n/localization_scope.h"
#include "ui/plain_label.h"

#include <QDateTime>
#include <QSignalBlocker>
#include <QStackedWidget>

DatabaseQueryTabSet::DatabaseQueryTabSet(QWidget *parent)
    : QObject(parent), _bar(new QueryTabBar(parent)), _editors(new QStackedWidget(parent))
{
    _bar->setTabsClosable(true);
    _bar->setDocumentMode(true);
    // The bar's own changes (a click, the arrow keys); renders block this signal.
    connect(_bar, &QTabBar::currentChanged, this, &DatabaseQueryTabSet::select);
}

DatabaseQueryTabSet::QueryTab *DatabaseQueryTabSet::byId(const QString &id)
{
    for (QueryTab &tab : _tabs) {
        if (tab.id == id)
            return &tab;
    }
    return nullptr;
}

// The reference must point into _tabs itself, not to a copy: the index comes from its distance to
// the first element. Unlike select(), this emits no resultsChanged.
DatabaseQueryTabSet::QueryTab &DatabaseQueryTabSet::activateTab(QueryTab &tab)
{
    _active = int(&tab - _tabs.data());
    render();
    return tab;
}

QString DatabaseQueryTabSet::label(int index) const
{
    const QueryTab &tab = _tabs.at(index);
    const QString text = tab.editor->toPlainText();
    // Blank text never counts as unsaved. With "select 1" saved, the same text has no mark, but
    // one added space brings it, as the comparison is exact.
    const bool unsaved = !text.trimmed().isEmpty() && (!tab.savedSql || text != *tab.savedSql);
    return unsaved ? tab.title + QStringLiteral(" •") : tab.title;
}

bool DatabaseQueryTabSet::anyUnsaved() const
{
    // Only unsaved text makes the label differ from the title, so label() stays the one place that
    // decides.
    for (int i = 0; i < _tabs.size(); ++i) {
        if (label(i) != _tabs.at(i).title)
            return true;
    }
    return false;
}

QList<QWidget *> DatabaseQueryTabSet::editorWidgets() const
{
    QList<QWidget *> editors;
    for (const QueryTab &tab : _tabs)
        editors.append(tab.editor);
    return editors;
}

DatabaseQueryTabSet::QueryTab &DatabaseQueryTabSet::add(const QString &title, const QString &sql)
{
    QueryTab tab;
    // The running number keeps two ids apart even when both tabs are made within the same
    // millisecond.
    tab.id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(_nextNumber);
    tab.title = title.isEmpty() ? l10n().queryTabTitle(_nextNumber) : title;
    ++_nextNumber;
    tab.editor = new DatabaseSqlEditor(_editors);
    tab.editor->setSuggestions(_suggestions);
    tab.editor->setPlainText(sql);
    _editors->addWidget(tab.editor);
    const QString id = tab.id;
    // Connected after the first text is set, so that text causes no relabelling. The id is
    // captured because the tab's index changes when an earlier tab is removed.
    connect(tab.editor, &QPlainTextEdit::textChanged, this, [this, id] {
        for (int i = 0; i < _tabs.size(); ++i) {
            if (_tabs.at(i).id == id)
                _bar->setTabText(i, plainLabel(label(i)));
        }
    });
    DatabaseSqlEditor *editor = tab.editor;
    _tabs.append(tab);
    // Set before the signals go out, so their receivers already find the new tab as the active
    // one.
    _active = int(_tabs.size()) - 1;
    emit added();
    render();
    emit resultsChanged();
    editor->setFocus();
    // The reference holds only until the list next grows or shrinks.
    return _tabs.last();
}

void DatabaseQueryTabSet::select(int index)
{
    if (index < 0 || index >= _tabs.size())
        return;
    _active = index;
    render();
    emit resultsChanged();
}

void DatabaseQueryTabSet::remove(int index)
{
    // The index must be valid; takeAt does not check it for the caller.
    QueryTab removed = _tabs.takeAt(index);
    _editors->removeWidget(removed.editor);
    removed.editor->deleteLater();
    if (_tabs.isEmpty()) {
        _active = -1;
        // add() renders and emits resultsChanged itself, hence the early return.
        add({}, {});
        return;
    }
    // The list is already one shorter here, so the size passed is the one after the removal.
    _active = activeAfterRemoval(_active, index, int(_tabs.size()));
    render();
    emit resultsChanged();
}

void DatabaseQueryTabSet::setSuggestions(const QStringList &suggestions)
{
    _suggestions = suggestions;
    for (const QueryTab &tab : std::as_const(_tabs))
        tab.editor->setSuggestions(_suggestions);
}

void DatabaseQueryTabSet::render()
{
    // Adding, removing and selecting bar tabs can emit currentChanged, which would call select()
    // and render again from a half-updated bar.
    const QSignalBlocker blocker(_bar);
    // Which bar tab goes does not matter, as the loop below rewrites every text and tooltip. Three
    // bar tabs for two entries lose the last one, and the other two are relabelled.
    while (_bar->count() > _tabs.size())
        _bar->removeTab(_bar->count() - 1);
    while (_bar->count() < _tabs.size())
        _bar->addTab(QString());
    for (int i = 0; i < _tabs.size(); ++i) {
        _bar->setTabText(i, plainLabel(label(i)));
        _bar->setTabToolTip(i, plainToolTip(_tabs.at(i).title));
    }
    _bar->setCurrentIndex(_active);
    if (_active >= 0)
        _editors->setCurrentWidget(_tabs.at(_active).editor);
}

// ---- Results of the active tab -----------------------------------------------------------

const QList<DatabaseQueryExecution> &DatabaseQueryTabSet::executions() const
{
    // A reference needs something that lives on, so an empty static list stands in when no tab is
    // active.
    static const QList<DatabaseQueryExecution> none;
    return _active >= 0 ? current().executions : none;
}

int DatabaseQueryTabSet::activeExecution() const
{
    return _active >= 0 ? current().activeExecution : -1;
}

const DatabaseQueryExecution *DatabaseQueryTabSet::activeExecutionRecord() const
{
    const int index = activeExecution();
    const QList<DatabaseQueryExecution> &list = executions();
    // Points into the tab's list: do not hold it over a change to the executions.
    return index >= 0 && index < list.size() ? &list.at(index) : nullptr;
}

const DatabaseBrowseState *DatabaseQueryTabSet::browseState() const
{
    return _active >= 0 && current().browse ? &*current().browse : nullptr;
}

void DatabaseQueryTabSet::append(QueryTab &tab, DatabaseQueryExecution execution)
{
    // Works on the given tab, active or not, and emits nothing; the caller has to announce the new
    // result.
    tab.executions.append(std::move(execution));
    tab.activeExecution = int(tab.executions.size()) - 1;
}

void DatabaseQueryTabSet::selectExecution(int index)
{
    // With no active tab executions() is empty, so every index returns here before current() is
    // reached.
    if (index < 0 || index >= executions().size())
        return;
    current().activeExecution = index;
    emit resultsChanged();
}

void DatabaseQueryTabSet::closeExecution(int index)
{
    QueryTab &tab = current();
    if (index < 0 || index >= tab.executions.size())
        return;
    tab.executions.removeAt(index);
    tab.activeExecution = activeAfterRemoval(tab.activeExecution, index, int(tab.executions.size()));
    emit resultsChanged();
}

void DatabaseQueryTabSet::clearExecutions()
{
    current().executions.clear();
    current().activeExecution = -1;
    emit resultsChanged();
}

// ---- As saved queries see them -------------------------------------------------------------

DatabaseQueryTabs::Tab DatabaseQueryTabSet::record(const QueryTab &tab) const
{
    return {tab.id, tab.title, tab.editor->toPlainText(), tab.savedQueryId, tab.savedSql.value_or(QString())};
}

std::optional<DatabaseQueryTabs::Tab> DatabaseQueryTabSet::activeTab() const
{
    if (_active < 0)
        return std::nullopt;
    return record(current());
}

QList<DatabaseQueryTabs::Tab> DatabaseQueryTabSet::tabs() const
{
    QList<Tab> records;
    for (const QueryTab &tab : _tabs)
        records.append(record(tab));
    return records;
}

void DatabaseQueryTabSet::updateTab(const Tab &record)
{
    QueryTab *tab = byId(record.id);
    if (!tab)
        return;
    tab->title = record.title;
    tab->savedQueryId = record.savedQueryId;
    // A record of a never saved tab brings back an empty string instead of no value. label()
    // treats both alike, since any text that is not blank differs from empty.
    tab->savedSql = record.savedSql;
    render();
}

QString DatabaseQueryTabSet::addTab(const QString &title, const QString &text, const std::optional<QString> &savedQueryId,
                                    const QString &savedSql)
{
    QueryTab &tab = add(title, text);
    tab.savedQueryId = savedQueryId;
    if (!savedSql.isEmpty())
        tab.savedSql = savedSql;
    // add() has rendered before savedSql was known, so the label may carry the unsaved mark; this
    // second pass corrects it.
    render();
    return tab.id;
}

void DatabaseQueryTabSet::activate(const QString &id)
{
    for (int i = 0; i < _tabs.size(); ++i) {
        if (_tabs.at(i).id == id)
            select(i);
    }
}

void DatabaseQueryTabSet::replaceText(const QString &id, const QString &text)
{
    if (QueryTab *tab = byId(id))
        tab->editor->setPlainText(text);
}
