#pragma once

#include "core/task_scope.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabaseSavedQueries;
struct DatabaseHistoryEntry;
class QMenu;
class RecordListView;

// Asks for a saved query's name (at most 100 characters): the trimmed name, or nothing
// when cancelled. Save and Enter do nothing while the name is blank.
QCoro::Task<std::optional<QString>> promptQueryName(QWidget *parent, QString suggestion, QString title);

// The saved queries, one row each: a click or Enter opens one (and closes the list), the
// row's menu renames or deletes it. A change redraws the rows that changed; the list keeps
// its place and its current row.
class SavedQueriesDialog : public QDialog {
    Q_OBJECT
public:
    SavedQueriesDialog(DatabaseSavedQueries &queries, QWidget *parent = nullptr);

    RecordListView *rows() const { return _rows; }
    // The row menu's entries (rename, delete), for the query of the row it was asked from.
    QMenu *rowMenu() const { return _menu; }

private:
    void refresh();
    void openQuery(const QString &id);

    DatabaseSavedQueries &_queries;
    QWidget *_list;
    RecordListView *_rows;
    QMenu *_menu;
    QString _menuQuery;
};

// The query history, newest first, one row each: a click or Enter reopens the statement in
// its tab (asking first when that tab holds unsaved text); Clear History asks, then empties
// it. A new execution inserts its row; the others stay as they are.
class QueryHistoryDialog : public QDialog {
    Q_OBJECT
public:
    QueryHistoryDialog(DatabaseSavedQueries &queries, QWidget *parent = nullptr);

    RecordListView *rows() const { return _rows; }

private:
    void refresh();
    void reopen(int row);
    QCoro::Task<> reopenEntry(DatabaseHistoryEntry entry);
    QCoro::Task<> clearHistory();

    DatabaseSavedQueries &_queries;
    QWidget *_list;
    RecordListView *_rows;
    QPushButton *_clear;
    TaskScope _tasks;
};
