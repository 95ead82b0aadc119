#pragma once

#include "core/task_scope.h"
#include "extension/feature_access.h"
#include "features/projects/access_card_view.h"
#include "features/projects/member_key_pins.h"
#include "features/projects/member_list_view.h"
#include "features/projects/projects_dependencies.h"
#include "ui/record_list_view.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// The "projects" view: the list of the account's projects, a project's members, and a
// member's access page, one at a time, over one state. Each page is made when it is opened
// (and again after a language switch); a change to what it shows changes its rows in place,
// so the scroll position and the current row stay, and the list is still there, as it was,
// after a project's detail closes. Replies that arrive after the panel has gone change
// nothing. The access page lends itself to the registered grant kinds.
class ProjectsPanel : public QWidget, public MemberAccessPage {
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
    int tablePageSize() const;
    // The card list of the open access page; null while it loads or shows the empty state.
    AccessCardView *accessCards() const { return _accessBody.instead ? nullptr : _cardView.data(); }
    // The project list's rows and the open project's member rows (null before it is opened).
    RecordListView *projectRows() const { return _projectRows; }
    MemberListView *memberRows() const { return _memberRows; }

    // The member access page as the grant kinds see it.
    QWidget *dialogParent() override { return this; }
    QJsonObject project() const override { return _selectedProject.value_or(QJsonObject()); }
    QJsonObject member() const override { return _accessMember.value_or(QJsonObject()); }
    bool dark() const override;
    std::function<bool()> openCheck() const override;
    QList<QJsonObject> grants(const QString &list) const override { return _grants.value(list); }
    void replaceGrant(const QString &list, const QJsonObject &grant) override;
    std::optional<Busy> busy(const QString &list) const override;
    void setBusy(const QString &list, std::optional<Busy> busy) override;
    QSet<qint64> &locallyFailed(const QString &list) override { return _locallyFailed[list]; }
    void refreshCards() override { showAccessChanges(); }
    QCoro::Task<> reload() override;
    TaskScope &tasks() override { return _tasks; }
    void toastError(const QString &text) override;
    void toastSuccess(const QString &text) override;
    void captureError(const std::exception &error, const QString &operation, QVariantMap context = {}) override;

private:
    // A page's body: its rows, or a widget in their place (loading, a failure, the empty
    // text), and the page footer below.
    struct PageBody {
        QStackedLayout *stack = nullptr;
        QWidget *rows = nullptr;
        QWidget *instead = nullptr;
        QVBoxLayout *column = nullptr;
        QWidget *footer = nullptr;
    };
    // A body of the rows, added to the column (which also takes its footer).
    static PageBody makeBody(QVBoxLayout *column, QWidget *rows);
    static QWidget *makeWaiting();
    static void showRows(PageBody &body, QWidget *instead);
    static void showFooter(PageBody &body, QWidget *footer);
    // Takes the page out of the panel (deleted once the event that asked has ended).
    void dropPage(QPointer<QWidget> &page);

    // Makes every page again (a language switch); the one open is shown.
    void render();
    // Shows the page of the current state, making it when it is not there.
    void showPage();
    void showProjects();
    void showMembers();
    QWidget *buildListView();
    RecordEntry projectEntry(const QJsonObject &project) const;
    void openProjectMenu(const QString &key, QPoint globalPosition);
    QWidget *buildDetailView();
    QWidget *buildMembersTab();
    RecordEntry memberEntry(const QJsonObject &member, bool viewerIsOwner) const;
    void memberAction(const QString &key, int action);
    QWidget *buildAccessPage();
    QWidget *buildKeyNotice(const QJsonObject &member);
    QList<AccessCard> accessCardList();
    // Draws the access page's cards again in place, or the whole page when its form changed
    // (loading, empty, cards).
    void showAccessChanges();
    // GETs every kind's list of the member, side by side; fails as a whole.
    QCoro::Task<QHash<QString, QList<QJsonObject>>> fetchGrants(qint64 projectId, qint64 memberId);
    QWidget *footer(int total, int &storedPage);

    // PUT of the update to the member, or DELETE of the member without one; then the members again.
    QCoro::Task<> changeMember(QJsonObject member, std::optional<QJsonObject> update, QString operation);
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
    QStackedLayout *_pages;
    QPointer<QWidget> _listPage;
    QPointer<QWidget> _detailPage;
    QPointer<QWidget> _accessPage;
    PageBody _projectBody;
    PageBody _memberBody;
    PageBody _accessBody;
    QPointer<RecordListView> _projectRows;
    QPointer<MemberListView> _memberRows;
    QPointer<QLabel> _memberCount;

    QList<QJsonObject> _projects;
    bool _loadingProjects = false;
    std::optional<QString> _projectsError;
    std::optional<QJsonObject> _selectedProject;
    std::optional<QJsonObject> _accessMember;
    QList<QJsonObject> _members;
    int _projectsPage = 1;
    int _membersPage = 1;
    QList<FeatureAccessKind> _kinds;
    QHash<QString, QList<QJsonObject>> _grants;
    QHash<QString, Busy> _busy;
    QHash<QString, QSet<qint64>> _locallyFailed;
    bool _loadingAccess = false;
    QPointer<AccessCardView> _cardView;
    // Leaving the access page or opening another member's drops the replies of the last one.
    quint64 _accessGeneration = 0;

    TaskScope _tasks;
};
