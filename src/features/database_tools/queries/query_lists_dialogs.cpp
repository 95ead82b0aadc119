/*
 * Shows the saved queries and the query history as lists that open an entry on a click or on
 * activation, and asks for a query's name. Both dialogs fill their rows from the shared
 * DatabaseSavedQueries object and fill them again whenever it emits changed, so they never edit
 * the rows themselves. Choosing a saved query closes the dialog and then opens the query, while
 * the history dialog waits for the answer and closes only if the entry was reopened or the history
 * cleared.
 */
#include "features/database_tools/queries/query_lists_dialogs.h"

#include "config/theme.h"
#include "core/async.h"
#include "features/database_tools/dialogs/dialog_parts.h"
#include "features/database_tools/queries/database_saved_queries.h"
#include "l10n/locale_format.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/record_list_view.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The rows of a list dialog, and the placeholder shown in their place while there are none.
QStackedWidget *rowsOrPlaceholder(QVBoxLayout *column, RecordListView *rows, const QString &emptyText)
{
    rows->setObjectName(QStringLiteral("queryRows"));
    auto *area = new QStackedWidget;
    // The rows are page 0 and the placeholder is page 1. showQueryRows switches by these numbers,
    // so the order of the two addWidget calls matters.
    area->addWidget(rows);
    auto *label = new QLabel(emptyText);
    label->setObjectName(QStringLiteral("placeholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    area->addWidget(label);
    column->addWidget(area, 1);
    return area;
}

// Shows the entries, or the placeholder when there are none; the keyboard starts on the
// first row, so Enter opens it at once.
void showQueryRows(QWidget *list, RecordListView *rows, QList<RecordEntry> entries)
{
    // The cast holds only for the widget that rowsOrPlaceholder returned.
    auto *area = static_cast<QStackedWidget *>(list);
    // Read before the entries are moved away, as the list's content cannot be relied on
    // afterwards.
    const bool empty = entries.isEmpty();
    rows->records().setEntries(std::move(entries));
    area->setCurrentIndex(empty ? 1 : 0);
    // A row that is still current after a refresh is left alone, so the selection and focus do not
    // jump while the user works in the list.
    if (!empty && !rows->currentIndex().isValid()) {
        rows->setCurrentIndex(rows->records().index(0));
        rows->setFocus(Qt::OtherFocusReason);
    }
}

QString oneLine(QString text)
{
    // Works on its own copy, so the stored statement keeps its line breaks: "select *\nfrom t" is
    // shown as "select * from t".
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

QCoro::Task<std::optional<QString>> promptQueryName(QWidget *parent, QString suggestion, QString title)
{
    // Becomes null if the dialog is destroyed while its outcome is awaited, for example together
    // with its parent.
    QPointer<QDialog> dialog = new QDialog(parent);
    QVBoxLayout *column = makeDialogColumn(dialog, title, 420);
    auto *name = new QLineEdit(suggestion);
    name->setObjectName(QStringLiteral("queryName"));
    // QLineEdit also cuts text it already holds, so a longer suggestion is shortened to 100
    // characters.
    name->setMaxLength(100);
    name->setPlaceholderText(l10n().queryName());
    column->addWidget(name);
    QPushButton *save = makePrimaryButton(l10n().save());
    // Shared by the button and the Enter key. A blank name leaves the dialog open, so an accepted
    // dialog has a name that is not empty after trimming.
    auto accept = [dialog, name] {
        if (!name->text().trimmed().isEmpty())
            dialog->accept();
    };
    QObject::connect(save, &QPushButton::clicked, dialog, accept);
    QObject::connect(name, &QLineEdit::returnPressed, dialog, accept);
    column->addLayout(makeFooter(dialog, nullptr, {save}));
    // With the suggestion selected, typing replaces it at once.
    name->selectAll();
    name->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    std::optional<QString> result;
    // The line edit belongs to the dialog, so its text may be read only while the dialog exists.
    // In the other case, as after a cancel, the result stays empty.
    if (dialog) {
        if (outcome == QDialog::Accepted)
            result = name->text().trimmed();
        dialog->deleteLater();
    }
    co_return result;
}

SavedQueriesDialog::SavedQueriesDialog(DatabaseSavedQueries &queries, QWidget *parent)
    : QDialog(parent)
    , _queries(queries)
    , _rows(new RecordListView)
    , _menu(new QMenu(this))
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().savedQueries(), 700,
                                                   lineIcon(LineIcon::List, palette().color(QPalette::WindowText)));
    setFixedHeight(460);
    // Must be set before the first refresh, which passes it to showQueryRows.
    _list = rowsOrPlaceholder(column, _rows, l10n().savedQueriesEmpty());
    connect(_rows, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        openQuery(_rows->records().entry(index.row()).key);
    });
    connect(_rows, &RecordListView::recordActivated, this, &SavedQueriesDialog::openQuery);
    _menu->setObjectName(QStringLiteral("queryActions"));
    _menu->addAction(plainLabel(l10n().rename()), this, [this] {
        // The id is passed by value, so a menu opened on another row while the name is being asked
        // does not redirect this rename.
        detach(_queries.rename(_menuQuery), QStringLiteral("database"), QStringLiteral("renameSavedQuery"));
    });
    _menu->addAction(plainLabel(l10n().delete_()), this, [this] {
        detach(_queries.remove(_menuQuery), QStringLiteral("database"), QStringLiteral("deleteSavedQuery"));
    });
    connect(_rows, &RecordListView::menuRequested, this, [this](const QString &key, QPoint globalPosition) {
        // popup returns at once, before an action is chosen, so the row's id is kept in a member
        // for the actions to read.
        _menuQuery = key;
        _menu->popup(globalPosition);
    });
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton *close = makeOutlinedButton(plainLabel(l10n().close()));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    column->addLayout(footer);
    connect(&queries, &DatabaseSavedQueries::changed, this, &SavedQueriesDialog::refresh);
    refresh();
}

void SavedQueriesDialog::refresh()
{
    const QColor dim = palette().color(QPalette::PlaceholderText);
    QList<RecordEntry> entries;
    for (const DatabaseSavedQuery &query : _queries.savedQueries()) {
        RecordEntry entry;
        // The key is the query's id, which comes back through clicks, activation and the menu.
        entry.key = query.id;
        entry.icon = LineIcon::Code;
        entry.iconColor = dim;
        entry.title = query.name;
        entry.subtitle = oneLine(query.sql);
        entry.monoSubtitle = true;
        entry.tags = {{l10n().savedQueryUpdatedAt(localeDateTime(query.updatedAt)), dim, false}};
        entries.append(std::move(entry));
    }
    showQueryRows(_list, _rows, std::move(entries));
}

void SavedQueriesDialog::openQuery(const QString &id)
{
    // An id that is no longer in the list does nothing, and the dialog stays open.
    for (const DatabaseSavedQuery &query : _queries.savedQueries())
        if (query.id == id) {
            accept();
            _queries.openSavedQuery(query);
            return;
        }
}

QueryHistoryDialog::QueryHistoryDialog(DatabaseSavedQueries &queries, QWidget *parent)
    : QDialog(parent)
    , _queries(queries)
    , _rows(new RecordListView)
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().queryHistory(), 680,
                                                   lineIcon(LineIcon::Activity, palette().color(QPalette::WindowText)));
    setFixedHeight(460);
    _list = rowsOrPlaceholder(column, _rows, l10n().executedQueriesPlaceholder());
    // refresh adds one row for each history entry in the same order, so a row number is also an
    // index into the history.
    connect(_rows, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { reopen(index.row()); });
    connect(_rows, &RecordListView::recordActivated, this,
            [this](const QString &key) { reopen(_rows->records().rowOf(key)); });
    auto *footer = new QHBoxLayout;
    _clear = makeOutlinedButton(plainLabel(l10n().clearHistory()));
    _clear->setObjectName(QStringLiteral("clearHistory"));
    _clear->setAutoDefault(false);
    connect(_clear, &QPushButton::clicked, this,
            [this] { _tasks.start(clearHistory(), QStringLiteral("database"), QStringLiteral("clearQueryHistory")); });
    footer->addWidget(_clear);
    footer->addStretch(1);
    QPushButton *close = makeOutlinedButton(plainLabel(l10n().close()));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    column->addLayout(footer);
    connect(&queries, &DatabaseSavedQueries::changed, this, &QueryHistoryDialog::refresh);
    refresh();
}

void QueryHistoryDialog::refresh()
{
    // The constructor calls refresh last, as the button has to exist by then. With an empty
    // history there is nothing to clear.
    _clear->setEnabled(!_queries.history().isEmpty());
    const QColor dim = palette().color(QPalette::PlaceholderText);
    QList<RecordEntry> entries;
    for (const DatabaseHistoryEntry &history : _queries.history()) {
        const DatabaseQueryHistoryRecord &record = history.record;
        RecordEntry entry;
        entry.key = record.id;
        entry.icon = record.succeeded ? LineIcon::CheckCircle : LineIcon::Warning;
        entry.iconColor = record.succeeded ? QColor(QStringLiteral("#22C55E")) : brand::kRed;
        entry.title = record.tabTitle;
        entry.subtitle = oneLine(record.sql);
        entry.monoSubtitle = true;
        entry.tags = {{localeDateTime(record.executedAt.toLocalTime())
                           + l10n().historyRecordSummary(record.rowCount, record.affectedRows, record.elapsedMs),
                       dim, false}};
        // History rows offer no menu, as this dialog connects no handler for one.
        entry.hasMenu = false;
        entries.append(std::move(entry));
    }
    showQueryRows(_list, _rows, std::move(entries));
}

void QueryHistoryDialog::reopen(int row)
{
    // Rejects a row outside the current history, such as -1, before it is used as an index.
    if (row < 0 || row >= int(_queries.history().size()))
        return;
    // The entry is copied into the coroutine. A run recorded while a question is open is put in
    // front and shifts the rows, but not the entry being reopened.
    _tasks.start(reopenEntry(_queries.history().at(row)), QStringLiteral("database"), QStringLiteral("reopenHistory"));
}

QCoro::Task<> QueryHistoryDialog::reopenEntry(DatabaseHistoryEntry entry)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool reopened = co_await guard(_queries.reopen(entry));
    // If the user keeps the unsaved text, the dialog stays open and another entry can be chosen.
    if (reopened)
        accept();
}

QCoro::Task<> QueryHistoryDialog::clearHistory()
{
    const TaskScope::Guard guard = _tasks.guard();
    // On success the changed signal has already switched the list to its placeholder before the
    // dialog closes. A declined question leaves the dialog open.
    const bool cleared = co_await guard(_queries.clearHistory());
    if (cleared)
        accept();
}
