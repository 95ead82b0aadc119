/*
 * Switches a stack between a grid and a placeholder for one execution. show() picks the page: a
 * result with columns goes to the model and the grid, while anything else empties the model and
 * puts a text on the placeholder. showRows() feeds the same model, which decides itself whether a
 * result adds rows or replaces what is there.
 */
#include "features/database_workspace/results/database_query_results_view.h"

#include "features/database_workspace/results/database_result_model.h"
#include "features/database_workspace/results/workspace_placeholder.h"
#include "l10n/localization_scope.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QTableView>

DatabaseQueryResultsView::DatabaseQueryResultsView(QWidget *parent)
    : QStackedWidget(parent), _placeholder(new WorkspacePlaceholder(this)), _grid(new QTableView(this)),
      _model(new DatabaseResultModel(this))
{
    _grid->setModel(_model);
    _grid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Fixed row heights: the view lays out only the rows it shows, whatever the count.
    _grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _grid->verticalHeader()->setDefaultSectionSize(30);
    _grid->verticalHeader()->hide();
    _grid->horizontalHeader()->setFixedHeight(32);
    _grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    _grid->horizontalHeader()->setDefaultSectionSize(160);
    _grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _grid->setShowGrid(false);
    _grid->setWordWrap(false);
    _grid->setTextElideMode(Qt::ElideRight);
    _grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows move between cells; Tab leaves the grid instead of walking its cells.
    _grid->setTabKeyNavigation(false);
    _grid->setAlternatingRowColors(false);
    _grid->setStyleSheet(QStringLiteral("QTableView::item{border-bottom:1px solid palette(mid);}"));
    addWidget(_placeholder);
    addWidget(_grid);
    // Comes last because it needs both pages in the stack to choose from.
    show(nullptr);
}

void DatabaseQueryResultsView::show(const DatabaseQueryExecution *execution)
{
    // The columns decide, not the rows: a query that finds nothing still shows its headers over an
    // empty grid.
    if (execution && execution->result && !execution->result->columns.isEmpty()) {
        _model->setResult(*execution->result);
        setCurrentWidget(_grid);
        return;
    }
    // The hidden grid keeps no rows of the previous result.
    _model->setResult({});
    // The order matters: a missing result is ruled out before its counts are read, and a summary
    // text wins over the count built from the result.
    if (!execution)
        _placeholder->show(LineIcon::Database, l10n().queryResultsPlaceholder());
    else if (!execution->result)
        _placeholder->showError(execution->error);
    else if (!execution->summary.isEmpty())
        _placeholder->show(LineIcon::CheckCircle, execution->summary);
    else
        _placeholder->show(LineIcon::CheckCircle,
                           l10n().queryCompletedSummary(QString::number(execution->result->affectedRows),
                                                        execution->result->elapsed.count() / 1000));
    setCurrentWidget(_placeholder);
}

void DatabaseQueryResultsView::showRows(const DatabaseQueryResult &partial)
{
    _model->setResult(partial);
    setCurrentWidget(_grid);
}

bool DatabaseQueryResultsView::showsGrid() const
{
    return currentWidget() == _grid;
}
