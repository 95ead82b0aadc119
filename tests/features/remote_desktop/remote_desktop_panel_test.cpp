/*
 * Checks how remote desktop hosts are grouped and matched with SSH hosts, and how the panel that
 * lists them reacts to clicks, keys, refused requests and late replies. The first cases call the
 * display functions directly with records built from JSON. The others sign in to a fake cloud,
 * show the panel in a window and change the cloud's records. Those changes reach the panel only
 * after the notifiers fetch again, so a test that edits records after show() fetches and then lets
 * events run.
 */
#include "features/forwarding/forwarding_lists.h"
#include "fake_cloud.h"
#include "inventory_ui/group_select_dialog.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/remote_desktop_display.h"
#include "features/remote_desktop/remote_desktop_lists.h"
#include "features/remote_desktop/remote_desktop_client_dialog.h"
#include "features/remote_desktop/remote_desktop_dialog.h"
#include "features/remote_desktop/remote_desktop_panel.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "cloud/sentry_reporter.h"
#include "config/theme.h"
#include "l10n/localization_scope.h"
#include "screenshot.h"
#include "ui/install_theme.h"
#include "session/auth_notifier.h"
#include "record_rows.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Goes through fromJson(), so a test host is read the same way as a cloud record and a test names
// just the fields it cares about. The id overrides one given in the fields.
RemoteDesktopHost rd(qint64 id, QJsonObject fields = {})
{
    fields.insert("id", id);
    return RemoteDesktopHost::fromJson(fields);
}

// Keeps the order of the hosts, so comparing the result checks their order as well as which ones
// are there.
QList<qint64> ids(const QList<RemoteDesktopHost> &hosts)
{
    QList<qint64> result;
    for (const RemoteDesktopHost &h : hosts)
        result.append(h.id);
    return result;
}

TEST(RemoteDesktopDisplayTest, SectionsFollowProjectsThenOwnGroupsThenTheRest)
{
    // Host 2 has both a project and an own group, host 5 names a group that is not listed, and
    // host 6 is shared without a project. Hosts 2 and 7 belong together although host 4, with
    // another project name, stands between them.
    const QList<RemoteDesktopHost> hosts{
        rd(1, {{"group_id", 20}}),
        rd(2, {{"is_shared", true}, {"project_id", 12}, {"project_name", "Ops"}, {"group_id", 20}}),
        rd(3),
        rd(4, {{"is_shared", true}, {"project_id", 12}, {"project_name", "Ops renamed"}}),
        rd(5, {{"group_id", 99}}),
        rd(6, {{"is_shared", true}}),
        rd(7, {{"is_shared", true}, {"project_id", 12}, {"project_name", "Ops"}}),
    };
    const QList<RemoteDesktopGroup> groups{{20, "B", "#fff"}, {30, "Empty", "#000"}};
    const RemoteDesktopDisplay display = RemoteDesktopDisplay::build(hosts, groups);
    ASSERT_EQ(display.sections.size(), 5);
    // A project section takes the id -200000 minus the project id, here -200000 - 12 = -200012.
    // Being negative, it stays apart from the ids of the user's own groups.
    EXPECT_EQ(display.sections[0].group.id, -200012);
    EXPECT_EQ(ids(display.sections[0].hosts), (QList<qint64>{2, 7})) << "a shared host stays in its project";
    EXPECT_EQ(display.sections[1].group.id, -200012) << "same project id, other name: its own section, same id";
    EXPECT_EQ(display.sections[1].group.name, "Ops renamed");
    // Shared hosts without a project get a section of their own, still below -200000, so code that
    // tells sections apart by their id treats it as shared.
    EXPECT_LT(display.sections[2].group.id, -200000);
    EXPECT_EQ(display.sections[2].group.name, "Shared Remote Desktop");
    EXPECT_EQ(display.sections[3].group.name, "B");
    EXPECT_EQ(ids(display.sections[3].hosts), (QList<qint64>{1}));
    // An own group without hosts keeps its section, unlike a project, which appears only through
    // its hosts.
    EXPECT_TRUE(display.sections[4].hosts.isEmpty());
    EXPECT_EQ(ids(display.ungrouped), (QList<qint64>{3, 5})) << "a group id of no listed group is ungrouped";
}

TEST(RemoteDesktopDisplayTest, TheSshHostOfTheSameAddressGivesStatusWhenItMayOpenATerminal)
{
    const auto ssh = [](qint64 id, QJsonObject fields) {
        fields.insert("id", id);
        return Host::fromJson(fields);
    };
    // Both hosts have the address wanted below. The first is a team host that forbids the terminal
    // and must be passed over, although it comes first in the list.
    const QList<Host> hosts{
        ssh(1, {{"hostname", "box"}, {"is_team_host", true}, {"allow_terminal", false}}),
        ssh(2, {{"hostname", "box"}, {"network", "private"}}),
    };
    // Blanks and upper case do not matter, so " Box" finds "box".
    EXPECT_EQ(remote_desktop_display::matchedSshHost(rd(9, {{"hostname", " Box"}}), hosts)->id, 2);
    // A blank address must match nothing, rather than some SSH host that has no address either.
    EXPECT_FALSE(remote_desktop_display::matchedSshHost(rd(9, {{"hostname", "  "}}), hosts));
    Machine machine;
    // The machine carries the address of the matched SSH host, and that link is what turns its
    // offline state into the status of the remote desktop host.
    machine.ipAddresses = {"box"};
    machine.online = false;
    const RemoteDesktopStatus status = RemoteDesktopStatus::of(rd(9, {{"hostname", " Box"}}), hosts, {machine}, {});
    EXPECT_EQ(status.network, "private");
    EXPECT_EQ(status.online, false) << "the SSH host's address is on a machine that is offline";
    MonitoringState monitoring;
    HostMonitor monitor;
    monitor.id = 4;
    // The monitored host has an address that neither SSH host has, so only the direct comparison
    // with the monitor's endpoint can find it. The network name then comes from the monitor.
    monitor.host = HostMonitorHost{77, "m", "10.0.0.5", "mesh"};
    monitoring.monitors = {monitor};
    const RemoteDesktopStatus byEndpoint = RemoteDesktopStatus::of(rd(9, {{"hostname", "10.0.0.5"}}), hosts, {}, monitoring);
    EXPECT_FALSE(byEndpoint.sshHost);
    ASSERT_TRUE(byEndpoint.monitor);
    EXPECT_EQ(byEndpoint.network, "mesh");
}

struct RemoteDesktopPanelTest : HostsWidgetTest {
    // Members are built from top to bottom, and each of the following is made from those above it:
    // the pins from the preferences, the companion from the pins and the reporter. Keep this
    // order.
    MemoryPreferenceStore preferences;
    RdpCertificatePins pins{preferences};
    SentryReporter reporter;
    // The search places point to /nowhere, so the outcome does not depend on which viewers are
    // installed on the machine running the tests.
    RemoteDesktopCompanionService companion{VaultAccess{f.container->vaultProvider(), f.container->sodiumCryptoProvider()},
                                            pins,
                                            reporter,
                                            {QUrl(), QUrl(), QString(), ViewerSearchPlaces{"/nowhere", "/nowhere", "", "x86_64", "/nowhere"}}};
    RemoteDesktopPanel *panel = nullptr;

    RemoteDesktopPanelTest()
    {
        // The handler is copied before it is replaced. The new one answers the login itself and
        // hands every other request to the copy; calling the member instead would make it call
        // itself without end.
        auto inner = f.cloud.http.handler;
        f.cloud.http.handler = [inner](const HttpResponder::Request &request) -> HttpResponder::Answer {
            if (request.target == "/api/auth/login")
                return {200, R"({"token":"t","user":{"id":1,"email":"a@example.org","name":"A"}})"};
            return inner(request);
        };
        // Runs to its end before a panel exists, so each test starts signed in.
        runTask(f.container->authProvider().login("a@example.org", "pw"));
    }

    // Call it once per test, since it puts a layout on the window. Records added before the call
    // arrive with the first load; later ones need a fetch.
    void show(const QString &layout = "list")
    {
        // Set before the panel is made, so it starts in the wanted layout and does not switch to
        // it afterwards.
        f.container->viewLayoutProvider().set(layout);
        auto *box = new QVBoxLayout(&window);
        panel = new RemoteDesktopPanel({f.lists(), f.container->features().object<RemoteDesktopLists>(), f.container->features().object<ForwardingLists>().machines(), containerMonitoring(*f.container), f.container->authProvider(), f.container->vaultProvider(),
                                        f.container->sodiumCryptoProvider(), f.container->settingsProvider(),
                                        f.container->viewLayoutProvider(), f.container->knownHostsServiceProvider(),
                                        companion, f.container->urlLauncher(),
                                        f.container->features().object<RemoteDesktopTestService>()});
        box->addWidget(panel);
        // The groups request being seen only shows that it was sent. The 200 ms that follow leave
        // time for the replies to arrive and the rows to be drawn.
        ASSERT_TRUE(waitUntil([&] { return f.cloud.seen("GET", "/remote-desktop/groups").size() >= 1; }));
        runEventsFor(200);
    }
    QList<RecordEntry> headers() const { return recordRows(panel, RecordEntry::Kind::Group); }
    int rows() const { return int(recordRows(panel).size()); }
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view around it. The row has to be scrolled into sight for the click to hit it.
    void click(const QString &key) const
    {
        QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, {},
                          panel->view()->visualRect(panel->view()->indexOf(key)).center());
    }
    // Dividers become "-", so a single list comparison covers the entries, their order and where
    // the menu is split.
    static QStringList labels(const QList<ContextMenuItem> &menu)
    {
        QStringList result;
        for (const ContextMenuItem &item : menu)
            result.append(item.isDivider ? "-" : item.label);
        return result;
    }
    // Accepts the confirmation that is open under the panel. It waits for the dialog to appear, so
    // it can follow directly after the action that asks.
    void confirm()
    {
        QDialog *dialog = waitForChild<QDialog>(panel, "confirmDialog");
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton *>("confirmButton")->click();
    }
};

TEST_F(RemoteDesktopPanelTest, EmptyListsInviteToAddAndGroupsWithoutHostsSaySo)
{
    show();
    EXPECT_EQ(panel->findChild<QLabel *>("emptyText")->text(),
              "No remote desktop hosts yet. Click \"+\" to add RDP or VNC.");
    // The switch replaces the empty text; the old label awaits deletion until the loop returns.
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    EXPECT_TRUE(waitUntil([&] {
        const QList<QLabel *> texts = panel->findChildren<QLabel *>("emptyText");
        return std::any_of(texts.begin(), texts.end(), [](const QLabel *label) {
            return label->isVisible() &&
                   label->text() == "Noch keine Remotedesktop-Hosts. Klicken Sie auf „+“, um RDP oder VNC hinzuzufügen.";
        });
    }));
    // Back to English before going on, because the note checked below is compared in English.
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
    processEvents();
    const qint64 group = f.cloud.add("/remote-desktop/groups", {{"name", "Lab"}});
    // The record was added directly to the fake cloud, so the panel learns of it only through this
    // fetch.
    runTask(f.container->features().object<RemoteDesktopLists>().remoteDesktopGroups().fetch());
    processEvents();
    ASSERT_EQ(headers().size(), 1);
    ASSERT_EQ(recordRows(panel, RecordEntry::Kind::Note).size(), 1);
    EXPECT_EQ(recordRows(panel, RecordEntry::Kind::Note)[0].title, "No remote desktop hosts in this group");
    f.cloud.add("/remote-desktop/hosts", {{"label", "w"}, {"hostname", "win"}, {"group_id", group}});
    f.cloud.add("/remote-desktop/hosts",
                {{"label", "s"}, {"protocol", "vnc"}, {"is_shared", true}, {"project_id", 4}, {"project_name", "P"}});
    runTask(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().fetch());
    processEvents();
    // The section of project 4 comes first with the id -200004, and the user's own group Lab
    // follows. Lab now has a host, so its note is gone.
    EXPECT_EQ(headers().size(), 2);
    EXPECT_FALSE(headers()[0].hasMenu) << "a project section has no menu";
    EXPECT_TRUE(headers()[1].hasMenu);
    EXPECT_TRUE(recordRows(panel, RecordEntry::Kind::Note).isEmpty());
    EXPECT_EQ(rows(), 2);
    // A click on the header folds the section. Its one host disappears from the rows, leaving the
    // one in Lab, while both headers stay.
    click(RemoteDesktopPanel::sectionKey(-200004));
    ASSERT_TRUE(panel->collapsedSections().contains(-200004));
    EXPECT_TRUE(headers()[0].collapsed);
    EXPECT_EQ(rows(), 1);
    f.container->viewLayoutProvider().set("grid");
    processEvents();
    EXPECT_TRUE(panel->view()->delegate().grid());
    EXPECT_EQ(rows(), 1) << "collapsed in the grid too";
}

TEST_F(RemoteDesktopPanelTest, HostMenuOffersManagementOnlyOnOwnHosts)
{
    // An own host in a group can be moved or taken out, one without a group can only be added, and
    // a shared host offers nothing but Connect, even when it carries a group id.
    show();
    EXPECT_EQ(labels(panel->hostMenuItems(rd(1, {{"group_id", 5}}))),
              (QStringList{"Connect", "-", "Move to Group", "Remove from Group", "-", "Edit", "-", "Delete"}));
    EXPECT_EQ(labels(panel->hostMenuItems(rd(2))), (QStringList{"Connect", "-", "Add to Group", "-", "Edit", "-", "Delete"}));
    EXPECT_EQ(labels(panel->hostMenuItems(rd(3, {{"is_shared", true}, {"group_id", 5}}))), (QStringList{"Connect"}));
    EXPECT_TRUE(panel->groupMenuItems({-200004, "P", "#fff"}).isEmpty());
}

TEST_F(RemoteDesktopPanelTest, AChangedHostRedrawsItsRowAloneAndEnterConnects)
{
    const qint64 lab = f.cloud.add("/remote-desktop/groups", {{"name", "Lab"}});
    QList<qint64> hosts;
    // Odd numbers go into Lab and even ones stay ungrouped. Hosts 101 and 103, used below, are
    // therefore both in Lab, and the list is long enough to scroll.
    for (int i = 0; i < 200; ++i)
        hosts.append(f.cloud.add("/remote-desktop/hosts",
                                 {{"label", QString("d%1").arg(i)}, {"hostname", QString("10.0.1.%1").arg(i)},
                                  {"port", 3389}, {"group_id", i % 2 ? QJsonValue(lab) : QJsonValue()}}));
    window.resize(900, 500);
    show();
    ASSERT_TRUE(waitUntil([&] { return rows() == 200; }));
    RecordListView *view = panel->view();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    // A persistent index follows its row when others move and turns invalid when the row is
    // removed, so the comparison at the end shows that the current row survived the update.
    const QPersistentModelIndex current = view->indexOf(RemoteDesktopPanel::hostKey(hosts[101]));
    view->setCurrentIndex(current);
    // Read after setting the current row, because that can scroll the view by itself.
    const int scrolled = view->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QList<int> changedRows;
    int structural = 0;
    // Connected only now, so the signals of the first load are not counted.
    QObject::connect(&view->records(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changedRows.append(from.row()); });
    // These two signals have the same signature and can share a loop; modelReset takes no rows and
    // is connected separately.
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        QObject::connect(&view->records(), signal, [&] { ++structural; });
    QObject::connect(&view->records(), &QAbstractItemModel::modelReset, [&] { ++structural; });

    // Label, protocol and port change together but the group does not, so the row keeps its place
    // and one dataChanged must be enough.
    for (QJsonObject &record : f.cloud.records["/remote-desktop/hosts"])
        if (record["id"].toInteger() == hosts[103]) {
            record["label"] = "renamed";
            record["protocol"] = "vnc";
            record["port"] = 5901;
        }
    runTask(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().fetch());
    processEvents();

    const int row = view->indexOf(RemoteDesktopPanel::hostKey(hosts[103])).row();
    EXPECT_EQ(changedRows, QList<int>{row});
    // Removing and inserting the row, or resetting the model, would show the right text too, but
    // could lose the scroll position and the current row.
    EXPECT_EQ(structural, 0);
    const RecordEntry &changed = view->records().entry(row);
    EXPECT_EQ(changed.title, "renamed");
    EXPECT_EQ(changed.leadTag->text, "VNC");
    EXPECT_EQ(changed.subtitle, "10.0.1.103:5901");
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view->currentIndex(), QModelIndex(current));

    view->setFocus();
    // The current row is still host 101, not the renamed one, so Enter acts on the row the user
    // had chosen before the update.
    QTest::keyClick(view, Qt::Key_Return);
    auto *dialog = waitForChild<RemoteDesktopClientDialog>(panel);
    ASSERT_NE(dialog, nullptr) << "Enter on a host connects, as a double click does";
    dialog->reject();
}

TEST_F(RemoteDesktopPanelTest, FailedDeletesGroupMovesAndRemovalsShowAnErrorToast)
{
    const qint64 group = f.cloud.add("/remote-desktop/groups", {{"name", "Lab"}});
    const qint64 other = f.cloud.add("/remote-desktop/groups", {{"name", "Ops"}});
    f.cloud.add("/remote-desktop/hosts", {{"label", "w"}, {"hostname", "win"}, {"group_id", group}});
    show();
    ASSERT_TRUE(waitUntil([&] { return f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().state().size() == 1; }));
    // The second entry names only the common start of the path, so that deleting the host and
    // deleting the group are both refused.
    f.cloud.failing = {"PUT /remote-desktop/hosts", "DELETE /remote-desktop"};
    const RemoteDesktopHost host = f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().state().first();
    // Picks the group by its id and not by its position, so the order of the list does not matter.
    const auto moveToOther = [&] {
        auto *dialog = waitForChild<GroupSelectDialog>(panel);
        ASSERT_NE(dialog, nullptr);
        dialog->list()->setCurrentIndex(dialog->list()->findData(other));
        dialog->confirmButton()->click();
    };
    // Each pair is an action that opens a dialog and the answer to that dialog. The action returns
    // while its dialog is still open, which is why the answer can follow as the next call.
    const std::pair<std::function<void()>, std::function<void()>> actions[] = {
        {[&] { panel->showGroupSelect(host); }, moveToOther},
        {[&] { panel->removeFromGroup(host); }, [&] { confirm(); }},
        {[&] { panel->deleteHost(host); }, [&] { confirm(); }},
        {[&] { panel->deleteGroup(f.container->features().object<RemoteDesktopLists>().remoteDesktopGroups().state().first()); }, [&] { confirm(); }}};
    for (const auto &[action, answer] : actions) {
        action();
        answer();
        ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
        EXPECT_TRUE(toastTexts().last().contains("The cloud refused this."));
        // Without clearing, the toast of this action would satisfy the wait of the next one before
        // its own request had failed.
        clearToasts();
    }
    EXPECT_EQ(f.cloud.seen("PUT", "/remote-desktop/hosts").size(), 2) << "the move and the removal were both sent";
    // After the refusals the lists must still hold what the cloud holds: the host in its first
    // group, and both groups.
    EXPECT_EQ(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().state().first().groupId, group);
    EXPECT_EQ(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().state().size(), 1);
    EXPECT_EQ(f.container->features().object<RemoteDesktopLists>().remoteDesktopGroups().state().size(), 2);
}

TEST_F(RemoteDesktopPanelTest, AnOlderListReplyArrivingLastIsDropped)
{
    show();
    f.cloud.add("/remote-desktop/hosts", {{"label", "old"}});
    auto inner = f.cloud.http.handler;
    int gets = 0;
    // The first request for the hosts is answered 400 ms late. Its content is taken from the
    // records before the delay, so it still says "old" when it arrives after the second reply.
    f.cloud.http.handler = [&, inner](const HttpResponder::Request &request) {
        HttpResponder::Answer answer = inner(request);
        if (request.target == "/api/remote-desktop/hosts" && ++gets == 1)
            answer.delayMs = 400;
        return answer;
    };
    bool slowDone = false;
    // This closure is a temporary, so the coroutine gets what it needs as parameters, which live
    // in its own frame, and captures nothing.
    [](RemoteDesktopHostsNotifier &hosts, bool &done) -> QCoro::Task<> {
        co_await hosts.fetch();
        done = true;
    }(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts(), slowDone);
    // The record may change only after the first request has reached the server; otherwise both
    // replies would say "new" and the order would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return gets == 1; }));
    f.cloud.records["/remote-desktop/hosts"].first()["label"] = "new";
    runTask(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().fetch());
    // The late reply must have come in before the label is read, since before that even a list
    // that accepts stale replies would look right.
    ASSERT_TRUE(waitUntil([&] { return slowDone; }));
    EXPECT_EQ(f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().state().first().label, "new");
}

TEST_F(RemoteDesktopPanelTest, ScreenshotsOfThePanelAndDialogsInBothThemes)
{
    // One host in an own group, one without a group and one in a project, so the pictures show
    // each kind of section.
    const qint64 lab = f.cloud.add("/remote-desktop/groups", {{"name", "Lab"}, {"color", "#22c55e"}});
    f.cloud.add("/remote-desktop/hosts", {{"label", "Windows build"}, {"hostname", "10.0.0.20"}, {"username", "admin"},
                                          {"port", 3389}, {"group_id", lab}});
    f.cloud.add("/remote-desktop/hosts", {{"label", "Design Mac"}, {"protocol", "vnc"}, {"hostname", "10.0.0.31"},
                                          {"port", 5900}, {"color", "#f59e0b"}});
    f.cloud.add("/remote-desktop/hosts", {{"label", "Support desk"}, {"hostname", "10.8.0.4"}, {"is_shared", true},
                                          {"project_id", 2}, {"project_name", "Helpdesk"}});
    window.resize(1100, 720);
    show();
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        // Installed before the dialogs are made, so they are built and drawn in the theme their
        // picture is named after.
        installTheme(mode == ThemeMode::Light ? buildLightTheme() : buildDarkTheme());
        const QString theme = mode == ThemeMode::Light ? "light" : "dark";
        for (const QString &layout : {QStringLiteral("list"), QStringLiteral("grid")}) {
            f.container->viewLayoutProvider().set(layout);
            processEvents();
            saveScreenshot(&window, "remote-desktop-panel-" + layout + "-" + theme);
        }
        auto *dialog = new RemoteDesktopDialog({f.lists(), f.container->features().object<RemoteDesktopLists>(), f.container->features().object<ForwardingLists>().machines(), containerMonitoring(*f.container), f.container->authProvider(), f.container->vaultProvider(),
                                                f.container->sodiumCryptoProvider(), f.container->settingsProvider(),
                                                f.container->viewLayoutProvider(), f.container->knownHostsServiceProvider(),
                                                companion, f.container->urlLauncher(),
                                                f.container->features().object<RemoteDesktopTestService>()},
                                               "rdp", std::nullopt, &window);
        dialog->show();
        processEvents();
        // The pictures themselves are not compared. This is the check that the dialog fits its
        // Save button in full.
        EXPECT_TRUE(showsWhole(dialog, dialog->saveButton()));
        saveScreenshot(dialog, "remote-desktop-host-dialog-" + theme);
        // Deleted at once, so no dialog of this theme is left on the window for the next picture.
        delete dialog;
        auto *connect = new RemoteDesktopClientDialog({companion, f.container->urlLauncher(), f.container->settingsProvider()},
                                                      f.container->features().object<RemoteDesktopLists>().remoteDesktopHosts().state().first(), &window);
        connect->show();
        // The button for checking again shows once the search for a viewer has come up empty, so
        // the picture is taken of the settled state and not of the search.
        ASSERT_TRUE(waitUntil([&] { return connect->checkAgainButton()->isVisibleTo(connect); }));
        saveScreenshot(connect, "remote-desktop-connect-dialog-" + theme);
        delete connect;
    }
    installTheme(buildDarkTheme());
}

} // namespace
