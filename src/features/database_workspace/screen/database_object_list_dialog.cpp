/*
 * Fills a stacked body that starts on a progress page and ends on one outcome page. load() hands
 * the coroutine list() to the task scope; list() awaits the session's objects and then switches to
 * an error view, a placeholder or the filled tabs. An error of the whole listing replaces the
 * body, while an error of one section stays in that section's tab.
 */
#include "features/database_workspace/screen/database_object_list_dialog.h"

#include "features/database_services/runtime/database_session.h"
#include "features/database_tools/dialogs/catalog_section_title.h"
#include "features/database_workspace/results/database_query_results_view.h"
#include "features/database_workspace/results/workspace_placeholder.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/line_icons.h"

#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Needs a non-null pointer, which the caller checks first: rethrowing is the way to reach the
// message an exception_ptr holds.
QString objectFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return failureText(error);
    }
}

} // namespace

DatabaseObjectListDialog::DatabaseObjectListDialog(QWidget *parent)
    : QDialog(parent), _body(new QStackedWidget(this)), _tabs(new QTabWidget(this))
{
    QVBoxLayout *column = makeClosableDialogColumn(this, l10n().databaseObjects(), 860,
                                                   lineIcon(LineIcon::Database, palette().color(QPalette::Highlight)));
    // Must be the first page added: a stack shows its first page by itself, and loading() takes
    // index 0 for the progress page.
    _body->addWidget(workspaceProgressPage(this));
    _body->addWidget(_tabs);
    _tabs->setDocumentMode(true);
    column->addWidget(_body, 1);
    resize(860, 560);
}

bool DatabaseObjectListDialog::loading() const
{
    return _body->currentWidget() == _body->widget(0);
}

void DatabaseObjectListDialog::load(std::shared_ptr<DatabaseSession> session)
{
    _tasks.start(list(std::move(session)), QStringLiteral("database"), QStringLiteral("databaseWorkspace.objects"));
}

QCoro::Task<> DatabaseObjectListDialog::list(std::shared_ptr<DatabaseSession> session)
{
    const TaskScope::Guard guard = _tasks.guard();
    QList<DatabaseInspectionSection> sections;
    std::optional<QString> failure;
    try {
        sections = co_await guard(session->objects());
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (failure) {
        auto *view = new DatabaseQueryResultsView(this);
        // No title and no result, just the error, so the results view shows the failure like that
        // of a query.
        const DatabaseQueryExecution failed{QString(), std::nullopt, *failure, {}};
        view->show(&failed);
        _body->addWidget(view);
        _body->setCurrentWidget(view);
        co_return;
    }
    if (sections.isEmpty()) {
        auto *empty = new WorkspacePlaceholder(this);
        empty->show(LineIcon::Database, l10n().databaseObjectsUnavailableEngine());
        _body->addWidget(empty);
        _body->setCurrentWidget(empty);
        co_return;
    }
    for (const DatabaseInspectionSection &section : sections) {
        const QString title = catalogSectionTitle(section.section);
        DatabaseQueryExecution execution{title, section.result, QString(), {}};
        // A section can fail alone; the other sections still get their tabs.
        if (section.error)
            execution.error = objectFailureText(section.error);
        auto *view = new DatabaseQueryResultsView;
        view->show(&execution);
        _tabs->addTab(view, title);
    }
    _tabs->setCurrentIndex(0);
    _body->setCurrentWidget(_tabs);
}
