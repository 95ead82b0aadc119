#pragma once

#include "features/database_workspace/query/database_query_execution.h"

#include <QStackedWidget>

class DatabaseResultModel;
class QTableView;
class WorkspacePlaceholder;

// The grid of one execution, or in its place the error, "Query results will appear here"
// or the summary of a statement that returns no rows.
class DatabaseQueryResultsView : public QStackedWidget {
    Q_OBJECT
public:
    explicit DatabaseQueryResultsView(QWidget *parent = nullptr);

    // Nothing: the empty state.
    void show(const DatabaseQueryExecution *execution);
    // The rows of a statement that is still running, as far as they came.
    void showRows(const DatabaseQueryResult &partial);

    QTableView *grid() const { return _grid; }
    DatabaseResultModel *model() const { return _model; }
    WorkspacePlaceholder *placeholder() const { return _placeholder; }
    bool showsGrid() const;

private:
    WorkspacePlaceholder *_placeholder;
    QTableView *_grid;
    DatabaseResultModel *_model;
};
