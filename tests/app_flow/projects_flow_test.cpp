/*
 * Plays two accounts, the owner and an invited member, against one cloud process, and checks what
 * each of them sees in the projects panel. Every test gets a newly started cloud and two new
 * accounts, prepares its data through the panel or straight through the API, and then waits for
 * the change to show, because answers and socket messages arrive through the event loop. Ids pass
 * from one answer into the next request: project, invitation, membership, host, grant. The steps
 * of a test build on each other, so an invitation is accepted before a host is shared with that
 * person, and a member leaves before the project is deleted.
 */
#include "app/app_container.h"
#include "cloud/api_exception.h"
#include "cloud/api_service.h"
#include "cloud_process.h"
#include "core/task_scope.h"
#include "features/projects/project_audit_dialog.h"
#include "features/projects/member_key_pins.h"
#include "features/projects/member_list_view.h"
#include "features/projects/project_dialog.h"
#include "features/projects/projects_panel.h"
#include "inventory/account_lists.h"
#include "inventory/server_event_router.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "project_portal.h"
#include "team_app.h"
#include "recording_url_launcher.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "screenshot.h"
#include "shown_texts.h"
#include "test_loop.h"
#include "tooltip_text.h"
#include "config/theme.h"
#include "ui/install_theme.h"
#include "ui/app_toast.h"
#include "ui/record_list_view.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/vault_notifier.h"
#include "vault/sodium_crypto_service.h"
#include "cloud/web_socket_service.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/tabs_notifier.h"
#include "features/terminal/terminal_view_dependencies.h"
#include "features/terminal/terminal_widget.h"
#include "features/workspaces/workspaces_notifier.h"
#include "host_keys/known_hosts_service.h"
#include "key_input.h"
#include "sshd_server.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Upper limit, in milliseconds, for waits that depend on the cloud: an API answer, a socket
// message, a session. Waits for a purely local change, such as turning a page, leave it out and
// use the default of waitUntil.
constexpr int kProjectsPatienceMs = 20000;

using Person = TeamApp;

// Looks among the visible top-level windows only, so a widget inside the panel is not found this
// way. An empty name accepts any window of type T; the first match wins, and nullptr means that
// none is open at this moment, since nothing is waited for here.
template <typename T>
T *shown(const QString &name = {})
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto *found = qobject_cast<T *>(widget); found && (name.isEmpty() || found->objectName() == name))
            return found;
    }
    return nullptr;
}

using team_ui::labelTexts;
using team_ui::visibleChild;

bool panelShows(QWidget *root, const QString &text)
{
    return team_ui::shows(root, text);
}

// Callers compare the result with nullptr before they use it, so a dialog that did not open fails
// the test there.
QDialog *waitForDialog(const QString &title = {})
{
    return team_ui::waitForDialog({}, title);
}

// The name is the object name, not the caption, so the lookup does not depend on the language. It
// goes through all levels below root and also finds hidden buttons.
QPushButton *button(QWidget *root, const QString &name)
{
    return root->findChild<QPushButton *>(name);
}

// The rows the panel's list of projects or of members shows now.
qsizetype shownRows(QAbstractItemView *rows)
{
    // A missing or hidden list counts as 0 rows, so a wait for a number of rows cannot be met by a
    // list that is not on show. The model is counted, so rows scrolled out of sight are included.
    return rows && rows->isVisible() ? rows->model()->rowCount() : 0;
}

// Clicks the drawn button of a member's row, as the pointer would.
void pressMemberButton(ProjectsPanel *panel, const QJsonObject &member, MemberListView::Action action)
{
    // The buttons are painted by the list and are no widgets of their own, so the list is asked
    // for the rectangle and the click goes to its viewport. The row key is made from the
    // membership id: id 7 gives "member:7". A failed assertion leaves only this helper; the
    // calling test goes on with the failure recorded.
    MemberListView *rows = panel->memberRows();
    const QRect box = rows->buttonRect("member:" + QString::number(member.value("id").toInteger()), action);
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, box.center());
}

struct ProjectsFlowTest : ::testing::Test {
    void SetUp() override
    {
        // The cloud has to run before the accounts are made, as both are constructed with it.
        cloud.start();
        owner = std::make_unique<Person>(cloud, "Olga", "olga@example.com");
        member = std::make_unique<Person>(cloud, "Max", "max@example.com");
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion, when a dialog may still be open. Left
        // alone, it could be taken by the next test for the dialog it is waiting for; the same
        // goes for toasts, which the tests search by their text.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(widget))
                widget->close();
        for (QWidget *toast : AppToast::entries())
            delete toast;
    }

    // Declared before the accounts and therefore destroyed after them, so the cloud is still there
    // while they are taken down.
    CloudProcess cloud;
    std::unique_ptr<Person> owner;
    std::unique_ptr<Person> member;
};

} // namespace

// Follows one project from its creation to its deletion. Each part starts from the state the part
// before has left, so a step cannot be moved or dropped without looking at those after it.
TEST_F(ProjectsFlowTest, OwnerCreatesInvitesAndManagesAMemberWhoSeesWhatIsShared)
{
    ProjectsPanel *panel = owner->openPanel();
    ASSERT_TRUE(waitUntil([&] { return panelShows(panel, "No projects yet. Click \"Create Project\" to get started."); }));
    // Switched while the list is still empty, as the text under test disappears with the first
    // project. English comes back right after, because the checks below compare English texts.
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    EXPECT_TRUE(waitUntil([&] {
        return panelShows(panel, "Noch keine Projekte. Klicken Sie auf „Projekt erstellen“, um zu beginnen.");
    })) << "the empty list follows a language switch";
    LocalizationScope::current().setLocale(QLocale(QLocale::English));

    owner->container->features().runAddAction("project", {owner->frame.get(), owner->tasks});
    QDialog *create = waitForDialog();
    ASSERT_NE(create, nullptr);
    // Pressed with the name still empty. The dialog has to stay open, since the same field is then
    // filled in and the same button pressed again.
    button(create, "create")->click();
    EXPECT_TRUE(waitUntil([&] { return create->findChild<QLabel *>("nameError")->isVisible(); }))
        << "an empty name is refused";
    create->findChild<QLineEdit *>("projectNameField")->setText("Infra");
    button(create, "create")->click();
    ASSERT_TRUE(waitUntil([&] { return panel->projects().size() == 1; }, kProjectsPatienceMs));
    const qint64 projectId = panel->projects().first().value("id").toInteger();

    ProjectPortal(owner->api()).invite(projectId, "max@example.com");
    // The invitation is read and accepted through the member's own API, so the owner's panel takes
    // no part in it. The text awaited below counts the owner as well: one owner and one joined
    // member make "2 Members".
    const QJsonArray invitations = runTask(member->api().getList("/projects/invitations"));
    ASSERT_EQ(invitations.size(), 1);
    ASSERT_EQ(ProjectPortal(member->api()).accept(invitations.at(0).toObject().value("id").toInteger()), 200);
    EXPECT_TRUE(waitUntil([&] { return panelShows(panel, "2 Members"); }, kProjectsPatienceMs))
        << "the cloud's change reaches the open list through the socket";

    runTask(panel->selectProject(panel->projects().first()));
    EXPECT_TRUE(owner->detailOpen) << "the header's Create Project goes while the detail shows";
    ASSERT_TRUE(waitUntil([&] { return panel->members().size() == 2; }, kProjectsPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return panelShows(panel, "Active") && panelShows(panel, "Not Shared"); }));
    // A copy taken before the role changes, so it is used for ids alone from here on: "id" is the
    // membership, "user_id" the account. The role is read again from panel->members().
    const QJsonObject joined = panel->members().last();

    // The role through its dialog.
    pressMemberButton(panel, joined, MemberListView::Action::Edit);
    QDialog *edit = waitForDialog("Edit Member");
    ASSERT_NE(edit, nullptr);
    // Entry 0 is the admin role, as the wait after saving shows.
    edit->findChild<QComboBox *>("roleChoice")->setCurrentIndex(0);
    button(edit, "save")->click();
    ASSERT_TRUE(waitUntil([&] { return panel->members().last().value("role").toString() == "admin"; }, kProjectsPatienceMs));

    // The access page: the member's key is pinned on first sight; nothing is shared yet.
    runTask(panel->openMemberAccess(panel->members().last()));
    EXPECT_TRUE(waitUntil([&] { return panelShows(panel, "No access shared yet"); }));
    ASSERT_NE(panel->findChild<QLabel *>("accessTitle"), nullptr);
    EXPECT_EQ(tooltipText(panel->findChild<QLabel *>("accessTitle")), "Access for Max");
    EXPECT_EQ(panel->findChild<QLabel *>("keyChanged"), nullptr);
    panel->closeMemberAccess();

    // A key other than the pinned one waits for the owner before anything is sealed for it.
    MemberKeyPins pins(owner->container->preferenceStore());
    const qint64 userId = joined.value("user_id").toInteger();
    // The first visit to the access page has stored this pin, so there is a value to read. It is
    // kept to check at the end that accepting brings back exactly this key.
    const QString memberKey = *pins.pinned(projectId, userId);
    // The member's real key stays as it is; only the remembered one is replaced. To the panel this
    // looks just like a member whose key has changed since the last visit.
    pins.pin(projectId, userId, "SHA256:earlier");
    runTask(panel->openMemberAccess(panel->members().last()));
    // Goes through all widgets of that name and takes the first visible one, since a page left
    // earlier may still exist, hidden, under the same names. Visibility is asked relative to the
    // panel, so it does not matter whether the panel's own window is on the screen.
    const auto shownByName = [&](const QString &name) {
        for (QWidget *widget : panel->findChildren<QWidget *>(name))
            if (widget->isVisibleTo(panel))
                return widget;
        // The cast gives both returns of the lambda the same type; a bare nullptr has a type of
        // its own and would not compile here.
        return static_cast<QWidget *>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return shownByName("keyChanged") != nullptr; }));
    EXPECT_TRUE(static_cast<QLabel *>(shownByName("keyChanged"))->text().contains("(was SHA256:earlier)"));
    EXPECT_EQ(pins.pinned(projectId, userId), "SHA256:earlier") << "opening the page keeps the old pin";
    static_cast<QPushButton *>(shownByName("acceptKey"))->click();
    QDialog *acceptKey = waitForDialog();
    ASSERT_NE(acceptKey, nullptr);
    acceptKey->accept();
    EXPECT_TRUE(waitUntil([&] { return shownByName("keyChanged") == nullptr; }));
    EXPECT_EQ(pins.pinned(projectId, userId), memberKey);
    panel->closeMemberAccess();

    // What the owner shares reaches the member's own list through the socket.
    const qint64 host = runTask(owner->api().post("/hosts", QJsonObject{{"label", "web"}, {"hostname", "10.0.0.5"}}))
                            .value("id")
                            .toInteger();
    // The path takes the membership id, not the account's user id; %1 and %2 are filled in the
    // order of the arg calls.
    runTask(owner->api().post(QStringLiteral("/projects/%1/members/%2/hosts").arg(projectId).arg(joined.value("id").toInteger()),
                              QJsonObject{{"host_id", host}, {"remote_username", "trvx_max"}}));
    EXPECT_TRUE(waitUntil([&] {
        // The member has added no host of their own, so the single entry has to be the shared one.
        // It must be marked as a team host and carry its access id.
        const QList<Host> &hosts = member->container->accountListsProvider().hosts().state();
        return hosts.size() == 1 && hosts.first().isTeamHost && hosts.first().teamHostAccessId;
    }, kProjectsPatienceMs));

    // The audit log shows the grant, read by the owner.
    runTask(panel->showProjectAuditLog(panel->projects().first()));
    auto *audit = shown<ProjectAuditDialog>();
    ASSERT_NE(audit, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !audit->loading() && !audit->entries().isEmpty(); }, kProjectsPatienceMs));
    // Of the steps so far the grant came last, so finding it in the first entry also shows that
    // the log begins with the newest.
    EXPECT_EQ(audit->entries().first().value("event_type").toString(), "access_created");
    audit->close();

    // Leaving: the member's own panel; then the owner may delete the project.
    ProjectsPanel *memberPanel = member->openPanel();
    ASSERT_TRUE(waitUntil([&] { return memberPanel->projects().size() == 1; }, kProjectsPatienceMs));
    panel->closeDetail();
    // Started in the background instead of being run to its end: the action asks for confirmation,
    // and the test has to go on to answer that dialog. Deleting the project below works the same
    // way.
    member->tasks.start(memberPanel->projectAction("leave", memberPanel->projects().first()), "projects", "test.leave");
    QDialog *confirm = waitForDialog();
    ASSERT_NE(confirm, nullptr);
    confirm->accept();
    ASSERT_TRUE(waitUntil([&] { return memberPanel->projects().isEmpty(); }, kProjectsPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return member->container->accountListsProvider().hosts().state().isEmpty(); }, kProjectsPatienceMs))
        << "a member who left keeps nothing of the project";

    // Possible only now: while the project still has a member besides the owner, deleting it ends
    // in a refusal, as the next test shows.
    owner->tasks.start(panel->projectAction("delete", panel->projects().first()), "projects", "test.delete");
    confirm = waitForDialog();
    ASSERT_NE(confirm, nullptr);
    confirm->accept();
    EXPECT_TRUE(waitUntil([&] { return panel->projects().isEmpty(); }, kProjectsPatienceMs));
}

TEST_F(ProjectsFlowTest, FailedActionsShowTheCloudsWordsAndDeleteWaitsForMembers)
{
    const qint64 projectId = runTask(owner->api().post("/projects", QJsonObject{{"name", "Ops"}})).value("id").toInteger();
    // This invitation is never accepted, yet it counts: it is the "1 member(s)" in the refusal
    // expected below.
    ProjectPortal(owner->api()).invite(projectId, "someone@example.com");
    ProjectsPanel *panel = owner->openPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->projects().size() == 1; }, kProjectsPatienceMs));
    // Can be run to its end, unlike a delete that goes ahead, because the refusal comes as a toast
    // and no dialog waits for an answer.
    runTask(panel->projectAction("delete", panel->projects().first()));
    // Looks through all toasts present, so an older one still on show does not hide the one
    // expected.
    const auto toastShown = [](const QString &text) {
        return waitUntil([&] {
            for (QWidget *toast : AppToast::entries())
                if (panelShows(toast, text))
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(toastShown("Cannot delete project \"Ops\". Please remove all 1 member(s) first."));
    // Asks the cloud itself, so the project is known to be still there and not merely still listed
    // in the panel.
    EXPECT_EQ(runTask(owner->api().getList("/projects")).size(), 1);

    // A member's rename is refused by the cloud; the toast says so.
    ProjectPortal(owner->api()).invite(projectId, "max@example.com");
    const qint64 invitation = runTask(member->api().getList("/projects/invitations")).at(0).toObject().value("id").toInteger();
    ProjectPortal(member->api()).accept(invitation);
    // The record is copied and its role set to owner before it goes to the member's panel. The
    // role it carries then gives no reason to stop the rename there, and the refusal has to come
    // from the cloud.
    QJsonObject asOwner = panel->projects().first();
    asOwner.insert("my_role", "owner");
    ProjectsPanel *memberPanel = member->openPanel();
    ASSERT_TRUE(waitUntil([&] { return memberPanel->projects().size() == 1; }, kProjectsPatienceMs));
    // The card's menu follows the role: an owner edits and deletes, anybody else leaves.
    const auto menuTexts = [](ProjectsPanel *of) {
        // Opens the menu of the first row by emitting the list's own signal, at the place of the
        // drawn button in screen coordinates. If no popup appears, the empty list returned fails
        // the comparison. The popup is closed again before returning, so that the second call does
        // not read the first one's entries.
        const QString key = of->projectRows()->records().entry(0).key;
        emit of->projectRows()->menuRequested(key, of->projectRows()->viewport()->mapToGlobal(
                                                       of->projectRows()->partsOf(key).more.bottomLeft()));
        QStringList texts;
        if (!waitUntil([] { return QApplication::activePopupWidget() != nullptr; }))
            return texts;
        for (const QLabel *entry : QApplication::activePopupWidget()->findChildren<QLabel *>())
            texts.append(entry->text());
        QApplication::activePopupWidget()->close();
        processEvents();
        return texts;
    };
    EXPECT_EQ(menuTexts(panel), (QStringList{"Edit", "Delete"}));
    EXPECT_EQ(menuTexts(memberPanel), QStringList{"Leave"});
    member->tasks.start(memberPanel->projectAction("edit", asOwner), "projects", "test.rename");
    QDialog *rename = waitForDialog("Edit Project");
    ASSERT_NE(rename, nullptr);
    rename->findChild<QLineEdit *>("projectNameField")->setText("Mine");
    button(rename, "save")->click();
    EXPECT_TRUE(toastShown("Only the project owner can do this."));
}

// All data is made before the panel opens. Platform has the owner, Max who has joined and one open
// invitation, hence "3 Members" and three member rows; Data team is there as a second card.
TEST_F(ProjectsFlowTest, ListDetailAndAccessPageInBothThemes)
{
    const qint64 projectId = runTask(owner->api().post("/projects", QJsonObject{{"name", "Platform"}})).value("id").toInteger();
    runTask(owner->api().post("/projects", QJsonObject{{"name", "Data team"}}));
    ProjectPortal(owner->api()).invite(projectId, "max@example.com");
    ProjectPortal(owner->api()).invite(projectId, "pending@example.com");
    ProjectPortal(member->api()).accept(runTask(member->api().getList("/projects/invitations")).at(0).toObject().value("id").toInteger());
    const QJsonArray members = runTask(owner->api().getList(QStringLiteral("/projects/%1/members").arg(projectId)));
    // The owner stands at index 0, so index 1 is Max, who was invited first. The access page
    // opened below uses the same index, because only he has a grant to show.
    const qint64 memberId = members.at(1).toObject().value("id").toInteger();
    const qint64 host = runTask(owner->api().post("/hosts", QJsonObject{{"label", "db-primary"}, {"hostname", "10.20.0.4"}}))
                            .value("id")
                            .toInteger();
    runTask(owner->api().post(QStringLiteral("/projects/%1/members/%2/hosts").arg(projectId).arg(memberId),
                              QJsonObject{{"host_id", host}, {"remote_username", "trvx_max"}}));

    ProjectsPanel *panel = owner->openPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->projects().size() == 2; }, kProjectsPatienceMs));
    // The first theme's pages may still be there, hidden, awaiting deletion.
    const auto shownAll = [&](const char *name) {
        QList<QWidget *> widgets;
        for (QWidget *widget : panel->findChildren<QWidget *>(name)) {
            if (widget->isVisibleTo(owner->frame.get()))
                widgets.append(widget);
        }
        return widgets;
    };
    // Within this test the name hides the function template above: this one looks inside the
    // panel, not among the top-level windows.
    const auto shown = [&](const char *name) -> QWidget * {
        const QList<QWidget *> widgets = shownAll(name);
        return widgets.isEmpty() ? nullptr : widgets.first();
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        installTheme(mode == ThemeMode::Light ? buildLightTheme() : buildDarkTheme());
        const QString theme = mode == ThemeMode::Light ? "light" : "dark";
        // Each round has to begin at the list; the second one starts on the access page where the
        // first one ended.
        panel->closeDetail();
        ASSERT_TRUE(waitUntil([&] { return panelShows(panel, "3 Members"); }));
        processEvents();
        // The views the panel left go first, so only the shown cards are measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(showsWhole(owner->frame.get(), panel->projectRows()));
        saveScreenshot(owner->frame.get(), "projects-list-" + theme);

        // This has to be Platform: Data team has the owner alone, and the wait for three rows
        // would run out.
        runTask(panel->selectProject(panel->projects().first()));
        ASSERT_TRUE(waitUntil([&] { return shownRows(panel->memberRows()) == 3 && shown("membersHeader"); }, kProjectsPatienceMs));
        processEvents();
        EXPECT_TRUE(showsWhole(owner->frame.get(), shown("membersHeader")));
        saveScreenshot(owner->frame.get(), "project-detail-" + theme);

        runTask(panel->openMemberAccess(panel->members().at(1)));
        ASSERT_TRUE(waitUntil([&] { return shown("grantCards") && shown("keyFingerprint"); }, kProjectsPatienceMs));
        processEvents();
        EXPECT_TRUE(showsWhole(owner->frame.get(), shown("grantCards")));
        EXPECT_TRUE(showsWhole(owner->frame.get(), shown("keyFingerprint")));
        saveScreenshot(owner->frame.get(), "member-access-" + theme);
    }
    // Leaves the dark theme in place for what runs next, whatever order the loop goes through the
    // themes.
    installTheme(buildDarkTheme());
}

TEST_F(ProjectsFlowTest, PagesOfProjectsAndTheWebPagesOfInvitesAndConversations)
{
    // One project more than the page size of 10, the smallest number that gives a second page.
    for (int i = 1; i <= 11; ++i)
        runTask(owner->api().post("/projects", QJsonObject{{"name", QStringLiteral("Project %1").arg(i)}}));
    ProjectsPanel *panel = owner->openPanel();
    // The footer is awaited along with the projects, because the lines below use its labels
    // without checking for null.
    ASSERT_TRUE(waitUntil([&] { return panel->projects().size() == 11 && visibleChild<QLabel>(panel, "showing"); },
                          kProjectsPatienceMs));
    EXPECT_EQ(shownRows(panel->projectRows()), 10);
    EXPECT_EQ(visibleChild<QLabel>(panel, "showing")->text(), "Showing 1-10 of 11");
    EXPECT_EQ(visibleChild<QLabel>(panel, "pagePosition")->text(), "Page 1 of 2");
    EXPECT_FALSE(visibleChild<QPushButton>(panel, "previousPage")->isEnabled());

    visibleChild<QPushButton>(panel, "nextPage")->click();
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on each try and checked for null, as the footer may be rebuilt while the
        // page turns.
        const QLabel *position = visibleChild<QLabel>(panel, "pagePosition");
        return position && position->text() == "Page 2 of 2";
    }));
    // The second page begins at 10 + 1 = 11 and ends at the last project, also 11, so the range
    // names the same number twice.
    EXPECT_EQ(visibleChild<QLabel>(panel, "showing")->text(), "Showing 11-11 of 11");
    EXPECT_EQ(shownRows(panel->projectRows()), 1);
    EXPECT_FALSE(visibleChild<QPushButton>(panel, "nextPage")->isEnabled());

    // A size that holds every project: one page, no footer, kept on this device.
    auto *size = visibleChild<QComboBox>(panel, "pageSize");
    // Qt emits activated only for a choice made by the user, not when code sets the index, so the
    // signal is sent by hand. findData turns the page size 20 into the position of its entry.
    emit size->activated(size->findData(20));
    ASSERT_TRUE(waitUntil([&] { return shownRows(panel->projectRows()) == 11; }));
    EXPECT_EQ(visibleChild<QWidget>(panel, "paginationFooter"), nullptr);
    EXPECT_EQ(owner->container->settingsProvider().state().value("table_page_size"), "20");

    // Inviting happens on the web app's page; a member's conversation opens there too.
    const QJsonObject project = panel->projects().first();
    const qint64 projectId = project.value("id").toInteger();
    ProjectPortal(owner->api()).invite(projectId, "max@example.com");
    ProjectPortal(member->api()).accept(runTask(member->api().getList("/projects/invitations")).at(0).toObject().value("id").toInteger());
    runTask(panel->selectProject(project));
    ASSERT_TRUE(waitUntil([&] { return shownRows(panel->memberRows()) == 2; }, kProjectsPatienceMs));
    processEvents();
    visibleChild<QToolButton>(panel, "inviteMember")->click();
    // The launcher keeps the addresses in a list instead of opening a browser, so its size tells
    // when the click has had its effect. Only the path is compared.
    ASSERT_TRUE(waitUntil([&] { return owner->browser->opened.size() == 1; }, kProjectsPatienceMs));
    EXPECT_EQ(owner->browser->opened.last().path(), "/web/activated");
    pressMemberButton(panel, panel->members().last(), MemberListView::Action::Conversation);
    ASSERT_TRUE(waitUntil([&] { return owner->browser->opened.size() == 2; }, kProjectsPatienceMs));
    EXPECT_EQ(owner->browser->opened.last().path(), "/web/messages");
    // A missing or unreadable number is turned into 0, so greater than 0 means that a real
    // conversation id was passed.
    EXPECT_GT(QUrlQuery(owner->browser->opened.last()).queryItemValue("conversationId").toInt(), 0);

    // The open detail speaks the language chosen meanwhile.
    runEventsFor(1000); // the cloud's own refreshes of the list are over
    const LanguageSwitch german(QLocale(QLocale::German));
    processEvents();
    // The German texts have to be there and the English one gone, which shows that the open page
    // was translated in place.
    EXPECT_TRUE(panelShows(panel, "Mitglieder") && panelShows(panel, "Kontostatus"));
    EXPECT_FALSE(panelShows(panel, "Account Status"));
}

// A member opens a terminal on the host the owner shared: the cloud takes the session of
// a granted host, the command runs on the real sshd, and the owner's audit log shows it.
// Once the grant is disabled, the cloud refuses the next session.
TEST_F(ProjectsFlowTest, AMembersTerminalOnASharedHostRunsAndTheOwnerSeesItInTheAuditLog)
{
    SshdServer sshd;
    const qint64 projectId = runTask(owner->api().post("/projects", QJsonObject{{"name", "Shared"}})).value("id").toInteger();
    ProjectPortal(owner->api()).invite(projectId, "max@example.com");
    ProjectPortal(member->api()).accept(runTask(member->api().getList("/projects/invitations")).at(0).toObject().value("id").toInteger());
    const QJsonObject joined = runTask(owner->api().getList(QStringLiteral("/projects/%1/members").arg(projectId))).at(1).toObject();
    const qint64 hostId = runTask(owner->api().post("/hosts", QJsonObject{{"label", "shared box"},
                                                                          {"hostname", "127.0.0.1"},
                                                                          {"port", sshd.port()},
                                                                          {"username", SshdServer::kUser}}))
                              .value("id")
                              .toInteger();
    // The host was created without a password; it travels in the grant instead, encrypted with the
    // member's public key, so that the member's side can open it. The key and passphrase are JSON
    // nulls, since this login uses the password alone.
    SodiumCryptoService *crypto = runTask(owner->container->sodiumCryptoProvider().get());
    const EncryptedHostCredentials sealed = crypto->encryptHostCredentials(
        {{"password", sshd.password()}, {"privateKey", QJsonValue()}, {"passphrase", QJsonValue()}},
        joined.value("user_public_key").toString());
    const QJsonObject grant = runTask(owner->api().post(
        QStringLiteral("/projects/%1/members/%2/hosts").arg(projectId).arg(joined.value("id").toInteger()),
        QJsonObject{{"host_id", hostId},
                    {"remote_username", SshdServer::kUser},
                    {"managed_account", false},
                    {"shared_credential", QJsonObject{{"encrypted_blob", sealed.encryptedBlob},
                                                      {"nonce", sealed.nonce},
                                                      {"encrypted_key", sealed.encryptedHostKey}}}}));
    HostsNotifier &memberHosts = member->container->accountListsProvider().hosts();
    ASSERT_TRUE(waitUntil([&] { return memberHosts.state().size() == 1; }, kProjectsPatienceMs));

    AppContainer &app = *member->container;
    KnownHostsService &knownHosts = app.knownHostsServiceProvider();
    // The server's key is entered as known beforehand, so that connecting does not stop at the
    // question about an unknown host. Both fingerprints come from the same ed25519 key.
    knownHosts.add({"127.0.0.1", sshd.port(), "ssh-ed25519", sshd.fingerprint("host_ed25519.pub", "md5"),
                    KnownHostsService::timestampNow(), sshd.fingerprint("host_ed25519.pub", "sha256")});
    ASSERT_TRUE(runTask(app.workspacesProvider().create("Ops")));
    TabsNotifier &tabs = app.tabsProvider();
    runTask(tabs.connectHost(memberHosts.state().first(), app.workspacesProvider().state().workspaces.first().id));
    ASSERT_EQ(tabs.state().tabs.size(), 1);
    // The tab exists at once, but its session and credentials arrive later. The state is read anew
    // on each try, and the tab's own error is printed if they do not come.
    ASSERT_TRUE(waitUntil([&] { return tabs.state().tabs.first().sessionId && tabs.state().tabs.first().credentials; },
                          kProjectsPatienceMs))
        << tabs.state().tabs.first().credentialsError.value_or("no error").toStdString();
    // Declared before the view, which is given a reference to it, so it is destroyed after the
    // view.
    RecordingUrlLauncher urls;
    SshTerminalView view(tabs.state().tabs.first(),
                         {tabs, app.settingsProvider(), app.localPtyServiceProvider(), knownHosts, app.logServiceProvider(),
                          urls, app.hostTerminalLayoutProvider(), app.sftpPreferencesProvider(), app.terminalServicesProvider(),
                          app.accountListsProvider().snippets(), false},
                         SshTerminalView::Actions{});
    view.resize(900, 520);
    view.show();
    const auto screen = [&] { return view.terminal()->visibleLines().join('\n'); };
    // Typing starts only when the shell shows its prompt. The screen is trimmed first because
    // empty lines may follow the prompt.
    ASSERT_TRUE(waitUntil([&] { return screen().trimmed().endsWith(QLatin1Char('$')); }, kProjectsPatienceMs)) << screen().toStdString();
    view.terminal()->setFocus();
    // The sum keeps the echo of the typing apart from the result: the typed line shows
    // "shared-$((40+2))", so "shared-42" can appear only once the shell has worked it out.
    for (const QChar c : QStringLiteral("echo shared-$((40+2))"))
        pressKey(view.terminal(), Qt::Key_unknown, QString(c));
    pressKey(view.terminal(), Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return screen().contains("shared-42"); }, kProjectsPatienceMs)) << screen().toStdString();

    const auto commandsLogged = [&] {
        QStringList commands;
        const QJsonArray log = runTask(owner->api().getList(QStringLiteral("/projects/%1/audit-logs").arg(projectId)));
        for (const QJsonValue &entry : log) {
            // The log holds other events too, such as the grant, so only entered commands are
            // collected. They are expected as typed, with the sum not worked out, and exactly
            // once.
            if (entry.toObject().value("event_type") == "command_entered")
                commands << entry.toObject().value("metadata").toObject().value("command").toString();
        }
        return commands;
    };
    EXPECT_TRUE(waitUntil([&] { return commandsLogged() == QStringList{"echo shared-$((40+2))"}; }, kProjectsPatienceMs))
        << commandsLogged().join(", ").toStdString();

    // A disabled grant shares nothing: no new session starts on it.
    runTask(owner->api().post(QStringLiteral("/projects/host-access/%1/disable").arg(grant.value("id").toInteger()),
                              QJsonObject{}));
    EXPECT_THROW(runTask(member->api().post("/sessions", QJsonObject{{"host_id", hostId}})), ApiException);
    // The tabs belong to the member's container, which outlives this test body, while the SSH
    // server does not. They are cleared, and the pending events handled, before the server goes
    // away.
    tabs.clear();
    processEvents();
}
