/*
 * A dialog that shows a table's columns from data the caller already has and fetches the rest
 * through a database session. The constructor builds the columns tab but leaves a progress page in
 * front of it. Then load starts the inspect coroutine, which adds a tab for each returned section,
 * or one for the failure, and brings the tabs forward. The page in front is also the loading
 * state, so no separate flag has to be kept in step.
 */
#include "features/database_workspace/screen/database_table_inspector.h"

#include "features/database_services/runtime/database_session.h"
#include "features/database_tools/dialogs/catalog_section_title.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/results/workspace_placeholder.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The page is returned without a parent; adding it to the tab widget gives it one.
QWidget *columnsPage(const QStringList &columns, const QStringList &types)
{
    if (columns.isEmpty()) {
        auto *empty = new WorkspacePlaceholder;
        empty->show(LineIcon::List, l10n().noColumnMetadataReturned());
        return empty;
    }
    auto *table = new QTableWidget(int(columns.size()), 2);
    table->setHorizontalHeaderLabels({l10n().column(), l10n().dataTypeColumn()});
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < columns.size(); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(columns.at(i)));
        // QList::value gives an empty string past the end, so a types list shorter than the
        // columns leaves blank cells and does not read out of range.
        table->setItem(i, 1, new QTableWidgetItem(types.value(i)));
    }
    return table;
}

} // namespace

DatabaseTableInspector::DatabaseTableInspector(DatabaseTableRef table, const QStringList &columns,
                                               const QStringList &types, QWidget *parent)
    : QDialog(parent), _table(std::move(table)), _body(new QStackedWidget(this)), _tabs(new QTabWidget(this))
{
    // The constructor parameter has been moved from by now, so the body reads the _table member.
    QVBoxLayout *column = makeClosableDialogColumn(this, _table.name, 900,
                                                   lineIcon(LineIcon::Grid, palette().color(QPalette::WindowText)));
    QStringList place;
    // Either part may be absent or empty. Database shop with schema public gives "shop • public",
    // a schema alone gives "public", and with neither no label is made.
    for (const std::optional<QString> &part : {_table.database, _table.schema}) {
        if (part && !part->isEmpty())
            place.append(*part);
    }
    if (!place.isEmpty()) {
        auto *where = new QLabel(place.join(QStringLiteral(" • ")), this);
        where->setTextFormat(Qt::PlainText);
        column->addWidget(where);
    }
    // A stacked widget shows the first page it is given, so the progress page must go in before
    // the tabs for the dialog to open on it.
    _body->addWidget(workspaceProgressPage(this));
    _body->addWidget(_tabs);
    _tabs->setDocumentMode(true);
    _tabs->addTab(columnsPage(columns, types), l10n().columnsLabel());
    column->addWidget(_body, 1);
    resize(900, 620);
}

bool DatabaseTableInspector::loading() const
{
    return _body->currentWidget() != _tabs;
}

// The session pointer is moved into the coroutine's own parameter, which keeps the session alive
// across the wait. Tabs are only added and not cleared, so this is meant for one call per dialog.
void DatabaseTableInspector::load(std::shared_ptr<DatabaseSession> session)
{
    _tasks.start(inspect(std::move(session)), QStringLiteral("database"), QStringLiteral("databaseWorkspace.inspectTable"));
}

QCoro::Task<> DatabaseTableInspector::inspect(std::shared_ptr<DatabaseSession> session)
{
    const TaskScope::Guard guard = _tasks.guard();
    QList<DatabaseInspectionSection> sections;
    QString failure;
    try {
        sections = co_await guard(session->inspectTable(_table));
    } catch (const std::exception &error) {
        // The failure is kept as text and the section list stays empty, so the loop below does
        // nothing and the failure tab follows.
        failure = failureText(error);
    }
    for (const DatabaseInspectionSection &section : sections) {
        const QString title = catalogSectionTitle(section.section);
        DatabaseQueryExecution execution{title, section.result, QString(), {}};
        if (section.error) {
            // An exception pointer can only be read by rethrowing it. Catching it inside the loop
            // confines the error to this section's tab, and the remaining sections are still
            // added.
            try {
                std::rethrow_exception(section.error);
            } catch (const std::exception &error) {
                execution.error = failureText(error);
            }
        }
        auto *view = new DatabaseQueryResultsView;
        view->show(&execution);
        _tabs->addTab(view, title);
    }
    if (!failure.isEmpty()) {
        auto *view = new DatabaseQueryResultsView;
        // There is no result to show here, so the execution carries only the error text. The
        // columns tab stays available beside it.
        const DatabaseQueryExecution failed{QString(), std::nullopt, failure, {}};
        view->show(&failed);
        _tabs->addTab(view, l10n().executionFailed());
    }
    // Switching last means loading() turns false only once the tabs are in place, after a caught
    // failure as well as after success.
    _body->setCurrentWidget(_tabs);
}
