#pragma once

#include "core/task_scope.h"
#include "features/projects/member_key_pins.h"
#include "features/projects/projects_dependencies.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;

// The "projects" view: the list of the account's projects, a project's members, and a
// member's access page, one at a time, over one state. Replies that arrive after the
// panel has gone change nothing.
class ProjectsPanel : public QWidget {
    Q_OBJECT
public:
    // onDetailViewChanged: true while a project's detail (or a member's page) is open.
    ProjectsPanel(ProjectsDependencies dependencies, std::function<void(bool)> onDetailViewChanged,
                  QWidget *parent = nullptr);

    QCoro::Task<> fetchProjects();
    QCoro::Task<> selectProject(QJsonObject project);
    QCoro::Task<> fetchProjectDetail(qint64 projectId);
    QCoro::Task<> refreshSelectedProjectDetail();
    QCoro::Task<> openMemberAccess(QJsonObject member);
    void closeMemberAccess();
    void closeDetail();
    void changeTablePageSize(int size);

    // Project card menu actions: "edit", "leave", "delete".
    QCoro::Task<> projectAction(QString action, QJsonObject project);
    QCoro::Task<> editMemberRole(QJsonObject member);
    QCoro::Task<> removeMember(QJsonObject member);
    QCoro::Task<> openMemberConversation(QJsonObject member);
    QCoro::Task<> openInvitePage();
    QCoro::Task<> showProjectAuditLog(QJsonObject project);

    const QList<QJsonObject> &projects() const { return _projects; }
    const QList<QJsonObject> &members() const { return _members; }
    const std::optional<QJsonObject> &selectedProject() const { return _selectedProject; }
    const std::optional<QJsonObject> &accessMember() const { return _accessMember; }
    const QList<QJsonObject> &hostGrants() const { return _hostGrants; }
    const QList<QJsonObject> &remoteDesktopGrants() const { return _remoteDesktopGrants; }
    const QList<QJsonObject> &databaseGrants() const { return _databaseGrants; }
    int tablePageSize() const;

private:
    void render();
    QWidget *buildListView();
    QWidget *buildProjectCard(const QJsonObject &project);
    QWidget *buildDetailView();
    QWidget *buildMembersTab();
    QWidget *buildMemberRow(const QJsonObject &member, bool viewerIsOwner);
    QWidget *buildMemberActions(const QJsonObject &member, bool viewerIsOwner);
    QWidget *buildAccessPage();
    QWidget *buildKeyNotice(const QJsonObject &member);
    QWidget *buildGrantCard(const QJsonObject &grant, const QString &kind);
    QWidget *footer(int total, int &storedPage);

    // PUT of the update to the member, or DELETE of the member without one; then the members again.
    QCoro::Task<> changeMember(QJsonObject member, std::optional<QJsonObject> update, QString operation);
    void captureError(const std::exception &error, const QString &operation, QVariantMap context = {});
    void showError(const std::exception &error);
    std::optional<qint64> selectedProjectId() const;
    std::optional<qint64> currentUserId() const;
    void run(QCoro::Task<> task, const QString &operation);
    // Leaves the member's access page's state; replies still on their way for it are dropped.
    void dropMemberAccess();
    // Where a member's vault key is pinned (the selected project, the member's account) and
    // the key's fingerprint.
    struct MemberKey {
        std::optional<qint64> projectId;
        std::optional<qint64> userId;
        QString fingerprint;
    };
    MemberKey memberKey(const QJsonObject &member) const;
    // Whether sealing for the member's key is allowed: pinned on first use, asked on a change.
    bool memberKeyTrusted(const QJsonObject &member) const;

    ProjectsDependencies _d;
    std::function<void(bool)> _onDetailViewChanged;
    MemberKeyPins _pins;
    QVBoxLayout *_layout;
    QWidget *_view = nullptr;

    QList<QJsonObject> _projects;
    bool _loadingProjects = false;
    std::optional<QString> _projectsError;
    std::optional<QJsonObject> _selectedProject;
    std::optional<QJsonObject> _accessMember;
    QList<QJsonObject> _members;
    int _projectsPage = 1;
    int _membersPage = 1;
    QList<QJsonObject> _hostGrants;
    QList<QJsonObject> _remoteDesktopGrants;
    QList<QJsonObject> _databaseGrants;
    bool _loadingAccess = false;
    // Leaving the access page or opening another member's drops the replies of the last one.
    quint64 _accessGeneration = 0;

    TaskScope _tasks;
};
