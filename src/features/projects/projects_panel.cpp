/*
 * Keeps the panel's state in fields and draws it on one of three pages in a stack: projects, a
 * project's members, a member's access. Actions run as coroutines that change the fields after a
 * reply and then ask for a redraw; which page shows follows from the selected project and access
 * member. Pages are built when first needed and refilled in place afterwards, so code that changes
 * the selection must call showPage last. A request's awaits go through a guard of the shared task
 * scope, and a failure checks that guard before it touches the panel.
 */
#include "features/projects/projects_panel.h"

#include "cloud/api_service.h"
#include "cloud/runtime_config_notifier.h"
#include "cloud/web_portal_service.h"
#include "core/error_sink.h"
#include "features/projects/pagination_footer.h"
#include "features/projects/project_badges.h"
#include "features/projects/project_prompts.h"
#include "features/projects/project_records.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/busy_spinner.h"
#include "ui/confirm_dialog.h"
#include "ui/context_menu.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"
#include "ui/plain_label.h"
#include "ui/record_list_view.h"
#include "ui/text_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kProjectsArea = QStringLiteral("projects");

} // namespace

// Fields are initialised in the order the header declares them, so the dependencies are in place
// before the pins and the grant kinds read them. Moving that field further down would make both
// read an object not yet built.
ProjectsPanel::ProjectsPanel(ProjectsDependencies dependencies, std::function<void(bool)> onDetailViewChanged,
                             QWidget *parent)
    : QWidget(parent), _d(std::move(dependencies)), _onDetailViewChanged(std::move(onDetailViewChanged)),
      _pins(_d.preferences), _pages(new QStackedLayout(this)), _kinds(_d.accessKinds())
{
    setObjectName(QStringLiteral("projectsPanel"));
    // A project change in the cloud can alter both the list and the open project's members, so
    // both are asked for again; with no project open the second request is skipped.
    connect(&_d.refresh, &Notifier::changed, this, [this] {
        run(fetchProjects(), QStringLiteral("projects.fetchProjects"));
        if (const auto id = selectedProjectId())
            run(fetchProjectDetail(*id), QStringLiteral("projects.fetchTeamDetail"));
    });
    connect(&_d.settings, &Notifier::changed, this, &ProjectsPanel::showPage);
    // The request starts before a page need exist: showProjects returns early without a list page,
    // and showPage fills the page from the fields once it is built.
    run(fetchProjects(), QStringLiteral("projects.fetchProjects"));
    followLocale(this, [this] { render(); });
}

void ProjectsPanel::run(QCoro::Task<> task, const QString &operation)
{
    _tasks.start(std::move(task), kProjectsArea, operation);
}

// Empty both when no project is selected and when its record has no readable id, so callers need
// one test for the two cases.
std::optional<qint64> ProjectsPanel::selectedProjectId() const
{
    return _selectedProject ? project_records::integer(*_selectedProject, QStringLiteral("id")) : std::nullopt;
}

std::optional<qint64> ProjectsPanel::currentUserId() const
{
    const auto &user = _d.auth.state().user;
    return user ? std::optional<qint64>(user->id) : std::nullopt;
}

// A missing setting is passed on as no value, which ends up as 10 rows.
int ProjectsPanel::tablePageSize() const
{
    const SettingsMap &settings = _d.settings.state();
    const auto found = settings.find(QStringLiteral("table_page_size"));
    return project_records::tablePageSize(found == settings.end() ? std::nullopt : std::optional<QString>(*found));
}

// Sizes outside the four allowed leave everything as it was. Both tables go back to page 1,
// because page 3 at 10 rows starts at record 21 but at 50 rows would start at record 101.
void ProjectsPanel::changeTablePageSize(int size)
{
    if (size != 10 && size != 20 && size != 50 && size != 100)
        return;
    _projectsPage = 1;
    _membersPage = 1;
    _d.settings.updateTablePageSizeLocal(QString::number(size));
    showPage();
}

// The caller's entries are inserted last, so a "selected_team_id" in the context replaces the one
// filled in here. With no project selected that entry stays as an invalid QVariant.
void ProjectsPanel::captureError(const std::exception &error, const QString &operation, QVariantMap context)
{
    QVariantMap full{{QStringLiteral("selected_team_id"),
                      selectedProjectId() ? QVariant(*selectedProjectId()) : QVariant()}};
    for (auto it = context.cbegin(); it != context.cend(); ++it)
        full.insert(it.key(), it.value());
    _d.errors.report(error, kProjectsArea, operation, full);
}

void ProjectsPanel::showError(const std::exception &error)
{
    AppToast::error(this, _d.settings.state(), failureText(error));
}

// Shows the list's state twice, before the request and after it. A failure keeps the projects
// loaded earlier in the field, but the error text takes their place on the page until the next
// attempt resets it.
QCoro::Task<> ProjectsPanel::fetchProjects()
{
    const TaskScope::Guard guard = _tasks.guard();
    _loadingProjects = true;
    _projectsError.reset();
    showProjects();
    try {
        const QJsonArray list = co_await guard(_d.api.getList(QStringLiteral("/projects")));
        _projects = project_records::objects(list);
        _projectsPage = 1;
    } catch (const std::exception &error) {
        // Comes before the fields are touched: once the scope is cancelled the panel may be gone,
        // so nothing of it can be used.
        if (guard.cancelled())
            co_return;
        captureError(error, QStringLiteral("projects.fetchProjects"));
        _projectsError = failureText(error);
    }
    _loadingProjects = false;
    showProjects();
}

// Takes the project by value because the coroutine outlives the call, and a reload may replace the
// list the record came from. A record without a readable id changes nothing, as its members could
// not be asked for.
QCoro::Task<> ProjectsPanel::selectProject(QJsonObject project)
{
    const auto id = project_records::integer(project, QStringLiteral("id"));
    if (!id)
        co_return;
    _onDetailViewChanged(true);
    _selectedProject = project;
    // The previous project's members and page number go before the new page is drawn, so they
    // don't appear under the new project's name while the request runs.
    _members.clear();
    _membersPage = 1;
    dropPage(_detailPage);
    showPage();
    co_await fetchProjectDetail(*id);
}

// A failure is reported without a toast and leaves the members as they were. A success goes back
// to the first page of members.
QCoro::Task<> ProjectsPanel::fetchProjectDetail(qint64 projectId)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QJsonArray list =
            co_await guard(_d.api.getList(QStringLiteral("/projects/%1/members").arg(projectId)));
        _members = project_records::objects(list);
        _membersPage = 1;
        // The access page shows no members: its cards keep their place.
        if (_accessMember)
            showAccessChanges();
        else
            showMembers();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        captureError(error, QStringLiteral("projects.fetchTeamDetail"), {{QStringLiteral("team_id"), projectId}});
    }
}

QCoro::Task<> ProjectsPanel::refreshSelectedProjectDetail()
{
    if (const auto id = selectedProjectId())
        co_await fetchProjectDetail(*id);
}

// The selection is cleared before showPage, which then picks the list page. That page was not
// dropped, so its rows and scroll position are still there.
void ProjectsPanel::closeDetail()
{
    _onDetailViewChanged(false);
    _selectedProject.reset();
    dropMemberAccess();
    _members.clear();
    dropPage(_detailPage);
    showPage();
}

// Handles three actions that end in the same reload; an unknown action or a record without an id
// ends before a request is sent. Leaving asks for confirmation first, while deleting first loads
// the members, since their number decides whether the question is asked at all.
QCoro::Task<> ProjectsPanel::projectAction(QString action, QJsonObject project)
{
    const TaskScope::Guard guard = _tasks.guard();
    const auto id = project_records::integer(project, QStringLiteral("id"));
    const QString name = project.value(QStringLiteral("name")).toString();
    const bool rename = action == QLatin1String("edit");
    const bool leave = action == QLatin1String("leave");
    if (!id || (!rename && !leave && action != QLatin1String("delete")))
        co_return;
    try {
        if (rename) {
            const std::optional<QString> renamed = co_await guard(askProjectName(this, name));
            // A cancelled dialog and an empty name both end here, without a request or a reload.
            if (!renamed || renamed->isEmpty())
                co_return;
            const QJsonObject body{{QStringLiteral("name"), *renamed}};
            co_await guard(_d.api.put(QStringLiteral("/projects/%1").arg(*id), body));
        } else {
            if (leave) {
                const bool confirmed = co_await guard(askConfirm(this, l10n().leaveProject(name)));
                if (!confirmed)
                    co_return;
            }
            const QJsonArray list = co_await guard(_d.api.getList(QStringLiteral("/projects/%1/members").arg(*id)));
            const QList<QJsonObject> members = project_records::objects(list);
            const auto own = std::find_if(members.cbegin(), members.cend(), [this](const QJsonObject &member) {
                const auto userId = project_records::integer(member, QStringLiteral("user_id"));
                // The first test matters: two empty optionals compare equal, so without it a
                // member lacking a user id would count as the caller when nobody is signed in.
                return userId && userId == currentUserId();
            });
            if (leave) {
                // Not found among the members: nothing to leave, the list is still reloaded.
                if (own != members.cend()) {
                    // The address takes the id of the membership record, which is a different
                    // field from the account's "user_id" used to find it.
                    const auto memberId = project_records::integer(*own, QStringLiteral("id"));
                    co_await guard(_d.api.del(QStringLiteral("/projects/%1/members/%2").arg(*id).arg(memberId.value_or(0))));
                }
            } else {
                // Accepted members and open invitations besides the caller.
                const auto others = static_cast<int>(members.size() - (own != members.cend() ? 1 : 0));
                // With 4 records, one of them the caller's, 3 others remain and the project is not
                // deleted. When the caller is not in the list nothing is subtracted.
                if (others > 0) {
                    AppToast::error(this, _d.settings.state(), l10n().cannotDeleteProjectWithMembers(name, others));
                    co_return;
                }
                const bool confirmed = co_await guard(askConfirm(this, l10n().deleteProjectConfirm(name)));
                if (!confirmed)
                    co_return;
                co_await guard(_d.api.del(QStringLiteral("/projects/%1").arg(*id)));
            }
        }
        // fetchProjects catches its own failures, so a reload that fails shows on the list page
        // and is not reported as a failed rename, leave or delete.
        co_await guard(fetchProjects());
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        const QString operation = rename  ? QStringLiteral("projects.renameProject")
                                  : leave ? QStringLiteral("projects.leaveProject")
                                          : QStringLiteral("projects.handleProjectAction");
        captureError(error, operation,
                     leave || rename ? QVariantMap{{QStringLiteral("team_id"), *id}}
                                     : QVariantMap{{QStringLiteral("action"), action}});
        showError(error);
    }
}

// The parameter must be one of the three page fields itself, not a copy, because the field's
// address tells which row pointers belong to the page. Setting the field to null at the end makes
// showPage build the page anew.
void ProjectsPanel::dropPage(QPointer<QWidget> &page)
{
    if (!page)
        return;
    if (&page == &_accessPage) {
        // The page is deleted later, so these pointers are cleared by hand: until then they would
        // still lead to widgets of the outgoing page.
        _cardView = nullptr;
        _accessBody = {};
    } else if (&page == &_detailPage) {
        _memberRows = nullptr;
        _memberCount = nullptr;
        _memberBody = {};
    } else if (&page == &_listPage) {
        _projectRows = nullptr;
        _projectBody = {};
    }
    _pages->removeWidget(page);
    page->hide();
    page->deleteLater();
    page = nullptr;
}

// The state stays in the fields, so dropping all three pages loses no data. One is rebuilt right
// away, the others when they are next opened.
void ProjectsPanel::render()
{
    dropPage(_accessPage);
    dropPage(_detailPage);
    dropPage(_listPage);
    showPage();
}

// An access member counts only together with a selected project. The reference is bound to the
// field itself, so the assignment below stores the new page there and the address comparisons
// work. The page is filled on each call, not just when built, which makes this the general redraw.
void ProjectsPanel::showPage()
{
    QPointer<QWidget> &page = _selectedProject && _accessMember ? _accessPage
                              : _selectedProject                ? _detailPage
                                                                : _listPage;
    if (!page) {
        if (&page == &_accessPage)
            page = buildAccessPage();
        else if (&page == &_detailPage)
            page = buildDetailView();
        else
            page = buildListView();
        _pages->addWidget(page);
    }
    _pages->setCurrentWidget(page);
    if (&page == &_accessPage)
        showAccessChanges();
    else if (&page == &_detailPage)
        showMembers();
    else
        showProjects();
}

// The body is returned as a plain set of pointers that own nothing; the widgets belong to the
// page. The area takes the column's spare height, so a footer appended later sits below it.
ProjectsPanel::PageBody ProjectsPanel::makeBody(QVBoxLayout *column, QWidget *rows)
{
    auto *area = new QWidget;
    PageBody body{new QStackedLayout(area), rows, nullptr, column, nullptr};
    body.stack->addWidget(rows);
    column->addWidget(area, 1);
    return body;
}

QWidget *ProjectsPanel::makeWaiting()
{
    auto *waiting = new QWidget;
    auto *column = new QVBoxLayout(waiting);
    column->addStretch();
    column->addWidget(new BusySpinner(28), 0, Qt::AlignCenter);
    column->addStretch();
    return waiting;
}

// Takes a new widget to show in place of the rows, or null to show the rows again. The rows stay
// in the stack meanwhile, which keeps their scroll position.
void ProjectsPanel::showRows(PageBody &body, QWidget *instead)
{
    if (body.instead) {
        body.stack->removeWidget(body.instead);
        body.instead->hide();
        body.instead->deleteLater();
        // Must be null whenever the rows are showing, since accessCards tells from this field
        // whether the cards are visible.
        body.instead = nullptr;
    }
    if (!instead) {
        body.stack->setCurrentWidget(body.rows);
        return;
    }
    body.instead = instead;
    body.stack->addWidget(instead);
    body.stack->setCurrentWidget(instead);
}

// The old footer is deleted later because a click on one of its own buttons can lead here, and
// deleting it at once would destroy the button while its signal is still being handled.
void ProjectsPanel::showFooter(PageBody &body, QWidget *footer)
{
    if (body.footer) {
        body.footer->hide();
        body.footer->deleteLater();
    }
    body.footer = footer;
    if (footer)
        body.column->addWidget(footer);
}

// The buttons keep a reference to storedPage, so it has to be a field of the panel and not a local
// variable. On page 2 of 3, "previous" stores 1 and "next" stores 3; the clamp holds the value
// there at either end.
QWidget *ProjectsPanel::footer(int total, int &storedPage)
{
    const int size = tablePageSize();
    const project_records::Page page = project_records::paginate(total, size, storedPage);
    return new TablePaginationFooter(
        {total, page.page, page.pageCount, page.start, page.shown, size},
        {[this](int chosen) { changeTablePageSize(chosen); },
         [this, &storedPage, page] {
             storedPage = std::clamp(page.page - 1, 1, page.pageCount);
             showPage();
         },
         [this, &storedPage, page] {
             storedPage = std::clamp(page.page + 1, 1, page.pageCount);
             showPage();
         }});
}

QWidget *ProjectsPanel::buildListView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("projectList"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, 12, 16, 12);
    auto *rows = new RecordListView;
    rows->setObjectName(QStringLiteral("projectRows"));
    _projectRows = rows;
    // Rows are found again by key, since a row number counts from the start of the shown page and
    // not of the whole list.
    const auto open = [this](const QString &key) {
        for (const QJsonObject &project : _projects)
            if (projectEntry(project).key == key) {
                run(selectProject(project), QStringLiteral("projects.selectProject"));
                return;
            }
    };
    // A click anywhere on a row but its menu opens the project, as Enter does.
    connect(rows, &QAbstractItemView::clicked, this, [rows, open](const QModelIndex &index) {
        // Rows that are not records have no project to open, so a click on them is ignored.
        if (rows->records().entry(index.row()).isRecord())
            open(rows->records().entry(index.row()).key);
    });
    connect(rows, &RecordListView::recordActivated, this, open);
    connect(rows, &RecordListView::menuRequested, this, &ProjectsPanel::openProjectMenu);
    _projectBody = makeBody(column, rows);
    return view;
}

// The order of the cases matters: waiting, then failure, then empty, then rows. Each one sets both
// the body and the footer, so nothing of the previous case remains.
void ProjectsPanel::showProjects()
{
    if (!_listPage)
        return;
    const AppLocalizations &t = l10n();
    // The spinner is for a list with nothing in it yet; a reload leaves the present rows in view
    // until the reply comes.
    if (_loadingProjects && _projects.isEmpty()) {
        showRows(_projectBody, makeWaiting());
        showFooter(_projectBody, nullptr);
        return;
    }
    if (_projectsError) {
        auto *failure = new QWidget;
        auto *column = new QVBoxLayout(failure);
        column->addStretch();
        column->addWidget(makeIconLabel(LineIcon::Warning, QColor(0xEF, 0x44, 0x44), 32), 0, Qt::AlignCenter);
        auto *title = new QLabel(t.couldNotLoadProjects());
        title->setStyleSheet(QStringLiteral("font-weight: 600;"));
        column->addWidget(title, 0, Qt::AlignCenter);
        auto *text = new QLabel(*_projectsError);
        // The text may hold characters that look like markup; plain format shows them as they are.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        QPushButton *retry = makeOutlinedButton(plainLabel(t.retry()));
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QPushButton::clicked, this, [this] { run(fetchProjects(), QStringLiteral("projects.fetchProjects")); });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch();
        showRows(_projectBody, failure);
        showFooter(_projectBody, nullptr);
        return;
    }
    if (_projects.isEmpty()) {
        // The hidden rows are emptied too, so old projects don't reappear when the rows are shown
        // again.
        _projectRows->records().setEntries({});
        showRows(_projectBody, makeEmptyText(t.noProjectsYetClickCreate()));
        showFooter(_projectBody, nullptr);
        return;
    }
    const project_records::Page page = project_records::paginate(static_cast<int>(_projects.size()), tablePageSize(),
                                                                 _projectsPage);
    QList<RecordEntry> entries;
    entries.reserve(page.shown);
    // A start of 20 with 3 shown takes the records at 20, 21 and 22, the last page of 23 projects
    // at 10 per page.
    for (int i = page.start; i < page.start + page.shown; ++i)
        entries.append(projectEntry(_projects.at(i)));
    _projectRows->records().setEntries(std::move(entries));
    showRows(_projectBody, nullptr);
    showFooter(_projectBody, page.footer ? footer(static_cast<int>(_projects.size()), _projectsPage) : nullptr);
}

// The key must come out the same for the same record, because clicks and menus compare against it:
// id 7 gives "project:7", and a record without an id uses its name instead.
RecordEntry ProjectsPanel::projectEntry(const QJsonObject &project) const
{
    RecordEntry entry;
    const auto id = project_records::integer(project, QStringLiteral("id"));
    entry.key = QStringLiteral("project:") + (id ? QString::number(*id) : project.value(QStringLiteral("name")).toString());
    entry.icon = LineIcon::Folder;
    entry.iconColor = QColor(0x63, 0x66, 0xF1);
    entry.title = project.value(QStringLiteral("name")).toString();
    const QString role = project_records::projectRole(project);
    entry.badges = {{project_records::roleText(role), project_records::roleColor(role)},
                    {project_records::memberCountText(project), QColor(0x9C, 0xA3, 0xAF)}};
    return entry;
}

// The list may have been reloaded since the row was drawn; a key that no longer matches opens no
// menu.
void ProjectsPanel::openProjectMenu(const QString &key, QPoint globalPosition)
{
    const auto found = std::find_if(_projects.cbegin(), _projects.cend(),
                                    [&](const QJsonObject &project) { return projectEntry(project).key == key; });
    if (found == _projects.cend())
        return;
    // A copy, because the menu's actions run later, when a reload may already have replaced the
    // list that the iterator points into.
    const QJsonObject project = *found;
    const auto action = [this, project](const QString &value) {
        return [this, value, project] { run(projectAction(value, project), QStringLiteral("projects.handleProjectAction")); };
    };
    QList<ContextMenuItem> items;
    if (project_records::isOwner(project))
        items = {{plainLabel(l10n().edit()), action(QStringLiteral("edit"))},
                 {plainLabel(l10n().delete_()), action(QStringLiteral("delete")), true}};
    else
        items = {{plainLabel(l10n().leave()), action(QStringLiteral("leave"))}};
    run(showContextMenu(this, globalPosition, items), QStringLiteral("projects.projectMenu"));
}
