#include "features/projects/projects_panel.h"

#include "cloud/api_service.h"
#include "cloud/runtime_config_notifier.h"
#include "cloud/web_portal_service.h"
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
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kAccentIndigo(0x63, 0x66, 0xF1);
constexpr int kActionsWidth = 124;

QLabel *headerCell(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600;"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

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
    QLabel *count = makeCountBadge(QString::number(_members.size()));
    header->addWidget(count);
    header->addStretch();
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
    if (_members.isEmpty()) {
        column->addWidget(makeEmptyText(t.noMembers()), 1);
        return tab;
    }
    auto *tableHeader = new QWidget;
    tableHeader->setObjectName(QStringLiteral("membersHeader"));
    tableHeader->setStyleSheet(QStringLiteral("#membersHeader { background: rgba(127, 127, 127, 25); border-radius: 6px; }"));
    tableHeader->setFixedHeight(34);
    auto *headerRow = new QHBoxLayout(tableHeader);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->addWidget(headerCell(t.member()), 2);
    headerRow->addWidget(headerCell(t.email()), 3);
    headerRow->addWidget(headerCell(t.accountStatus()), 2);
    headerRow->addWidget(headerCell(t.sharingStatus()), 2);
    headerRow->addWidget(headerCell(t.role()), 2);
    QLabel *actions = headerCell(t.actions());
    actions->setFixedWidth(kActionsWidth);
    actions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(actions);
    column->addWidget(tableHeader);

    const project_records::Page page =
        project_records::paginate(static_cast<int>(_members.size()), tablePageSize(), _membersPage);
    auto *rows = new QWidget;
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    for (int i = page.start; i < page.start + page.shown; ++i)
        rowColumn->addWidget(buildMemberRow(_members.at(i), viewerIsOwner));
    rowColumn->addStretch();
    column->addWidget(makePanelScroll(rows), 1);
    if (page.footer)
        column->addWidget(footer(static_cast<int>(_members.size()), _membersPage));
    return tab;
}

QWidget *ProjectsPanel::buildMemberRow(const QJsonObject &member, bool viewerIsOwner)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("memberRow"));
    row->setMinimumHeight(44);
    row->setStyleSheet(QStringLiteral("#memberRow { border-bottom: 1px solid rgba(127, 127, 127, 50); }"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 4, 10, 4);
    const QString name = project_records::memberName(member);
    line->addWidget(makeElidedLabel(name.isEmpty() ? l10n().pendingInvite() : name, -1, 13), 2);
    QLabel *email = makeElidedLabel(project_records::memberEmail(member), -1, 12);
    email->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(email, 3);
    const QString account = project_records::accountStatus(member);
    const auto cell = [](QWidget *badge) {
        auto *box = new QWidget;
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(badge);
        layout->addStretch();
        return box;
    };
    line->addWidget(cell(makeStatusBadge(account)), 2);
    line->addWidget(cell(makeStatusBadge(project_records::sharingStatus(member, account))), 2);
    line->addWidget(cell(makeRoleBadge(project_records::memberRole(member))), 2);
    QWidget *actions = buildMemberActions(member, viewerIsOwner);
    actions->setFixedWidth(kActionsWidth);
    line->addWidget(actions);
    return row;
}

QWidget *ProjectsPanel::buildMemberActions(const QJsonObject &member, bool viewerIsOwner)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addStretch();
    const QString role = project_records::memberRole(member);
    if (role == QLatin1String("owner"))
        return box;
    if (!viewerIsOwner) {
        row->addWidget(makeIconLabel(LineIcon::Lock, palette().color(QPalette::PlaceholderText), 14));
        return box;
    }
    const QColor text = palette().color(QPalette::WindowText);
    QToolButton *edit = makeIconAction(QStringLiteral("editMember"), LineIcon::Pencil, text, l10n().edit());
    connect(edit, &QToolButton::clicked, this, [this, member] { run(editMemberRole(member), QStringLiteral("projects.editMember")); });
    QToolButton *access = makeIconAction(QStringLiteral("memberAccess"), LineIcon::Key, kAccentIndigo, l10n().addAccess());
    connect(access, &QToolButton::clicked, this,
            [this, member] { run(openMemberAccess(member), QStringLiteral("projects.openMemberHostAccess")); });
    QToolButton *chat = makeIconAction(QStringLiteral("memberConversation"), LineIcon::ExternalLink, text, l10n().messages());
    connect(chat, &QToolButton::clicked, this,
            [this, member] { run(openMemberConversation(member), QStringLiteral("projects.openMemberConversation")); });
    QToolButton *remove = makeIconAction(QStringLiteral("removeMember"), LineIcon::Trash, QColor(0xEF, 0x44, 0x44), l10n().remove());
    connect(remove, &QToolButton::clicked, this, [this, member] { run(removeMember(member), QStringLiteral("projects.removeMember")); });
    for (QToolButton *button : {edit, access, chat, remove})
        row->addWidget(button);
    return box;
}

QCoro::Task<> ProjectsPanel::editMemberRole(QJsonObject member)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> role = co_await askMemberRole(this, project_records::memberRole(member));
    if (guard.cancelled() || !role)
        co_return;
    const QJsonObject update{{QStringLiteral("role"), *role}};
    co_await changeMember(member, update, QStringLiteral("projects.updateMemberRole"));
}

QCoro::Task<> ProjectsPanel::removeMember(QJsonObject member)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, l10n().removeMemberConfirm());
    if (guard.cancelled() || !confirmed)
        co_return;
    co_await changeMember(member, std::nullopt, QStringLiteral("projects.removeMember"));
}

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
        co_await refreshSelectedProjectDetail();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        captureError(error, operation);
        showError(error);
    }
}

QCoro::Task<> ProjectsPanel::openMemberConversation(QJsonObject member)
{
    const TaskScope::Guard guard = _tasks.guard();
    const auto projectId = selectedProjectId();
    const auto memberId = project_records::integer(member, QStringLiteral("id"));
    if (!projectId || !memberId || !project_records::integer(member, QStringLiteral("user_id")))
        co_return;
    try {
        const QJsonObject reply =
            co_await _d.api.post(QStringLiteral("/messages/projects/%1/members/%2").arg(*projectId).arg(*memberId));
        if (guard.cancelled())
            co_return;
        const auto conversation =
            project_records::integer(reply.value(QStringLiteral("conversation")).toObject(), QStringLiteral("id"));
        if (!conversation)
            co_return;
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

QCoro::Task<> ProjectsPanel::openInvitePage()
{
    co_await _d.webPortal.open(QStringLiteral("activated"), _d.runtimeConfig.state().expertsUrl);
}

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
