/*
 * Drives a ProjectsPanel inside a shown window against an HTTP responder and checks that its
 * lists, cards and menu follow the served data without being rebuilt. The fixture answers requests
 * from JSON arrays, so a test changes an array, runs the panel's fetch or reload task, and
 * compares views, rows or painted areas with what it noted before. Two access kinds made by the
 * fixture record what is pressed or added instead of doing it. Change recorders are attached after
 * the first load has settled, so that they see just the update under test.
 */
#include "app/app_container.h"
#include "cloud/sentry_reporter.h"
#include "features/projects/access_card_view.h"
#include "features/projects/member_list_view.h"
#include "features/projects/projects_panel.h"
#include "http_responder.h"
#include "inventory/account_lists.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "test_loop.h"
#include "ui/record_list_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

// The fixture answers member requests under /projects/4/members, so this id and the handler's
// paths have to change together.
const QJsonObject kProject{{"id", 4}, {"name", "Ops"}, {"my_role", "owner"}};
// The id 9, not the user_id 21, appears in the grant list paths, as in /members/9/hosts.
const QJsonObject kMember{{"id", 9},           {"user_id", 21},           {"user_name", "Ana"},
                          {"user_email", "ana@example.com"}, {"user_status", "active"}, {"user_vault_setup", true},
                          {"user_public_key", "member-key"}};

// The page with two kinds registered by a test: each list's grants come from `lists`,
// cards from the grant's "status", pressed buttons are recorded.
struct MemberAccessPageTest : ::testing::Test {
    MemberAccessPageTest()
    {
        // Reads lists, members and projects at the time of each request, so a test can change them
        // after the panel is open and see the change on the next fetch.
        cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QString target = QString::fromLatin1(request.target);
            // Paths are matched by their ending, so a target with a query string would match none
            // of these and get the empty array at the bottom.
            for (auto it = lists.cbegin(); it != lists.cend(); ++it)
                if (target.endsWith(QStringLiteral("/members/9/") + it.key()))
                    return {200, QJsonDocument(it.value()).toJson()};
            if (target.endsWith("/projects/4/members"))
                return {200, QJsonDocument(members).toJson()};
            if (target.endsWith("/projects"))
                return {200, QJsonDocument(projects).toJson()};
            return {200, "[]"};
        };
        container = std::make_unique<AppContainer>(AppDependencies{cloud.baseUrl(), std::make_unique<MemoryPreferenceStore>(),
                                                                   std::make_unique<MemorySecureStore>(),
                                                                   PasswordHashLimits::minimum()});
        frame.resize(1100, 800);
        frame.show();
    }

    // Makes an access kind whose callbacks report back to the fixture: adding appends to `added`,
    // and a card button appends list:id:action to `pressed`, such as databases:7:revoke. They
    // capture the fixture's pointer, so they must not be called once it has gone.
    FeatureAccessKind kind(const QString &list, int order, const QString &addValue)
    {
        FeatureAccessKind kind;
        kind.list = list;
        kind.order = order;
        kind.adds = {{addValue, LineIcon::Server, [addValue] { return addValue; }, [] { return QString(); }, order,
                      [this, addValue](MemberAccessPage &) { added.append(addValue); }}};
        kind.card = [list](MemberAccessPage &page, const QJsonObject &grant) {
            AccessCard card;
            const qint64 id = grant.value("id").toInteger();
            // Both lists hold a grant with id 7, so the list's name is part of the key: hosts:7
            // and databases:7 have to stay two cards.
            card.key = list + ':' + QString::number(id);
            card.title = grant.value("title").toString();
            card.status = grant.value("status").toString();
            // The busy marker is asked for by list and then compared by id. Just the matching
            // grant gets the busy word, and with it both of its buttons are disabled below.
            const auto busy = page.busy(list);
            if (busy && busy->id == id)
                card.busyWord = busy->action;
            card.tiles = {{"Remote account", "ops"}};
            card.buttons = {{"verify", LineIcon::Check, "Verify", !card.busyWord}, {"revoke", LineIcon::Trash, "Revoke", !card.busyWord, true}};
            return card;
        };
        kind.act = [this, list](MemberAccessPage &page, const QJsonObject &grant, const QString &action) {
            pressed.append(list + ':' + QString::number(grant.value("id").toInteger()) + ':' + action);
            lastPage = &page;
        };
        return kind;
    }

    ProjectsPanel *openPanel()
    {
        // Databases (order 20) stand before hosts (order 0) here; the sort in the callback below
        // puts hosts first, which is the order the card test expects.
        const QList<FeatureAccessKind> kinds{kind("databases", 20, "database"), kind("hosts", 0, "ssh")};
        auto *panel = new ProjectsPanel(
            {container->apiServiceProvider(), container->authProvider(), container->settingsProvider(),
             container->webPortalServiceProvider(), container->runtimeConfigProvider(), container->reporter(),
             container->preferenceStore(), container->accountListsProvider().projectsRefresh(),
             [kinds] {
                 // The captured list is const inside this lambda, so a copy is sorted and
                 // returned.
                 QList<FeatureAccessKind> ordered = kinds;
                 std::sort(ordered.begin(), ordered.end(),
                           [](const FeatureAccessKind &a, const FeatureAccessKind &b) { return a.order < b.order; });
                 return ordered;
             }},
            [](bool) {}, &frame);
        frame.setCentralWidget(panel);
        return panel;
    }

    // The project is selected before the member is opened, since the access page belongs to a
    // member of the selected project. Callers still check accessCards(), which is null while there
    // are no grants to show.
    ProjectsPanel *openPage()
    {
        ProjectsPanel *panel = openPanel();
        runTask(panel->selectProject(kProject));
        runTask(panel->openMemberAccess(kMember));
        return panel;
    }

    QStringList keys(AccessCardView *view) const
    {
        QStringList shown;
        for (const AccessCard &card : view->cards().cards())
            shown.append(card.key);
        return shown;
    }

    // Members are destroyed in reverse order of declaration. The frame goes before the container
    // and takes the panel with it, so the providers the panel was given outlive it, and the
    // responder outlives both.
    HttpResponder cloud;
    QJsonArray projects;
    QJsonArray members{kMember};
    QMap<QString, QJsonArray> lists{
        {"hosts", QJsonArray{QJsonObject{{"id", 7}, {"title", "web"}, {"status", "active"}},
                             QJsonObject{{"id", 8}, {"title", "db"}, {"status", "disabled"}}}},
        {"databases", QJsonArray{QJsonObject{{"id", 7}, {"title", "pg"}, {"status", "active"}}}}};
    std::unique_ptr<AppContainer> container;
    QMainWindow frame;
    QStringList added;
    QStringList pressed;
    MemberAccessPage *lastPage = nullptr;
};

// Counts the paint events of the card list's viewport and the area they covered.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget *watched) { watched->installEventFilter(this); }
    // Returns false so that the viewport still gets the event and paints. `painted` grows into the
    // union of the areas drawn since it was last cleared.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type check is what makes the static_cast to QPaintEvent valid.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion painted;
};

} // namespace

TEST_F(MemberAccessPageTest, RegisteredKindsLoadTheirListsAndShowTheirCardsInTheirOrder)
{
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->accessCards() != nullptr; }));
    // Hosts have order 0 and databases 20, so both host cards come first; within a list the served
    // order is kept.
    EXPECT_EQ(keys(panel->accessCards()), (QStringList{"hosts:7", "hosts:8", "databases:7"}));
    // The menu lists the kinds' entries in their order, enabled for a pinned member key.
    auto *add = panel->findChild<QPushButton *>("addAccess");
    ASSERT_NE(add, nullptr);
    QStringList entries;
    // An action carries the value of its entry as data: the hosts kind gave "ssh" and the
    // databases kind "database", so the entry at index 1 is the database one triggered below.
    for (QAction *action : add->menu()->actions()) {
        entries.append(action->data().toString());
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(entries, (QStringList{"ssh", "database"}));
    add->menu()->actions().at(1)->trigger();
    EXPECT_EQ(added, QStringList{"database"});
}

TEST_F(MemberAccessPageTest, ButtonsReachTheirKindByMouseAndKeyboard)
{
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->accessCards() != nullptr; }));
    AccessCardView *view = panel->accessCards();
    processEvents();
    // The card's buttons are drawn, not child widgets, so the click goes to the viewport at the
    // centre of the rectangle the view reports. Index 1 is revoke, the second button that kind()
    // puts on a card.
    const AccessCardDelegate::Parts parts = view->partsOf("databases:7");
    ASSERT_EQ(parts.buttons.size(), 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, parts.buttons.at(1).center());
    EXPECT_EQ(pressed, QStringList{"databases:7:revoke"});

    // The keyboard: the first card, its first button, then the next with Right.
    view->setFocus();
    view->setCurrentIndex(view->cards().index(0));
    // Return and Space both press the selected button: Return hits verify, the first one, and
    // Space hits revoke after Right has moved one along.
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(pressed, (QStringList{"databases:7:revoke", "hosts:7:verify", "hosts:7:revoke"}));
}

TEST_F(MemberAccessPageTest, BusyAndReplacedGrantsRepaintTheirCardInPlace)
{
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->accessCards() != nullptr; }));
    AccessCardView *view = panel->accessCards();
    // Lets the first full paint finish before the counter is attached, or that paint would count
    // as part of the update.
    processEvents();
    PaintCounter counter(view->viewport());
    // The rows are 0 for hosts:7, 1 for hosts:8 and 2 for databases:7, so this is the card of the
    // grant made busy next.
    const QRect second = view->visualRect(view->cards().index(1));
    // A busy marker names the grant of its own kind only: database grant 7 stays idle.
    panel->setBusy("hosts", MemberAccessPage::Busy{8, "enable"});
    processEvents();
    EXPECT_EQ(panel->accessCards(), view);
    EXPECT_EQ(view->cards().card(1).busyWord, "enable");
    EXPECT_FALSE(view->cards().card(2).busyWord.has_value());
    EXPECT_FALSE(view->cards().card(1).buttons.first().enabled);
    EXPECT_TRUE(view->cards().card(0).buttons.first().enabled);
    // A repaint of the whole list would make the bounding rectangle larger than the card. An empty
    // region has a null rectangle, which contains() rejects, so the check also fails when nothing
    // was painted.
    EXPECT_TRUE(second.contains(counter.painted.boundingRect())) << counter.painted.boundingRect().y();

    counter.painted = {};
    // The marker is cleared and the grant replaced before events run, so the painted area checked
    // below covers both updates.
    panel->setBusy("hosts", std::nullopt);
    panel->replaceGrant("hosts", QJsonObject{{"id", 8}, {"title", "db"}, {"status", "active"}});
    processEvents();
    EXPECT_EQ(view->cards().card(1).status, "active");
    EXPECT_TRUE(second.contains(counter.painted.boundingRect()));

    // A reload keeps the view and takes a revoked grant's card out, the others kept as they are.
    lists["hosts"] = QJsonArray{QJsonObject{{"id", 7}, {"title", "web"}, {"status", "active"}}};
    // The missing grant has to be reported as one removal of rows. A model reset would make the
    // view drop its current item.
    QSignalSpy resets(&view->cards(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&view->cards(), &QAbstractItemModel::rowsRemoved);
    runTask(panel->reload());
    EXPECT_EQ(panel->accessCards(), view);
    EXPECT_EQ(keys(view), (QStringList{"hosts:7", "databases:7"}));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removed.size(), 1);
}

TEST_F(MemberAccessPageTest, NoGrantsShowTheEmptyStateUntilAReloadBringsOne)
{
    // The page shows both kinds in one card list, so both arrays have to be empty for the empty
    // state to appear.
    lists["hosts"] = QJsonArray();
    lists["databases"] = QJsonArray();
    ProjectsPanel *panel = openPage();
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QWidget *>("accessEmpty") != nullptr; }));
    EXPECT_EQ(panel->accessCards(), nullptr);

    lists["hosts"] = QJsonArray{QJsonObject{{"id", 3}, {"title", "new"}, {"status", "draft"}}};
    runTask(panel->reload());
    // The page has to switch from the empty state to the card list here, so the pointer that was
    // null before the reload must now be set.
    ASSERT_NE(panel->accessCards(), nullptr);
    EXPECT_EQ(keys(panel->accessCards()), QStringList{"hosts:3"});
}

namespace {

// What a list model reported: the rows changed, and whether rows came, went or were all reset.
struct ModelChanges {
    // The model is both sender and context, so the connections end with the model and not with
    // this recorder. Their lambdas hold `this`, so no such signal may come after the recorder has
    // gone out of scope.
    explicit ModelChanges(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             // dataChanged names a range with both ends included. A change of row
                             // 30 alone is recorded as {30}, while a range of 29 to 31 would add
                             // three entries and fail a test that expects one.
                             for (int row = from.row(); row <= to.row(); ++row)
                                 changedRows.append(row);
                         });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model, signal, model, [this] { ++layoutChanges; });
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
    }
    QList<int> changedRows;
    int layoutChanges = 0;
    int resets = 0;
};

QJsonObject namedProject(int id, const QString &name)
{
    return {{"id", id}, {"name", name}, {"my_role", "owner"}, {"member_count", 1}};
}

// The user_id differs from the id on purpose of telling them apart: member 2 is user 102. Name,
// e-mail and key depend on the arguments alone, so two calls that differ in the role give objects
// that differ in the role and nothing else.
QJsonObject teamMember(int id, const QString &name, const QString &role)
{
    return {{"id", id}, {"user_id", 100 + id}, {"user_name", name}, {"user_email", name.toLower() + "@example.com"},
            {"role", role}, {"user_status", "active"}, {"user_vault_setup", true}, {"user_public_key", "key-" + name}};
}

} // namespace

// A renamed project of a long list repaints its row alone: the list is the same view, its
// scroll position and current row stay, and back from a project's detail it is still as it was.
TEST_F(MemberAccessPageTest, AChangedProjectChangesItsRowAloneAndTheListKeepsItsPlace)
{
    for (int id = 1; id <= 40; ++id)
        projects.append(namedProject(id, QStringLiteral("Project %1").arg(id)));
    // With 50 rows to a page, the forty projects all stand in one list. Set before the panel is
    // opened, so that the first load already uses it.
    container->settingsProvider().updateTablePageSizeLocal("50");
    ProjectsPanel *panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->projectRows() && panel->projectRows()->records().rowCount() == 40; }));
    RecordListView *rows = panel->projectRows();
    processEvents();
    // Making a row current can scroll the view to it, so the scroll bar is moved afterwards, and
    // the resulting value is the one compared later.
    rows->setCurrentIndex(rows->records().index(30));
    rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
    const int scrolled = rows->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    ModelChanges changes(&rows->records());

    // Index 30 is Project 31, as the ids start at 1. Two fields change together, yet the row must
    // be reported once: changedRows has to equal {30}, not {30, 30}.
    QJsonObject renamed = projects.at(30).toObject();
    renamed.insert("name", "Renamed");
    renamed.insert("member_count", 3);
    projects[30] = renamed;
    runTask(panel->fetchProjects());
    processEvents();
    EXPECT_EQ(panel->projectRows(), rows);
    EXPECT_EQ(changes.changedRows, QList<int>{30});
    EXPECT_EQ(changes.layoutChanges + changes.resets, 0);
    EXPECT_EQ(rows->records().entry(30).title, "Renamed");
    EXPECT_EQ(rows->currentIndex().row(), 30);
    EXPECT_EQ(rows->verticalScrollBar()->value(), scrolled);

    // Out to a project and back: the same rows, where they were.
    runTask(panel->selectProject(projects.at(2).toObject()));
    panel->closeDetail();
    processEvents();
    // Comparing the pointer shows that the list was kept while the detail was open, not built
    // again with the same content.
    EXPECT_EQ(panel->projectRows(), rows);
    EXPECT_EQ(rows->currentIndex().row(), 30);
    EXPECT_EQ(rows->verticalScrollBar()->value(), scrolled);
}

// A member whose role changed repaints that row alone; a removed member takes its row out
// without laying the others out anew; the drawn buttons reach their action.
TEST_F(MemberAccessPageTest, MemberRowsChangeInPlaceAndTheirButtonsAct)
{
    members = QJsonArray{teamMember(1, "Olga", "owner"), teamMember(2, "Max", "member"), teamMember(3, "Ana", "member")};
    ProjectsPanel *panel = openPanel();
    runTask(panel->selectProject(kProject));
    ASSERT_TRUE(waitUntil([&] { return panel->memberRows() && panel->memberRows()->records().rowCount() == 3; }));
    MemberListView *rows = panel->memberRows();
    processEvents();
    // The owner's row offers nothing; the others the four buttons.
    EXPECT_FALSE(rows->buttonRect("member:1", MemberListView::Action::Edit).isValid());
    // A button that a row does not offer has an invalid rectangle, so isValid() tells whether it
    // is there.
    EXPECT_TRUE(rows->buttonRect("member:2", MemberListView::Action::Edit).isValid());
    // The role is the third badge, at index 2; the same badge is read again after the role has
    // changed.
    EXPECT_EQ(rows->records().entry(1).badges.at(2).text, "member");
    rows->setCurrentIndex(rows->records().index(2));
    ModelChanges changes(&rows->records());

    // The role is all that differs from the first reply, so one change of row 1 is expected, while
    // Ana at row 2 stays current.
    members[1] = teamMember(2, "Max", "admin");
    runTask(panel->fetchProjectDetail(4));
    EXPECT_EQ(panel->memberRows(), rows);
    EXPECT_EQ(changes.changedRows, QList<int>{1});
    EXPECT_EQ(changes.layoutChanges + changes.resets, 0);
    EXPECT_EQ(rows->records().entry(1).badges.at(2).text, "admin");
    EXPECT_EQ(rows->currentIndex().row(), 2);

    // Taking out row 1 moves Ana from row 2 to row 1, and the current index has to follow her.
    // Here layoutChanges is not compared with 0, because a removal of rows counts towards it.
    members.removeAt(1);
    runTask(panel->fetchProjectDetail(4));
    EXPECT_EQ(changes.resets, 0);
    EXPECT_EQ(rows->currentIndex().row(), 1) << "Ana's row stays current";

    // The key button opens the member's access page; back on the detail, the same rows.
    processEvents();
    // The rectangle is asked for after events have run, so that it reflects the shortened list;
    // Ana's row has moved up since the buttons were first checked.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->buttonRect("member:3", MemberListView::Action::Access).center());
    ASSERT_TRUE(waitUntil([&] { return panel->accessMember().has_value(); }));
    EXPECT_EQ(panel->accessMember()->value("user_name").toString(), "Ana");
    panel->closeMemberAccess();
    EXPECT_EQ(panel->memberRows(), rows);
}
