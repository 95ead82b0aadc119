/*
 * Checks the hosts list on two levels: plain functions that sort hosts into groups, label them and
 * decide rights, and a real HostsPanel working against a fake cloud. A panel test usually puts
 * records into f.cloud first, then calls show(), which builds the panel and waits until hosts and
 * groups have loaded. From there it acts through mouse, keys, menus or panel methods and reads
 * back model rows, dialogs, toasts or the cloud's own records. A record edited in the cloud after
 * show() reaches the panel only through another fetch, so those tests run one themselves. Requests
 * finish later, which is why results are awaited with waitUntil or waitForChild before they are
 * checked.
 */
#include "features/forwarding/forwarding_lists.h"
#include "features/forwarding/device_network.h"
#include "features/monitoring/monitor_rights.h"
#include "dialog_helpers.h"
#include "fake_cloud.h"
#include "l10n/localization_scope.h"
#include "inventory/account_lists.h"
#include "features/workspaces/workspaces_notifier.h"
#include "features/hosts/connect_dialog.h"
#include "inventory_ui/group_dialog.h"
#include "features/hosts/delete_group_dialog.h"
#include "inventory_ui/group_select_dialog.h"
#include "features/hosts/hosts_display.h"
#include "features/hosts/hosts_panel.h"
#include "ui/record_entry.h"
#include "features/workspaces/workspace_choice_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Builds a host through the same JSON parsing that cloud records need, so a test names only the
// fields it cares about. The id argument overrides an "id" in the fields, and a missing or
// non-string label becomes "h" plus the id, so host(3) is labelled "h3".
Host host(qint64 id, QJsonObject fields = {})
{
    fields.insert("id", id);
    fields.insert("label", fields.value("label").toString(QString("h%1").arg(id)));
    return Host::fromJson(fields);
}

HostGroup group(qint64 id, const QString &name)
{
    return HostGroup::fromJson({{"id", id}, {"name", name}});
}

// Reduces host pointers to ids in their given order, so one comparison checks both membership and
// order.
QList<qint64> ids(const QList<const Host *> &hosts)
{
    QList<qint64> result;
    for (const Host *h : hosts)
        result.append(h->id);
    return result;
}

TEST(HostsDisplayTest, ProjectsFirstThenOwnGroupsThenTheRestInTheCloudsOrder)
{
    // Host 2 has both a project and group_id 20, to show that the project wins. Host 4 has a team
    // but no project name, which calls for the fallback title. Host 5 points to group 99, which is
    // not passed to build().
    const QList<Host> hosts{
        host(1, {{"group_id", 20}}),
        host(2, {{"is_team_host", true}, {"team_id", 12}, {"project_name", "Ops"}, {"group_id", 20}}),
        host(3),
        host(4, {{"is_team_host", true}, {"team_id", 7}}),
        host(5, {{"group_id", 99}}), // its group is gone
        host(6, {{"is_team_host", true}, {"team_id", 12}, {"project_name", "Ops"}}),
        host(7, {{"group_id", 10}}),
    };
    // The groups are passed as 20, 10, 30, sorted neither by id nor by name, so the checks below
    // can tell that their given order is kept. Five groups result: teams 12 and 7, then B, A and
    // Empty.
    const HostsDisplay display = HostsDisplay::build(hosts, {group(20, "B"), group(10, "A"), group(30, "Empty")});
    ASSERT_EQ(display.groups.size(), 5);
    // A project group has no cloud id of its own, so it gets a negative one made from the team:
    // -100000 - 12 = -100012. Being negative, it stays apart from the positive ids used for the
    // user's own groups.
    EXPECT_EQ(display.groups[0].group.id, -100012);
    EXPECT_EQ(display.groups[0].group.name, "Ops");
    EXPECT_EQ(ids(display.groups[0].hosts), (QList<qint64>{2, 6})) << "a team host stays in its project";
    EXPECT_EQ(display.groups[1].group.id, -100007);
    EXPECT_EQ(display.groups[1].group.name, "Project Hosts");
    EXPECT_EQ(display.groups[2].group.name, "B");
    EXPECT_EQ(ids(display.groups[2].hosts), (QList<qint64>{1}));
    EXPECT_EQ(ids(display.groups[3].hosts), (QList<qint64>{7}));
    EXPECT_TRUE(display.groups[4].hosts.isEmpty());
    // Host 5 lands beside host 3, which has no group at all: a host whose group is unknown must
    // still be listed somewhere.
    EXPECT_EQ(ids(display.ungrouped), (QList<qint64>{3, 5}));
    EXPECT_TRUE(display.groups[0].isProject());
    EXPECT_FALSE(display.groups[2].isProject());

    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    // Without any own groups the two project groups still come from the hosts, so index 1 is team
    // 7 again. Only its fallback title is translated; the id is built from the team number, so
    // state stored by id survives a change of language.
    const HostsDisplay shown = HostsDisplay::build(hosts, {});
    EXPECT_EQ(shown.groups[1].group.name, "Projekt-Hosts");
    EXPECT_EQ(shown.groups[1].group.id, -100007) << "the group is the same in every language";
    EXPECT_EQ(projectTag(std::nullopt).text, "Projekt");
}

TEST(HostsDisplayTest, OperatingSystemLabelsAndPrivateAddresses)
{
    // Names are trimmed and compared without regard to case. A system without a special label is
    // shown in capitals, as "freebsd" becomes "FREEBSD", while "unknown", an empty string and null
    // give no label at all.
    const QList<std::pair<QJsonValue, std::optional<QString>>> systems{
        {" Darwin ", "macOS"}, {"linux", "Linux"}, {"WINDOWS", "Windows"}, {"freebsd", "FREEBSD"},
        {"UnKnown", std::nullopt}, {"", std::nullopt}, {QJsonValue::Null, std::nullopt}};
    for (const auto &[os, label] : systems)
        EXPECT_EQ(host_display::osLabel(host(1, {{"remote_os", os}})), label) << os.toString().toStdString();

    // The device is offline on purpose: its address must count as private merely because the
    // device is listed, whatever its state.
    Machine phone;
    phone.ipAddresses = {"10.9.9.9"};
    phone.online = false;
    const QList<Machine> machines{phone};
    const QList<std::pair<QJsonObject, bool>> addresses{
        {{{"hostname", "100.64.0.1"}}, true},  {{{"hostname", "100.127.255.255"}}, true},
        {{{"hostname", "100.128.0.1"}}, false}, {{{"hostname", "100.63.0.1"}}, false},
        {{{"hostname", "100.x.0.1"}}, false},   {{{"hostname", " 10.9.9.9 "}}, true},
        {{{"hostname", "1.2.3.4"}, {"network", "private"}}, true}};
    for (const auto &[fields, expected] : addresses)
        EXPECT_EQ(device_network::isPrivateNetworkHost(host(1, fields), machines), expected)
            << fields["hostname"].toString().toStdString();
    // Three outcomes have to stay apart: a listed device answers true or false, while an address
    // without a device gives nullopt, meaning unknown and not offline.
    EXPECT_EQ(device_network::isOnline(host(1, {{"hostname", "10.9.9.9"}}), machines), false);
    EXPECT_EQ(device_network::isOnline(host(1, {{"hostname", "10.9.9.8"}}), machines), std::nullopt);
}

TEST(HostsDisplayTest, MonitoringStartsForOwnersAndAdminsAndStopsOnlyForItsStarter)
{
    // worker is the same user 1 with a company category, so differences between the two in the
    // cases below come from the category and the role, not from the identity.
    User own;
    own.id = 1;
    User worker = own;
    worker.userCategory = QStringLiteral("company_worker");
    HostMonitor monitor;
    monitor.hostId = 1;
    monitor.startedByUserId = 1;
    const Host plain = host(1);
    const Host team = host(1, {{"is_team_host", true}});
    const Host noTerminal = host(1, {{"is_team_host", true}, {"allow_terminal", false}});
    // One row of the table: the inputs of canStartMonitor and its expected answer. An empty found
    // means no monitor runs, an empty user means nobody is signed in, and an empty role means the
    // company role is not known. The name is printed when a row fails.
    struct Case {
        const char *name;
        Host host;
        std::optional<HostMonitor> found;
        std::optional<User> user;
        std::optional<QString> role;
        bool canStart;
    };
    // Most rows change one input against an allowed case, so a failure points to one rule. For
    // example, the row without terminal right keeps the role "owner", which is allowed for a team
    // host two lines later; the missing right alone must refuse it.
    const QList<Case> cases{
        {"own host of a user outside a company", plain, std::nullopt, own, std::nullopt, true},
        {"a team host of a user outside a company", team, std::nullopt, own, std::nullopt, false},
        {"a monitor exists", plain, monitor, own, std::nullopt, false},
        {"nobody signed in", plain, std::nullopt, std::nullopt, std::nullopt, false},
        {"no terminal right", noTerminal, std::nullopt, worker, QStringLiteral("owner"), false},
        {"company owner, team host", team, std::nullopt, worker, QStringLiteral("owner"), true},
        {"company admin", plain, std::nullopt, worker, QStringLiteral("admin"), true},
        {"company member", plain, std::nullopt, worker, QStringLiteral("member"), false},
        {"company worker without a role", plain, std::nullopt, worker, std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(monitor_rights::canStartMonitor(c.host, c.found, c.user, c.role), c.canStart) << c.name;

    // Stopping depends on who started the monitor, so a second user who differs only in id is
    // enough to be refused.
    User other = own;
    other.id = 2;
    EXPECT_TRUE(monitor_rights::canStopMonitor(monitor, own));
    EXPECT_FALSE(monitor_rights::canStopMonitor(monitor, other)) << "started by another user";
    EXPECT_FALSE(monitor_rights::canStopMonitor(monitor, std::nullopt));
    EXPECT_FALSE(monitor_rights::canStopMonitor(std::nullopt, own));
    // With no starter recorded nobody matches, not even the user who was allowed a moment ago. An
    // empty starter must not be taken as "anyone".
    monitor.startedByUserId.reset();
    EXPECT_FALSE(monitor_rights::canStopMonitor(monitor, own));
}

// Holds the panel under test and the helpers for driving it and reading its rows. panel is null
// until show() has run, so records that should be in the first load are added before it and the
// other helpers are called after it.
struct HostsPanelTest : HostsWidgetTest {
    HostsPanel *panel = nullptr;
    int loaded = 0;

    // The fatal ASSERT of gtest returns from the enclosing function, so it can be used only where
    // that function returns void.
    void show(const QString &layout = "list")
    {
        f.container->viewLayoutProvider().set(layout);
        // Connected before the panel exists, so that the first change of neither list can be
        // missed. The wait below needs two changes, one from hosts and one from groups.
        for (Notifier *list : std::initializer_list<Notifier *>{&f.lists().hosts(), &f.lists().groups()})
            QObject::connect(list, &Notifier::changed, &window, [this] { ++loaded; });
        // Adding the panel to the layout of window makes it a child of window, which then owns and
        // deletes it; the fixture keeps only a plain pointer.
        auto *box = new QVBoxLayout(&window);
        panel = new HostsPanel(f.dependencies());
        box->addWidget(panel);
        // The panel loads both lists after its first frame.
        ASSERT_TRUE(waitUntil([&] { return loaded >= 2; }));
        processEvents();
    }

    // Copies the rows of one kind in their order on screen. Hosts in a collapsed group have no
    // row, so a count taken here is what the user can see and not what the list has loaded.
    QList<RecordEntry> shown(RecordEntry::Kind kind) const
    {
        QList<RecordEntry> found;
        for (const RecordEntry &entry : panel->view()->records().entries())
            if (entry.kind == kind)
                found.append(entry);
        return found;
    }
    QList<RecordEntry> headers() const { return shown(RecordEntry::Kind::Group); }
    QList<RecordEntry> items() const { return shown(RecordEntry::Kind::Record); }
    // visualRect is given in viewport coordinates, so the event has to go to the viewport and not
    // to the view itself. The row must exist and be scrolled into sight, or the click lands
    // elsewhere.
    void click(const QString &key) const
    {
        QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, {},
                          panel->view()->visualRect(panel->view()->indexOf(key)).center());
    }
    void doubleClick(qint64 hostId) const
    {
        QTest::mouseDClick(panel->view()->viewport(), Qt::LeftButton, {},
                           panel->view()->visualRect(panel->view()->indexOf(HostsPanel::hostKey(hostId))).center());
    }
    // Writes dividers as "-", so a single string list checks entries, their order and the
    // separators between them.
    QStringList labels(const QList<ContextMenuItem> &menu) const
    {
        QStringList result;
        for (const ContextMenuItem &item : menu)
            result.append(item.isDivider ? "-" : item.label);
        return result;
    }
};

TEST_F(HostsPanelTest, EmptyStateInvitesToAddAHost)
{
    show();
    auto *empty = panel->findChild<QLabel *>("emptyText");
    ASSERT_NE(empty, nullptr);
    // The header's add button shows only "+"; "Add Host" is an entry of its menu.
    EXPECT_EQ(empty->text(), "No hosts yet. Click + and choose \"Add Host\" to create one.");
    EXPECT_TRUE(headers().isEmpty());
}

TEST_F(HostsPanelTest, GroupsCollapseInBothLayoutsAndProjectsHaveNoMenu)
{
    // Projects come first, so the headers are Ops at 0, Web at 1 and Empty at 2, although the
    // cloud got Web before the project's host.
    const qint64 own = f.cloud.add("/hosts/groups", {{"name", "Web"}});
    f.cloud.add("/hosts", {{"label", "a"}, {"group_id", own}});
    f.cloud.add("/hosts", {{"label", "t"}, {"is_team_host", true}, {"team_id", 3}, {"project_name", "Ops"}});
    f.cloud.add("/hosts/groups", {{"name", "Empty"}});
    show();
    ASSERT_EQ(headers().size(), 3);
    EXPECT_FALSE(headers()[0].hasMenu) << "a project group has no menu";
    EXPECT_TRUE(headers()[1].hasMenu);
    // Only "Empty" has no hosts, so exactly one note row is expected; a group with hosts must not
    // get one.
    ASSERT_EQ(shown(RecordEntry::Kind::Note).size(), 1);
    EXPECT_EQ(shown(RecordEntry::Kind::Note)[0].title, "No hosts in this group");
    EXPECT_EQ(items().size(), 2);
    // Collapsing Web hides "a" and leaves "t" of the project, so one of two items remains. The
    // state is kept by group id, which is why it still holds after the switch to the grid.
    click(HostsPanel::groupKey(own));
    ASSERT_TRUE(panel->collapsedGroups().contains(own));
    EXPECT_TRUE(headers()[1].collapsed);
    EXPECT_EQ(items().size(), 1);
    f.container->viewLayoutProvider().set("grid");
    processEvents();
    EXPECT_EQ(items().size(), 1) << "collapsed in the grid too";
    EXPECT_TRUE(panel->view()->delegate().grid());
    // The host "t" has team_id 3, so its project group has the id -100000 - 3 = -100003.
    click(HostsPanel::groupKey(-100003));
    ASSERT_TRUE(panel->collapsedGroups().contains(-100003));
    EXPECT_TRUE(items().isEmpty()) << "a click still collapses a project group";
}

TEST_F(HostsPanelTest, ARenamedHostRedrawsItsRowAloneAndTheListKeepsItsPlace)
{
    const qint64 web = f.cloud.add("/hosts/groups", {{"name", "Web"}});
    QList<qint64> hosts;
    // Odd hosts go to Web and even ones stay ungrouped, so 151 and 153 used below are both in Web,
    // one row apart. The port grows with the index, which makes the subtitle of a row unique: host
    // 153 has port 2200 + 153 = 2353.
    for (int i = 0; i < 300; ++i)
        hosts.append(f.cloud.add("/hosts", {{"label", QString("h%1").arg(i)}, {"hostname", "10.0.0.1"}, {"port", 2200 + i},
                                            {"username", "ops"}, {"group_id", i % 2 ? QJsonValue(web) : QJsonValue()}}));
    show();
    RecordListView *view = panel->view();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    // A persistent index follows its row through inserts and removals and turns invalid on a
    // reset, so it reveals a list that was rebuilt behind the same content.
    const QPersistentModelIndex neighbour = view->indexOf(HostsPanel::hostKey(hosts[151]));
    const int neighbourRow = neighbour.row();
    view->setCurrentIndex(neighbour);
    // Read after setCurrentIndex, because making a row current can scroll the view.
    const int scrolled = view->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // Connected only now, so the first load is not counted. One entry is stored per dataChanged
    // signal, so the later comparison with a single row also proves there was only one signal.
    QList<int> changedRows;
    int structural = 0;
    QObject::connect(&view->records(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changedRows.append(from.row()); });
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        QObject::connect(&view->records(), signal, [&] { ++structural; });
    QObject::connect(&view->records(), &QAbstractItemModel::modelReset, [&] { ++structural; });

    // Edits the cloud's copy directly; the panel knows nothing of it until the fetch below brings
    // the list in again.
    for (QJsonObject &record : f.cloud.records["/hosts"])
        if (record["id"].toInteger() == hosts[153])
            record["label"] = "renamed";
    runTask(f.lists().hosts().fetch());
    processEvents();

    const int row = view->indexOf(HostsPanel::hostKey(hosts[153])).row();
    EXPECT_EQ(changedRows, QList<int>{row});
    // A reset, or removing and inserting rows, would also show the new title, but it could lose
    // the current row and the scroll position, so no such signal may occur.
    EXPECT_EQ(structural, 0);
    EXPECT_EQ(view->records().entry(row).title, "renamed");
    EXPECT_EQ(view->records().entry(row).subtitle, "ops@10.0.0.1:2353") << "the port is shown";
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(neighbour.row(), neighbourRow);
    EXPECT_EQ(view->currentIndex(), QModelIndex(neighbour));
}

// Hosts changed in place redraw their rows; a host that changed its group, or one hidden in
// a collapsed group, is placed as the whole list says.
TEST_F(HostsPanelTest, HostsChangedInPlaceOrMovedShowWhereTheirGroupSays)
{
    const qint64 web = f.cloud.add("/hosts/groups", {{"name", "Web"}});
    const qint64 db = f.cloud.add("/hosts/groups", {{"name", "Db"}});
    const qint64 a = f.cloud.add("/hosts", {{"label", "a"}, {"group_id", web}});
    const qint64 b = f.cloud.add("/hosts", {{"label", "b"}, {"group_id", web}});
    const qint64 c = f.cloud.add("/hosts", {{"label", "c"}, {"group_id", db}});
    show();
    // Changes one field of a record in the cloud only. The rows follow after a fetch, which lets a
    // test collect several changes into one update.
    const auto change = [&](qint64 id, const char *key, const QJsonValue &value) {
        for (QJsonObject &record : f.cloud.records["/hosts"])
            if (record["id"].toInteger() == id)
                record[key] = value;
    };
    // Headers and hosts together from top to bottom, so a host's group can be read from the header
    // above it.
    const auto titles = [&] {
        QStringList shownTitles;
        for (const RecordEntry &entry : panel->view()->records().entries())
            shownTitles.append(entry.title);
        return shownTitles;
    };
    ASSERT_EQ(titles(), (QStringList{"Web", "a", "b", "Db", "c"}));

    change(a, "label", "a2");
    change(c, "label", "c2");
    runTask(f.lists().hosts().fetch());
    EXPECT_EQ(titles(), (QStringList{"Web", "a2", "b", "Db", "c2"})) << "two hosts at once";

    // b lands before c2 because hosts within a group keep the order of the cloud's list, where b
    // was added earlier; it is not appended as the latest arrival.
    change(b, "group_id", db);
    runTask(f.lists().hosts().fetch());
    EXPECT_EQ(titles(), (QStringList{"Web", "a2", "Db", "b", "c2"})) << "a moved host goes to its new group";

    // While Web is collapsed, a has no row that could be redrawn. Opening the group again must
    // therefore build its rows from the current hosts, not from the entries it had when it was
    // closed.
    panel->toggleGroup(web);
    change(a, "label", "a3");
    runTask(f.lists().hosts().fetch());
    EXPECT_EQ(titles(), (QStringList{"Web", "Db", "b", "c2"}));
    panel->toggleGroup(web);
    EXPECT_EQ(titles(), (QStringList{"Web", "a3", "Db", "b", "c2"})) << "renamed while hidden";
}

TEST_F(HostsPanelTest, ADeviceGoingOnlineAndOfflineChangesTheMarksOfItsHostsOnly)
{
    const qint64 onDevice = f.cloud.add("/hosts", {{"label", "d"}, {"hostname", "100.64.0.7"}});
    const qint64 elsewhere = f.cloud.add("/hosts", {{"label", "e"}, {"hostname", "10.0.0.9"}});
    show();
    // Looks up the row by key on every call, so a mark is read from the right host even if rows
    // were made anew in between.
    const auto mark = [&](qint64 host) {
        return panel->view()->records().entry(panel->view()->indexOf(HostsPanel::hostKey(host)).row()).mark;
    };
    const QVariant unknown = mark(onDevice);
    const QVariant other = mark(elsewhere);
    // Replaces the whole device list with one record, so repeated calls switch the same device m1
    // and do not add a second one.
    const auto deviceIs = [&](bool online) {
        f.cloud.records["/machines"] = {QJsonObject{
            {"id", "m1"}, {"name", "box"}, {"ipAddresses", QJsonArray{"100.64.0.7"}}, {"online", online}}};
        runTask(f.container->features().object<ForwardingLists>().machines().fetch());
        processEvents();
    };
    deviceIs(true);
    const QVariant online = mark(onDevice);
    EXPECT_NE(online, unknown);
    deviceIs(false);
    // Online, offline and unknown need three different marks. Comparing with both earlier values
    // catches a kept online mark as well as a fall back to unknown.
    EXPECT_NE(mark(onDevice), online) << "made again, not kept from before";
    EXPECT_NE(mark(onDevice), unknown);
    EXPECT_EQ(mark(elsewhere), other);
}

TEST_F(HostsPanelTest, HostMenuFollowsRightsAndGroups)
{
    show();
    // These hosts are never put into the cloud: the menu is worked out from the host passed in, so
    // its fields alone decide the entries. Rights that are not mentioned count as granted.
    const Host grouped = host(1, {{"group_id", 5}});
    EXPECT_EQ(labels(panel->hostMenuItems(grouped)),
              (QStringList{"SSH Connect", "SFTP Browser", "-", "Move to Group", "Remove from Group", "-", "Edit", "-", "Delete"}));
    EXPECT_EQ(labels(panel->hostMenuItems(host(2))),
              (QStringList{"SSH Connect", "SFTP Browser", "-", "Add to Group", "-", "Edit", "-", "Delete"}));
    // A team host loses more than SSH here: grouping, editing and deleting are missing too, and no
    // divider is left behind around the single entry.
    const Host sftpOnly = host(3, {{"is_team_host", true}, {"allow_terminal", false}});
    EXPECT_EQ(labels(panel->hostMenuItems(sftpOnly)), (QStringList{"SFTP Browser"}));
    // With neither right the menu still has one disabled line, so a right click gives an answer
    // instead of an empty menu.
    const QList<ContextMenuItem> none =
        panel->hostMenuItems(host(4, {{"is_team_host", true}, {"allow_terminal", false}, {"allow_sftp", false}}));
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0].label, "No access allowed");
    EXPECT_FALSE(none[0].enabled);
}

TEST_F(HostsPanelTest, OpeningAHostAsksForTheWorkspaceThenRequestsTheTab)
{
    f.cloud.add("/workspaces", {{"name", "Main"}});
    const qint64 second = f.cloud.add("/workspaces", {{"name", "Lab"}});
    // The three hosts cover the three ways of opening: a stored key goes straight on, no login
    // leads to the connect dialog, and a missing terminal right stops at once.
    const qint64 keyed = f.cloud.add("/hosts", {{"label", "keyed"}, {"key_id", 4}});
    const qint64 bare = f.cloud.add("/hosts", {{"label", "bare"}});
    const qint64 sftpOnly = f.cloud.add("/hosts", {{"label", "files"}, {"is_team_host", true}, {"allow_terminal", false}});
    show();
    QList<HostOpenRequest> requests;
    QObject::connect(panel, &HostsPanel::hostOpenRequested, [&](const HostOpenRequest &r) { requests.append(r); });

    doubleClick(sftpOnly);
    processEvents();
    EXPECT_EQ(panel->findChild<WorkspaceChoiceDialog *>(), nullptr) << "no terminal right: nothing happens";

    // Cards take the focus and open with Enter, as a double click does.
    f.container->viewLayoutProvider().set("grid");
    processEvents();
    panel->view()->setFocus();
    panel->view()->setCurrentIndex(panel->view()->indexOf(HostsPanel::hostKey(keyed)));
    QTest::keyClick(panel->view(), Qt::Key_Return);
    WorkspaceChoiceDialog *choice = waitForChild<WorkspaceChoiceDialog>(panel);
    ASSERT_NE(choice, nullptr) << "the workspaces were loaded for it";
    EXPECT_EQ(choice->windowTitle(), "Open SSH in Workspace");
    EXPECT_EQ(choice->actionButton()->text(), "Open");
    // Index 1 is "Lab", the second workspace added. Picking another than the first proves that the
    // choice is used and not merely the default.
    choice->list()->setCurrentIndex(1);
    choice->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0].host.id, keyed) << "a key is a stored login: no connect dialog";
    EXPECT_EQ(requests[0].workspaceId, second);
    EXPECT_EQ(requests[0].kind, HostOpenKind::Terminal);
    // Opening also selects the chosen workspace and switches the sidebar to the workspaces; the
    // next dialog relies on that selection for its preset.
    EXPECT_EQ(f.container->workspacesProvider().state().selectedWorkspaceId, second);
    EXPECT_EQ(f.container->sidebarViewProvider().state(), "workspaces");

    // Index 1 is "bare", the second host added. It is opened by a direct call, as the way by mouse
    // and keyboard was covered above.
    panel->openHost(f.lists().hosts().state()[1], HostOpenKind::Terminal);
    choice = waitForChild<WorkspaceChoiceDialog>(panel);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->chosen()->id, second) << "the selected workspace is preselected";
    QTest::keyClick(choice->list(), Qt::Key_Return);
    EXPECT_EQ(choice->findChild<QDialog *>("workspaceNameDialog"), nullptr) << "Enter opens; it adds no workspace";
    ConnectDialog *connect = waitForChild<ConnectDialog>(panel);
    ASSERT_NE(connect, nullptr) << "no stored login: the connect dialog asks";
    connect->passwordEdit()->setText("pw");
    connect->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1].host.id, bare);
    // The typed password travels with this request as its credentials, so whoever opens the tab
    // need not ask again.
    EXPECT_EQ(requests[1].credentials->password, "pw");
}

// A card chosen with one click opens with Enter, as a double click opens it, in both layouts.
TEST_F(HostsPanelTest, AClickedCardOpensWithEnter)
{
    f.cloud.add("/workspaces", {{"name", "Main"}});
    const qint64 keyed = f.cloud.add("/hosts", {{"label", "keyed"}, {"key_id", 4}});
    f.cloud.add("/hosts", {{"label", "other"}, {"key_id", 4}});
    show();
    int opened = 0;
    QObject::connect(panel, &HostsPanel::hostOpenRequested, panel, [&opened] { ++opened; });
    // The panel starts as a list, so beginning with the grid makes both rounds go through a real
    // change of layout on the same panel.
    for (const QString &layout : {QStringLiteral("grid"), QStringLiteral("list")}) {
        f.container->viewLayoutProvider().set(layout);
        processEvents();
        const int before = opened;
        // Clicks 12 pixels inside the top left corner and not in the centre, so a card must take
        // the click near its edge as well.
        QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, {},
                          panel->view()->visualRect(panel->view()->indexOf(HostsPanel::hostKey(keyed))).topLeft() + QPoint(12, 12));
        processEvents();
        EXPECT_EQ(opened, before) << "one click only chooses";
        QTest::keyClick(panel->view(), Qt::Key_Return);
        // The predicate runs repeatedly and drives the dialog itself: while a workspace dialog is
        // found it presses Open and reports false, and once none is left it compares the count.
        // The host has a key, so no connect dialog comes in between.
        EXPECT_TRUE(waitUntil([&] {
            if (auto *choice = panel->findChild<WorkspaceChoiceDialog *>()) {
                choice->actionButton()->click();
                return false;
            }
            return opened == before + 1;
        })) << layout.toStdString();
    }
}

TEST_F(HostsPanelTest, FailedDeletesAndMovesShowAToast)
{
    const qint64 group = f.cloud.add("/hosts/groups", {{"name", "Web"}});
    const qint64 id = f.cloud.add("/hosts", {{"label", "a"}, {"group_id", group}});
    show();
    // Set after show(), and only for changing and deleting hosts, so the lists load normally and
    // the failure comes from the user's action.
    f.cloud.failing = {"PUT /hosts", "DELETE /hosts"};
    // A copy, so it stays usable for both actions even if the list is replaced in between.
    const Host shown = f.lists().hosts().state().first();

    panel->removeFromGroup(shown);
    QDialog *confirm = waitForChild<QDialog>(panel, "confirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>("confirmMessage")->text(), "Remove \"a\" from its group?");
    confirm->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts().last().contains("The cloud refused this."));
    // Without this the second wait would end at once on the toast of the failed move, and the
    // failed delete would go unchecked.
    clearToasts();

    panel->deleteHost(shown);
    confirm = waitForChild<QDialog>(panel, "confirmDialog");
    confirm->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts().last().contains("The cloud refused this."));
    // After a refusal the host must still be in the list, and the cloud's record must still name
    // the old group.
    EXPECT_EQ(f.lists().hosts().state().size(), 1);
    EXPECT_EQ(f.cloud.record("/hosts", id)["group_id"], group);
}

TEST_F(HostsPanelTest, GroupSelectionOffersOtherGroupsAndAddsANewOne)
{
    const qint64 mine = f.cloud.add("/hosts/groups", {{"name", "Mine"}});
    const qint64 id = f.cloud.add("/hosts", {{"label", "a"}, {"group_id", mine}});
    show();
    panel->showGroupSelect(f.lists().hosts().state().first());
    GroupSelectDialog *select = waitForChild<GroupSelectDialog>(panel);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->windowTitle(), "Move to Group");
    // The list starts with one entry and nothing to confirm; the button becomes usable once the
    // new group has been added and selected.
    EXPECT_EQ(select->list()->count(), 1) << "only \"No group\": its own group is not offered";
    EXPECT_FALSE(select->confirmButton()->isEnabled());
    // The dialog for the new group is searched under the selection dialog, not under the panel: it
    // is opened as its child, and the selection stays open behind it.
    select->newGroupButton()->click();
    GroupDialog *make = waitForChild<GroupDialog>(select);
    ASSERT_NE(make, nullptr);
    make->nameEdit()->setText("Fresh");
    make->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return select->list()->count() == 2; }));
    EXPECT_EQ(select->list()->currentText(), "Fresh");
    ASSERT_TRUE(select->confirmButton()->isEnabled());
    select->confirmButton()->click();
    // The cloud appends new records, so the last group is the one just made. Its id is given by
    // the cloud and can be read only after saving.
    const qint64 fresh = f.cloud.records["/hosts/groups"].last()["id"].toInteger();
    ASSERT_TRUE(waitUntil([&] { return f.cloud.record("/hosts", id)["group_id"].toInteger() == fresh; }));
}

TEST_F(HostsPanelTest, DeletingAGroupWithItsHostsGoesHostByHost)
{
    const qint64 web = f.cloud.add("/hosts/groups", {{"name", "Web"}});
    f.cloud.add("/hosts", {{"label", "a"}, {"group_id", web}});
    f.cloud.add("/hosts", {{"label", "b"}, {"group_id", web}});
    const qint64 other = f.cloud.add("/hosts", {{"label", "c"}});
    show();
    panel->showDeleteGroupDialog(f.lists().groups().state().first());
    DeleteGroupDialog *dialog = waitForChild<DeleteGroupDialog>(panel);
    ASSERT_NE(dialog, nullptr);
    // The box starts unticked, meaning the hosts are kept, and the note belongs to that case;
    // ticking the box hides it.
    EXPECT_TRUE(dialog->note()->isVisible());
    dialog->deleteHostsBox()->setChecked(true);
    EXPECT_FALSE(dialog->note()->isVisible());
    dialog->deleteButton()->click();
    // The group is deleted last, so once it is gone the requests for its hosts are done and the
    // counts below are final.
    ASSERT_TRUE(waitUntil([&] { return f.cloud.records["/hosts/groups"].isEmpty(); }));
    ASSERT_EQ(f.cloud.records["/hosts"].size(), 1);
    // The survivor is "c", which had no group: only hosts of the deleted group may go.
    EXPECT_EQ(f.cloud.records["/hosts"].first()["id"].toInteger(), other);
    // The path of a group, /hosts/groups/ and its id, also begins with "/hosts/", so it is counted
    // together with the two hosts: 2 + 1 = 3.
    EXPECT_EQ(f.cloud.seen("DELETE", "/hosts/").size(), 3) << "two hosts, then the group";
}

} // namespace
