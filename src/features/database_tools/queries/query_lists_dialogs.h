#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabaseSavedQueries;
class QVBoxLayout;

// Asks for a saved query's name (at most 100 characters): the trimmed name, or nothing
// when cancelled. Save and Enter do nothing while the name is blank.
QCoro::Task<std::optional<QString>> promptQueryName(QWidget *parent, QString suggestion, QString title);

// The saved queries: a click opens one (and closes the list), the row's menu renames or
// deletes it; the list redraws after each change.
class SavedQueriesDialog : public QDialog {
    Q_OBJECT
public:
    SavedQueriesDialog(DatabaseSavedQueries &queries, QWidget *parent = nullptr);

private:
    void refresh();

    DatabaseSavedQueries &_queries;
    QVBoxLayout *_rows;
};

// The query history, newest first: a click reopens the statement in its tab (asking first
// when that tab holds unsaved text); Clear History asks, then empties it.
class QueryHistoryDialog : public QDialog {
    Q_OBJECT
public:
    QueryHistoryDialog(DatabaseSavedQueries &queries, QWidget *parent = nullptr);

private:
    void refresh();

    DatabaseSavedQueries &_queries;
    QVBoxLayout *_rows;
    QPushButton *_clear;
};
