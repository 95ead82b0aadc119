/*
 * Builds the detail page of the selected project with its member table, and carries out what is
 * pressed in that table. The build methods create the widgets and keep pointers to them, and
 * showMembers later fills those from _members, one table page at a time. A press travels back as a
 * row key, which memberAction matches to a member before it starts the fitting coroutine. Role
 * changes and removals both go through changeMember, which sends the request and then refreshes
 * the project, so the table is redrawn from fetched data and not patched here.
 */
#include "features/projects/projects_panel.h"

#include "cloud/api_service.h"
#include "cloud/runtime_config_notifier.h"
#include "cloud/web_portal_service.h"
#include "features/projects/member_list_view.h"
#include "features/projects/project_audit_dialog.h"
#include "features/projects/project_badges.h"
#include "features/projects/project_prompts.h"
#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"
#include "ui/confirm_dialog.h"
#include "ui/line_icons.h"
#include "ui/panel_items.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The same colour as #6366F1 in the invite button's style sheet. Its background there, rgba(99,
// 102, 241, 38), is this colour again (0x63 is 99, 0x66 is 102, 0xF1 is 241) at 38 of 255, about
// 15 percent.
const QColor kAccentIndigo(0x63, 0x66, 0xF1);

} // namespace

// Needs _selectedProject to be set and works on a copy of it, so title, role badge and audit
// button show the project as it was when the page was built.
QWidget *ProjectsPanel::buildDetailView()
{
    const QJsonObject project = *_selectedProject;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("projectDetail"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, 8, 16, 12);
    auto *header = new QHBoxLayout;
    QToolButton *back = makeIconAction(QStringLiteral("back"), LineIcon::ArrowLeft, palette().color(QPalette::WindowText), {});
    connect(back, &QToolButton::clicked, this, &ProjectsPanel::closeDetail);
    header->addWidget(back);
    QLabel *name = makeElidedLabel(project.value(QStringLiteral("name")).toString(), -1, 16, true);
    name->setObjectName(QStringLiteral("detailTitle"));
    header->addWidget(name, 1);
    if (project_records::canViewAudit(project)) {
        QToolButton *audit = makeIconAction(QStringLiteral("projectAudit"), LineIcon::Activity, kAccentIndigo,
                                        l10n().projectAudit());
        // The lambda holds its own copy of the project, so the log opened is that of the page's
        // project even if the selection has moved on.
        connect(audit, &QToolButton::clicked, this, [this, project] {
            run(showProjectAuditLog(project), QStringLiteral("projects.loadAuditLogs"));
        });
        header->addWidget(audit);
    }
    header->addWidget(makeRoleBadge(project_records::projectRole(project)));
    column->addLayout(header);
    column->addWidget(buildMembersTab(), 1);
    return view;
}

// Lays out the tab without any rows. It sets _memberCount, _memberRows and _memberBody, which
// showMembers uses without a null test, so it must have run first.
QWidget *ProjectsPanel::buildMembersTab()
{
    const AppLocalizations &t = l10n();
    const bool viewerIsOwner = project_records::isOwner(*_selectedProject);
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 8, 0, 0);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(t.members());
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    header->addWidget(title);
    _memberCount = makeCountBadge(QString::number(_members.size()));
    header->addWidget(_memberCount);
    header->addStretch();
    // Only an owner gets the invite button; for others it is not created at all, rather than
    // disabled.
    if (viewerIsOwner) {
        auto *invite = new QToolButton;
        invite->setObjectName(QStringLiteral("inviteMember"));
        invite->setText(t.inviteMember());
        invite->setIcon(lineIcon(LineIcon::Plus, kAccentIndigo, 12));
        invite->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        invite->setStyleSheet(QStringLiteral("QToolButton { color: #6366F1; background: rgba(99, 102, 241, 38);"
                                             " border-radius: 4px; padding: 3px 8px; font-size: 12px; }"));
        connect(invite, &QToolButton::clicked, this, [this] { run(openInvitePage(), QStringLiteral("projects.invite")); });
        header->addWidget(invite);
    }
    column->addLayout(header);

    auto *table = new QWidget;
    auto *tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    auto *rows = new MemberListView;
    _memberRows = rows;
    auto *tableHeader = new MemberTableHeader(rows);
    // The order is that of the row content from memberEntry: title, subtitle, the three badges,
    // then the action. A badge moved there has to move here too.
    tableHeader->setTexts({t.member(), t.email(), t.accountStatus(), t.sharingStatus(), t.role(), t.actions()});
    tableColumn->addWidget(tableHeader);
    tableColumn->addWidget(rows, 1);
    // The enum travels as a plain int because that is what memberAction takes; it casts the value
    // back before its switch.
    connect(rows, &MemberListView::actionPressed, this,
            [this](const QString &key, MemberListView::Action action) { memberAction(key, int(action)); });
    _memberBody = makeBody(column, table);
    return tab;
}

// Redraws count, rows and footer from _members. Without a detail page there are no widgets to
// fill, so it returns at once, and callers need not check.
void ProjectsPanel::showMembers()
{
    if (!_detailPage || !_selectedProject)
        return;
    _memberCount->setText(QString::number(_members.size()));
    if (_members.isEmpty()) {
        // The old rows are cleared even though the empty text takes their place, so the view does
        // not keep records of members who are gone.
        _memberRows->records().setEntries({});
        showRows(_memberBody, makeEmptyText(l10n().noMembers()));
        showFooter(_memberBody, nullptr);
        return;
    }
    const bool viewerIsOwner = project_records::isOwner(*_selectedProject);
    const project_records::Page page =
        project_records::paginate(static_cast<int>(_members.size()), tablePageSize(), _membersPage);
    QList<RecordEntry> entries;
    entries.reserve(page.shown);
    // Only the members of the current table page become entries: a start of 20 with 3 shown takes
    // the indexes 20, 21 and 22. The bounds rely on paginate staying within the member count, as
    // at() needs a valid index.
    for (int i = page.start; i < page.start + page.shown; ++i)
        entries.append(memberEntry(_members.at(i), viewerIsOwner));
    _memberRows->records().setEntries(std::move(entries));
    showRows(_memberBody, nullptr);
    showFooter(_memberBody, page.footer ? footer(static_cast<int>(_members.size()), _membersPage) : nullptr);
}

// Turns a member into a table row. memberAction calls it again to compare keys, so the key must
// depend on the member alone and come out the same each time.
RecordEntry ProjectsPanel::memberEntry(const QJsonObject &member, bool viewerIsOwner) const
{
    RecordEntry entry;
    const auto id = project_records::integer(member, QStringLiteral("id"));
    // A member with id 7 gets "member:7"; one without an id is told apart by the email address.
    entry.key = QStringLiteral("member:") + (id ? QString::number(*id) : project_records::memberEmail(member));
    const QString name = project_records::memberName(member);
    entry.title = name.isEmpty() ? l10n().pendingInvite() : name;
    entry.subtitle = project_records::memberEmail(member);
    const QString account = project_records::accountStatus(member);
    // The sharing status is worked out from the account status too, so the account has to be read
    // first.
    const QString sharing = project_records::sharingStatus(member, account);
    const QString role = project_records::memberRole(member);
    entry.badges = {{project_records::statusText(account), project_records::statusColor(account)},
                    {project_records::statusText(sharing), project_records::statusColor(sharing)},
                    {project_records::roleText(role), project_records::roleColor(role)}};
    // The owner's row has no actions; a viewer who is not the owner sees a lock instead.
    const bool changeable = role != QLatin1String("owner");
    entry.hasMenu = changeable && viewerIsOwner;
    if (changeable && !viewerIsOwner)
        entry.action = RecordAction{LineIcon::Lock, palette().color(QPalette::PlaceholderText), {}, false};
    return entry;
}

// Finds the member by building the row keys again, not by row number, since a number would point
// elsewhere once the list or the table page has changed. A key that matches nobody is ignored.
void ProjectsPanel::memberAction(const QString &key, int action)
{
    const bool viewerIsOwner = _selectedProject && project_records::isOwner(*_selectedProject);
    const auto found = std::find_if(_members.cbegin(), _members.cend(), [&](const QJsonObject &member) {
        return memberEntry(member, viewerIsOwner).key == key;
    });
    if (found == _members.cend())
        return;
    // A copy, because the started action may lead to a refresh that replaces _members.
    const QJsonObject member = *found;
    switch (MemberListView::Action(action)) {
    case MemberListView::Action::Edit:
        run(editMemberRole(member), QStringLiteral("projects.editMember"));
        break;
    case MemberListView::Action::Access:
        run(openMemberAccess(member), QStringLiteral("projects.openMemberHostAccess"));
        break;
    case MemberListView::Action::Conversation:
        run(openMemberConversation(member), QStringLiteral("projects.openMemberConversation"));
        break;
    case MemberListView::Action::Remove:
        run(removeMember(member), QStringLiteral("projects.removeMember"));
        break;
    }
}

// Asks for the new role first. Without an answer nothing is sent; with one, the request body holds
// the role and no other field of the member.
QCoro::Task<> ProjectsPanel::editMemberRole(QJsonObject member)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> role = co_await guard(askMemberRole(this, project_records::memberRole(member)));
    if (!role)
        co_return;
    const QJsonObject update{{QStringLiteral("role"), *role}};
    co_await changeMember(member, update, QStringLiteral("projects.updateMemberRole"));
}

QCoro::Task<> ProjectsPanel::removeMember(QJsonObject member)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().removeMemberConfirm()));
    if (!confirmed)
        co_return;
    // The missing update is what tells changeMember to delete the member instead of changing it.
    co_await changeMember(member, std::nullopt, QStringLiteral("projects.removeMember"));
}

// One path for both kinds of change: with an update it sends a PUT, without one a DELETE, to the
// same address. For project 3 and member 8 that is "/projects/3/members/8". The operation name
// serves only to label a captured error.
QCoro::Task<> ProjectsPanel::changeMember(QJsonObject member, std::optional<QJsonObject> update, QString operation)
{
    const TaskScope::Guard guard = _tasks.guard();
    const auto projectId = selectedProjectId();
    if (!projectId)
        co_return;
    const QString path = QStringLiteral("/projects/%1/members/%2")
                             .arg(*projectId)
                             .arg(project_records::integer(member, QStringLiteral("id")).value_or(0));
    try {
        if (update)
            co_await _d.api.put(path, *update);
        else
            co_await guard(_d.api.del(path));
        // Inside the try on purpose: if the refresh fails, the user is told as well, under the
        // same operation name, although the change itself has gone through.
        co_await refreshSelectedProjectDetail();
    } catch (const std::exception &error) {
        // With the scope cancelled there is no one left to tell, so the method ends before it uses
        // the panel's error handling.
        if (guard.cancelled())
            co_return;
        captureError(error, operation);
        showError(error);
    }
}

// Asks the server for the conversation with this member and opens it in the web portal. A member
// without a user_id has no account to write to, so nothing is requested.
QCoro::Task<> ProjectsPanel::openMemberConversation(QJsonObject member)
{
    const TaskScope::Guard guard = _tasks.guard();
    const auto projectId = selectedProjectId();
    const auto memberId = project_records::integer(member, QStringLiteral("id"));
    if (!projectId || !memberId || !project_records::integer(member, QStringLiteral("user_id")))
        co_return;
    try {
        const QJsonObject reply =
            co_await guard(_d.api.post(QStringLiteral("/messages/projects/%1/members/%2").arg(*projectId).arg(*memberId)));
        // A reply without a conversation object gives an empty object here, hence no id, and the
        // method ends without a message.
        const auto conversation =
            project_records::integer(reply.value(QStringLiteral("conversation")).toObject(), QStringLiteral("id"));
        if (!conversation)
            co_return;
        // The id is passed twice: as a parameter for the portal, and in the fallback address,
        // which for conversation 42 ends in "?conversation=42". The messages address must
        // therefore have no query of its own.
        const QJsonObject params{{QStringLiteral("conversationId"), *conversation}};
        const QString fallback =
            _d.runtimeConfig.state().messagesUrl + QStringLiteral("?conversation=") + QString::number(*conversation);
        co_await _d.webPortal.open(QStringLiteral("messages"), fallback, params);
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        captureError(error, QStringLiteral("projects.openMemberConversation"));
        showError(error);
    }
}

// Inviting happens in the web portal; this only opens it. There is no catch, so a failure reaches
// the caller of the task.
QCoro::Task<> ProjectsPanel::openInvitePage()
{
    co_await _d.webPortal.open(QStringLiteral("activated"), _d.runtimeConfig.state().expertsUrl);
}

// Ends as soon as the dialog is open, because open() does not wait for it to close. From then on
// the dialog looks after itself: it is deleted on close, or with the panel as its parent.
QCoro::Task<> ProjectsPanel::showProjectAuditLog(QJsonObject project)
{
    const auto id = project_records::integer(project, QStringLiteral("id"));
    if (!id)
        co_return;
    auto *dialog = new ProjectAuditDialog(*id, project.value(QStringLiteral("name")).toString(),
                                          {_d.api, _d.settings, _d.errors}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
