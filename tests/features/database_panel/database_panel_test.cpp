/*
 * Checks how database profiles are arranged into sections, how the panel's model applies a new
 * arrangement, and how the panel behaves over a fake cloud. The first two tests need no window:
 * they pass hand-built profiles through the arranging function and the model. The rest share a
 * fixture that signs in, and show() has to run before a test touches the panel. Changes then go
 * through the providers or the panel's own menus, and are read back from its rows, toasts, state
 * or grabbed pixels.
 */
#include "features/database_services/profiles/database_lists.h"
#include "database_panel_fixture.h"
#include "config/theme.h"
#include "features/database_workspace/panel/database_panel.h"
#include "features/database_workspace/panel/database_panel_delegate.h"
#include "features/database_workspace/panel/database_panel_model.h"
#include "features/database_workspace/panel/database_panel_style.h"
#include "features/database_workspace/panel/database_profile_dialog.h"
#include "inventory_ui/group_select_dialog.h"
#include "screenshot.h"
#include "session/auth_notifier.h"
#include "ui/install_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The id also shapes the name and host, so "3" gives the name "db 3" and rows can be told apart by
// text.
DatabaseProfile profile(const QString &id, std::optional<qint64> groupId = std::nullopt)
{
    DatabaseProfile p;
    p.id = id;
    p.name = QStringLiteral("db ") + id;
    p.engine = DatabaseEngine::postgresql;
    p.host = QStringLiteral("10.0.0.") + id;
    p.port = 5432;
    p.groupId = groupId;
    return p;
}

// Carries group 20 as well, which the arranging test lists as an own group: a shared profile
// sorted by its group id would land there and be noticed.
DatabaseProfile shared(const QString &id, std::optional<qint64> projectId, std::optional<QString> projectName)
{
    DatabaseProfile p = profile(id, 20);
    p.isShared = true;
    p.projectId = projectId;
    p.projectName = projectName;
    return p;
}

// Keeps the order, so a comparison checks the sequence within a section as well as its members.
QStringList ids(const QList<DatabaseProfile> &profiles)
{
    QStringList result;
    for (const DatabaseProfile &p : profiles)
        result.append(p.id);
    return result;
}

TEST(DatabasePanelSectionsTest, ProjectsThenOwnGroupsThenTheRest)
{
    // Own and shared profiles are interleaved, so the expected section order cannot come from the
    // input order. Group 99 of profile "6" is not among the listed groups.
    const QList<DatabaseProfile> profiles{profile("1", 20), shared("2", 7, "Ops"), profile("3"),
                                          shared("4", std::nullopt, std::nullopt), shared("5", 7, "Ops"),
                                          profile("6", 99)};
    const DatabasePanelSections arranged =
        arrangeDatabaseProfiles(profiles, {{20, "Prod", "#ef4444"}, {30, "Empty", "#22c55e"}});
    ASSERT_EQ(arranged.sections.size(), 4);
    // Project 7 gives -300007, which is -300000 minus the project id. Being negative, it stays
    // apart from own group ids such as 20.
    EXPECT_EQ(arranged.sections[0].group.id, -300007);
    EXPECT_EQ(arranged.sections[0].group.name, "Ops");
    EXPECT_EQ(ids(arranged.sections[0].profiles), (QStringList{"2", "5"}));
    // The exact id is left open. What counts is that it lies below -300000 and comes out the same
    // in a separate arrangement, because collapsed sections are remembered by id.
    EXPECT_LT(arranged.sections[1].group.id, -300000);
    EXPECT_EQ(arranged.sections[1].group.name, "Shared Databases");
    EXPECT_EQ(arranged.sections[1].group.id, arrangeDatabaseProfiles({shared("9", std::nullopt, std::nullopt)}, {})
                                                 .sections[0].group.id)
        << "the id of a section without project stays the same";
    EXPECT_EQ(ids(arranged.sections[2].profiles), (QStringList{"1"})) << "shared profiles never join own groups";
    // Group 30 has no profiles and still gets a section, which brings the count to four: Ops,
    // Shared Databases, Prod, Empty.
    EXPECT_TRUE(arranged.sections[3].profiles.isEmpty());
    EXPECT_EQ(ids(arranged.ungrouped), (QStringList{"3", "6"})) << "a group id of no listed group is ungrouped";
}

TEST(DatabasePanelModelTest, ANewListChangesOnlyTheRowsThatDiffer)
{
    DatabasePanelModel model;
    const QList<DatabaseGroup> groups{{20, "Prod", "#ef4444"}};
    QList<DatabaseProfile> profiles{profile("1", 20), profile("2", 20), profile("3")};
    model.setRows(DatabasePanelModel::rowsOf(arrangeDatabaseProfiles(profiles, groups), {}));
    // One header for Prod, its two profiles, then profile "3"; ungrouped profiles get no header of
    // their own.
    ASSERT_EQ(model.rowCount(), 4);
    // The spies are attached after the first fill, so they count only what the later updates
    // cause.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    profiles[1].name = "renamed";
    model.setRows(DatabasePanelModel::rowsOf(arrangeDatabaseProfiles(profiles, groups), {}));
    ASSERT_EQ(changed.size(), 1);
    // Row 0 is the header and row 1 is profile "1", so the renamed profile "2" sits in row 2.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_TRUE(inserted.isEmpty());

    // The second argument holds the ids of the collapsed sections; here it folds group 20.
    model.setRows(DatabasePanelModel::rowsOf(arrangeDatabaseProfiles(profiles, groups), {20}));
    ASSERT_EQ(removed.size(), 1) << "collapsing removes the section's rows";
    // rowsRemoved carries the parent, the first row and the last row. Rows 1 to 2 leave in a
    // single signal, and the header and profile "3" remain.
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.row(0).collapsed);

    profiles.removeAt(2);
    // Expands the group and drops profile "3" in one update, leaving the header and two profiles.
    // Even this mixed change must not reset the model, because a reset makes a view lose its
    // selection and current row.
    model.setRows(DatabasePanelModel::rowsOf(arrangeDatabaseProfiles(profiles, groups), {}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.row(2).profile.id, "2");
    EXPECT_TRUE(resets.isEmpty());

    profiles.clear();
    model.setRows(DatabasePanelModel::rowsOf(arrangeDatabaseProfiles(profiles, groups), {}));
    // The group's header stays, and a placeholder row takes the place of its profiles.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.row(1).kind, DatabasePanelRow::Empty);
    EXPECT_EQ(model.data(model.index(1)).toString(), "No databases in this group");
}

// Signs in during construction but leaves the panel unbuilt, so a test can first fill the cloud or
// size the window and then call show().
struct DatabasePanelTest : DatabaseWidgetTest {
    DatabasePanel *panel = nullptr;

    DatabasePanelTest()
    {
        // The old handler is copied out before it is replaced and captured by value. The new one
        // answers the login itself and passes every other request on to the fake cloud.
        auto inner = f.cloud.http.handler;
        f.cloud.http.handler = [inner](const HttpResponder::Request &request) -> HttpResponder::Answer {
            if (request.target == "/api/auth/login")
                return {200, R"({"token":"t","user":{"id":1,"email":"a@example.org","name":"A"}})"};
            return inner(request);
        };
        runTask(f.container->authProvider().login("a@example.org", "pw"));
    }

    // The groups' answer can come after the profiles', so the test says how many it expects.
    void show(const QString &layout = "list", int groups = 0)
    {
        // The layout is set before the panel exists, so the panel is built with it already in
        // force.
        f.container->viewLayoutProvider().set(layout);
        auto *box = new QVBoxLayout(&window);
        panel = new DatabasePanel(dependencies());
        box->addWidget(panel);
        // Wait for the request first: with no groups expected, the size check below already holds
        // for an empty list before anything was asked.
        ASSERT_TRUE(waitUntil([&] { return !f.cloud.seen("GET", "/databases/groups").isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return !f.container->features().object<DatabaseLists>().databaseProfiles().state().isLoading; }));
        ASSERT_TRUE(waitUntil([&] { return f.container->features().object<DatabaseLists>().databaseGroups().state().size() == groups; }));
        processEvents();
    }
    // Saves a new profile through the store (as the dialog does, with a fresh id), so the
    // cloud holds it sealed.
    DatabaseProfile store(DatabaseProfile p)
    {
        // The given id is replaced, so profile("1") is stored under a new id and recognised by its
        // name "db 1". Use the returned profile when the stored id matters.
        p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return runTask(f.container->features().object<DatabaseLists>().databaseProfiles().upsert(std::move(p)));
    }
    // Gives the display text of each model row from top to bottom, headers and placeholders
    // included, whether or not the view has it scrolled into sight.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < panel->model()->rowCount(); ++i)
            texts.append(panel->model()->data(panel->model()->index(i)).toString());
        return texts;
    }
    // Writes a divider as "-", so one list comparison covers labels, order and grouping.
    static QStringList labels(const QList<ContextMenuItem> &menu)
    {
        QStringList result;
        for (const ContextMenuItem &item : menu)
            result.append(item.isDivider ? "-" : item.label);
        return result;
    }
    // Accepts the confirmation that a menu action has just opened. The dialog is looked up below
    // the panel by object name, so the action has to be started first.
    void confirm()
    {
        QDialog *dialog = waitForChild<QDialog>(panel, "confirmDialog");
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton *>("confirmButton")->click();
    }
};

TEST_F(DatabasePanelTest, EmptyErrorAndGroupStates)
{
    show();
    EXPECT_EQ(panel->shownState(), "empty");
    // The record goes straight into the cloud, so the panel learns of it only through the fetch
    // that follows.
    f.cloud.add("/databases/groups", {{"name", "Prod"}, {"color", "#ef4444"}});
    runTask(f.container->features().object<DatabaseLists>().databaseGroups().fetch());
    processEvents();
    EXPECT_EQ(panel->shownState(), "list");
    // A group without profiles is enough to leave the empty state.
    EXPECT_EQ(rowTexts(), (QStringList{"Prod", "No databases in this group"}));

    // Refuses the profile list from here until the entry is cleared. The group fetched above stays
    // known, yet the panel is to show the error.
    f.cloud.failing = {"GET /databases"};
    runTask(f.container->features().object<DatabaseLists>().databaseProfiles().load());
    processEvents();
    EXPECT_EQ(panel->shownState(), "error") << "a failed load with no profiles shows the error";
    EXPECT_FALSE(panel->errorLabel()->text().isEmpty());
    f.cloud.failing.clear();
    // The refusal has to be lifted before this click, or the retry would fail like the load before
    // it.
    panel->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return panel->shownState() == "list"; }));
    store(profile("1"));
    // The same refusal, now with one profile listed: the state records the error while the panel
    // goes on showing the list.
    f.cloud.failing = {"GET /databases"};
    runTask(f.container->features().object<DatabaseLists>().databaseProfiles().load());
    processEvents();
    ASSERT_TRUE(f.container->features().object<DatabaseLists>().databaseProfiles().state().error.has_value());
    EXPECT_EQ(panel->shownState(), "list") << "a failed reload keeps the listed profiles";
}

TEST_F(DatabasePanelTest, HeadersCollapseByClickAndRowsOpenByKeyboard)
{
    f.cloud.add("/databases/groups", {{"name", "Prod"}, {"color", "#ef4444"}});
    show("list", 1);
    // The cloud assigns the group's id, so it is read back once show() has loaded the groups.
    const qint64 group = f.container->features().object<DatabaseLists>().databaseGroups().state().first().id;
    store(profile("1", group));
    store(profile("2"));
    processEvents();
    EXPECT_EQ(rowTexts(), (QStringList{"Prod", "db 1", "db 2"}));
    QListView *list = panel->list();
    // Mouse events of an item view go to its viewport, and visualRect() uses the viewport's
    // coordinates, so the centre of row 0 can be passed as it is.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(panel->model()->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return panel->collapsedSections().contains(group); }));
    // Only "db 1" is hidden; "db 2" belongs to no group and is untouched by the collapse.
    EXPECT_EQ(rowTexts(), (QStringList{"Prod", "db 2"}));
    list->setFocus();
    list->setCurrentIndex(panel->model()->index(0));
    // Return on a header toggles its section as a click does, so the group collapsed above opens
    // again.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(rowTexts(), (QStringList{"Prod", "db 1", "db 2"}));
    f.container->viewLayoutProvider().set("grid");
    processEvents();
    EXPECT_EQ(list->viewMode(), QListView::IconMode);
    // Row 1 is measured because row 0 is the header, which is not a card.
    EXPECT_EQ(list->visualRect(panel->model()->index(1)).width(), DatabasePanelDelegate::kCardWidth);
}

TEST_F(DatabasePanelTest, MenusOfferManagementOnlyOnOwnProfilesAndGroups)
{
    show();
    // A profile in a group can be moved or taken out, while one without a group is offered "Add to
    // Group" instead. The menus are built from the profile passed in, so nothing has to be stored
    // first.
    EXPECT_EQ(labels(panel->profileMenuItems(profile("1", 5))),
              (QStringList{"Open", "-", "Move to Group", "Remove from Group", "-", "Edit", "-", "Delete"}));
    EXPECT_EQ(labels(panel->profileMenuItems(profile("2"))),
              (QStringList{"Open", "-", "Add to Group", "-", "Edit", "-", "Delete"}));
    EXPECT_EQ(labels(panel->profileMenuItems(shared("3", 7, "Ops"))), (QStringList{"Open"}));
    EXPECT_EQ(labels(panel->groupMenuItems({5, "Prod", "#fff"})), (QStringList{"Edit", "Delete"}));
    // The negative id marks a project section, which has no menu, while group 5 above can be
    // edited and deleted.
    EXPECT_TRUE(panel->groupMenuItems({-300007, "Ops", "#6366f1"}).isEmpty());
}

TEST_F(DatabasePanelTest, FailedDeletesMovesAndRemovalsShowAnErrorToast)
{
    f.cloud.add("/databases/groups", {{"name", "Prod"}});
    f.cloud.add("/databases/groups", {{"name", "Stage"}});
    show("list", 2);
    // A snapshot from before the failures: the menus below are built from it, and its group id is
    // what the refused actions must leave in place.
    const DatabaseProfile stored = store(profile("1", f.container->features().object<DatabaseLists>().databaseGroups().state().first().id));
    // Only writes are refused, so reads still work. The DELETE entry has to stop the group's
    // deletion further down as well as the profile's.
    f.cloud.failing = {"PUT /databases", "DELETE /databases"};
    // Builds the menu anew for each lookup. A label that is missing yields an empty function, and
    // calling that throws, so a renamed entry fails the test instead of being skipped.
    const auto menuEntry = [&](const QString &label) {
        for (const ContextMenuItem &item : panel->profileMenuItems(stored))
            if (item.label == label)
                return item.onTap;
        return std::function<void()>();
    };
    menuEntry("Remove from Group")();
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_EQ(toastTexts().last(), "The cloud refused this.");
    // Without clearing, the next wait would be met by the toast that is already there.
    clearToasts();
    menuEntry("Delete")();
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    clearToasts();
    menuEntry("Move to Group")();
    // Moving opens a group chooser with its own confirm button, so confirm() does not apply here.
    auto *select = waitForChild<GroupSelectDialog>(panel);
    ASSERT_NE(select, nullptr);
    select->list()->setCurrentIndex(1);
    select->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    clearToasts();
    // The last entry of a group's menu is "Delete", after "Edit".
    panel->groupMenuItems(f.container->features().object<DatabaseLists>().databaseGroups().state().first()).last().onTap();
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    // After four refused actions the profile, its group and both groups must be as before: a
    // failed write may not leave a change behind in the lists.
    EXPECT_EQ(f.container->features().object<DatabaseLists>().databaseProfiles().state().profiles.size(), 1);
    EXPECT_EQ(f.container->features().object<DatabaseLists>().databaseProfiles().state().profiles.first().groupId, stored.groupId);
    EXPECT_EQ(f.container->features().object<DatabaseLists>().databaseGroups().state().size(), 2);

    f.cloud.failing.clear();
    clearToasts();
    // The same action with the refusal lifted shows that the failures came from the cloud and not
    // from the menu entry.
    menuEntry("Remove from Group")();
    confirm();
    ASSERT_TRUE(waitUntil([&] { return !f.container->features().object<DatabaseLists>().databaseProfiles().state().profiles.first().groupId; }));
    // Both groups are now empty and show their placeholders, and the profile follows them as
    // ungrouped.
    EXPECT_EQ(rowTexts(), (QStringList{"Prod", "No databases in this group", "Stage", "No databases in this group", "db 1"}));
}

// The list lies on the page as every other panel's does (not on the fields' fill), and
// the row or card the keyboard is on carries the accent ring, which a hover does not.
TEST_F(DatabasePanelTest, TheListLiesOnThePageAndTheFocusedEntryIsRinged)
{
    // Leaves free space below the two entries, so the bottom right corner sampled later shows the
    // list's background.
    window.resize(900, 600);
    show();
    store(profile("1"));
    store(profile("2"));
    processEvents();
    QListView *list = panel->list();
    // A widget has keyboard focus only while its window is active, so without this wait the ring
    // might not be drawn.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    list->setCurrentIndex(panel->model()->index(1));
    // Sums the differences of the three channels, from 0 for equal colours to 765 for black
    // against white. Colours (10,10,10) and (20,15,10) are 15 apart, which near() accepts as below
    // 60.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const auto near = [&](QColor a, QColor b) { return distance(a, b) < 60; };
    for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        installTheme(mode == ThemeMode::Light ? buildLightTheme() : buildDarkTheme());
        for (const QString &layout : {QStringLiteral("list"), QStringLiteral("grid")}) {
            f.container->viewLayoutProvider().set(layout);
            processEvents();
            // The viewport is grabbed, not the whole list, so that image pixels and visualRect()
            // share one origin.
            const QImage image = list->viewport()->grab().toImage();
            const QColor page = panel->palette().color(QPalette::Window);
            EXPECT_TRUE(near(image.pixelColor(image.width() - 4, image.height() - 4), page))
                << layout.toStdString() << ": the empty list shows " << image.pixelColor(image.width() - 4, image.height() - 4).name().toStdString()
                << ", the page is " << page.name().toStdString();
            const QRect focusedRect = list->visualRect(panel->model()->index(1));
            const QRect other = list->visualRect(panel->model()->index(0));
            const int y = focusedRect.center().y();
            // Nearer the accent than the page: the ring is drawn smoothed.
            const QColor edge = image.pixelColor(focusedRect.left() + 1, y);
            const QColor otherEdge = image.pixelColor(other.left() + 1, other.center().y());
            EXPECT_LT(distance(edge, kDatabaseAccent), distance(edge, page))
                << layout.toStdString() << ": the focused entry's edge is " << edge.name().toStdString();
            // The entry without focus is the counter-check: its edge has to be nearer the page
            // than the accent, or a ring drawn around every entry would pass.
            EXPECT_GT(distance(otherEdge, kDatabaseAccent), distance(otherEdge, page)) << layout.toStdString();
        }
    }
    // The loop ends on the light theme, so dark is put back rather than carried over into later
    // tests.
    installTheme(buildDarkTheme());
}

TEST_F(DatabasePanelTest, ScreenshotsOfThePanelAndProfileDialogInBothThemes)
{
    const qint64 prod = f.cloud.add("/databases/groups", {{"name", "Production"}, {"color", "#22c55e"}});
    window.resize(1100, 720);
    show("list", 1);
    store(profile("11", prod));
    // Three engines are covered, one in a group and two outside it. The SQLite profile has a file
    // in place of a host.
    DatabaseProfile cache = profile("12");
    cache.engine = DatabaseEngine::redis;
    cache.name = "Session cache";
    store(cache);
    DatabaseProfile local = profile("13");
    local.engine = DatabaseEngine::sqlite;
    local.name = "Local notes";
    local.host.clear();
    local.databaseFile = "/home/me/notes.db";
    store(local);
    processEvents();
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        installTheme(mode == ThemeMode::Light ? buildLightTheme() : buildDarkTheme());
        const QString theme = mode == ThemeMode::Light ? "light" : "dark";
        for (const QString &layout : {QStringLiteral("list"), QStringLiteral("grid")}) {
            // Names the layout and theme in the failures below, which would otherwise look alike
            // across the four passes.
            SCOPED_TRACE((layout + " " + theme).toStdString());
            f.container->viewLayoutProvider().set(layout);
            processEvents();
            saveScreenshot(&window, "database-panel-" + layout + "-" + theme);
            // Every profile is listed, in its group or after, and drawn whole in the list.
            for (const QString &name : {QStringLiteral("db 11"), QStringLiteral("Session cache"), QStringLiteral("Local notes")}) {
                // Matches from the start of the text only, since a row may show more after the
                // name. A name that is not found gives -1, which the next check reports together
                // with all rows.
                const qsizetype row = rowTexts().indexOf(QRegularExpression("^" + QRegularExpression::escape(name)));
                ASSERT_GE(row, 0) << name.toStdString() << " in " << rowTexts().join(" | ").toStdString();
                const QRect drawn = panel->list()->visualRect(panel->model()->index(int(row)));
                // Both rectangles are in viewport coordinates, so an entry that is cut off or
                // needs scrolling at this window size fails.
                EXPECT_TRUE(panel->list()->viewport()->rect().contains(drawn)) << name.toStdString();
            }
            EXPECT_TRUE(showsWhole(&window, panel->list()));
        }
        // Without a profile the dialog starts a new one. The engine and the SSH switch are set
        // before it is shown, so the screenshot has both groups of fields.
        auto *dialog = new DatabaseProfileDialog(dependencies(), std::nullopt, &window);
        dialog->changeEngine(DatabaseEngine::postgresql);
        dialog->sshSwitch()->setChecked(true);
        dialog->show();
        processEvents();
        saveScreenshot(dialog, "database-profile-dialog-" + theme);
        // The server's and the SSH tunnel's fields are all there and none is cut off: the form
        // scrolls, so each lies whole in the form and the scrolled view fits the dialog.
        auto *scroll = dialog->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(showsWhole(dialog, scroll));
        // The lowest point of the form that scrolling can bring into view. A viewport of 400 with
        // a scroll maximum of 250 reaches 650, so a field ending at 640 passes and one ending at
        // 660 fails.
        const int reach = scroll->viewport()->height() + scroll->verticalScrollBar()->maximum();
        for (QWidget *field : QList<QWidget *>{dialog->nameEdit(), dialog->hostEdit(), dialog->portEdit(),
                                               dialog->usernameEdit(), dialog->passwordEdit(), dialog->sshHostEdit(),
                                               dialog->sshPortEdit(), dialog->sshUsernameEdit()}) {
            EXPECT_TRUE(showsWhole(scroll->widget(), field)) << theme.toStdString();
            // Maps the field's bottom edge into the form's coordinates, the same ones reach is
            // measured in.
            EXPECT_LE(field->mapTo(scroll->widget(), QPoint(0, field->height())).y(), reach)
                << field->objectName().toStdString() << " lies beyond where the form scrolls";
        }
        EXPECT_FALSE(dialog->fileEdit()->isVisibleTo(dialog)) << "a server profile has no file";
        // Each theme gets its own dialog; deleting it here keeps it from staying open over the
        // window in the next pass.
        delete dialog;
    }
    installTheme(buildDarkTheme());
}

} // namespace
