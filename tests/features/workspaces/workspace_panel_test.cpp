/*
 * Drives the workspaces panel inside a whole home screen, with a scripted cloud and in-memory
 * stores, and checks what a person would see: which terminal is in front, where the cards lie and
 * which widget has the keyboard. A click or a call on a notifier changes state in the app
 * container, later turns of the event loop render it, and then the widgets are read; that is why
 * processEvents or waitUntil stands between an action and its check. Some tests destroy the screen
 * while the container lives on, to tell the app's state from the widgets'.
 */
#include "features/workspaces/workspace_panel.h"

#include "app/app_container.h"
#include "app/screen_dependencies.h"
#include "config/theme.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "inventory/account_lists.h"
#include "inventory/snippets_notifier.h"
#include "recording_transport.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "features/terminal/tabs_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "features/workspaces/terminal_surface.h"
#include "features/workspaces/terminal_tab_bar.h"
#include "features/home/home_screen.h"
#include "features/workspaces/workspace_choice_dialog.h"
#include "features/workspaces/workspace_grid_view.h"
#include "features/workspaces/grid_settings_popover.h"
#include "features/workspaces/scrollable_tab_row.h"
#include "features/workspaces/tab_chip.h"
#include "features/workspaces/workspace_host_picker.h"
#include "features/workspaces/workspace_list_strip.h"
#include "features/workspaces/workspace_terminal_strip.h"
#include "screenshot.h"
#include "cloud/web_socket_service.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/terminal_session.h"
#include "test_loop.h"
#include "ui/install_theme.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/terminal_widget.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString kWorkspaces = QStringLiteral("workspaces");

// Signs in and shows the home screen on the workspaces view before each test, with two workspaces
// in the cloud: 3 (Ops) and 4 (Dev). Tests steer the cloud through the plain fields below. The
// handler reads them at each request, so a change counts from the next request on.
class WorkspacePanelTest : public ::testing::Test {
protected:
    WorkspacePanelTest()
    {
        // The first branch that matches answers, so their order matters. The workspace list and
        // the session list look at the target alone; the branches for a POST to the same targets
        // must stand before them, or a create would be answered with a list. The refusal of writes
        // likewise stands before the rename of workspace 3. What matches nothing gets an empty
        // object and status 200.
        cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            if (request.target == "/api/auth/me")
                return {200, R"({"id":7,"email":"ada@example.com","name":"Ada Lovelace"})"};
            // Every host id is answered with host 5 on the loopback address, so the SSH tabs of
            // these tests point at this machine.
            if (request.target.startsWith("/api/hosts/"))
                return {200, R"({"id":5,"label":"db-1","hostname":"127.0.0.1","port":1})"};
            if (request.method == "POST" && request.target == "/api/workspaces") {
                staging = true;
                return {200, R"({"id":9,"name":"Staging","sort_order":9})"};
            }
            if (refuseWrites && request.method == "PUT")
                return {500, R"({"message":"Refused."})"};
            if (request.method == "PUT" && request.target == "/api/workspaces/3")
                return {200, R"({"id":3,"name":"Operations","sort_order":0})"};
            // Like the cloud, the list holds what was made (a load may answer after a create).
            if (request.target == "/api/workspaces")
                return {200, staging ? R"([{"id":3,"name":"Ops","sort_order":0},{"id":4,"name":"Dev","sort_order":1},
                                          {"id":9,"name":"Staging","sort_order":9}])"
                                     : R"([{"id":3,"name":"Ops","sort_order":0},{"id":4,"name":"Dev","sort_order":1}])"};
            if (request.method == "DELETE" && request.target.startsWith("/api/workspaces/"))
                return {deleteStatus, deleteStatus == 200 ? "{}" : R"({"message":"Refused."})"};
            if (request.target == "/api/snippets")
                return {200, snippets};
            if (request.method == "POST" && request.target == "/api/sessions")
                return {200, R"({"session_id":"s-opened"})"};
            if (request.target == "/api/sessions" || request.target == "/api/hosts")
                return {200, "[]"};
            return {200, "{}"};
        };
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        auto secure = std::make_unique<MemorySecureStore>();
        // The token is in the store before the container is built, so checkAuth below finds one to
        // check.
        secure->values.insert(QStringLiteral("trvx-token"), QStringLiteral("tok"));
        dependencies.secureStore = std::move(secure);
        container = std::make_unique<AppContainer>(std::move(dependencies));
        runTask(container->authProvider().checkAuth());
        // The web socket is closed again straight after the sign-in, before a screen exists, so
        // the tests get their data from the HTTP answers above.
        container->wsServiceProvider().disconnect();
        screen = std::make_unique<HomeScreen>(homeScreenDependencies(*container));
        // The size the tests start from; those that shrink the window come back to it, since card
        // widths and the chevrons depend on it.
        screen->resize(1400, 900);
        screen->show();
        container->sidebarViewProvider().set(kWorkspaces);
        runTask(container->workspacesProvider().refresh());
        processEvents();
    }

    ~WorkspacePanelTest() override
    {
        // The order matters. The screen goes first because it was built from the container's
        // dependencies, then the tabs are cleared while their notifier still exists, and a turn of
        // the event loop lets deferred deletions run before the container itself goes. The theme
        // belongs to the whole application, so it is set back to dark for the next test, whatever
        // this one installed.
        screen.reset();
        container->wsServiceProvider().disconnect();
        container->tabsProvider().clear();
        processEvents();
        container.reset();
        installTheme(buildDarkTheme());
    }

    TabsNotifier &tabs() { return container->tabsProvider(); }
    WorkspacePanel *panel() { return screen->workspacePanel(); }
    TerminalSurface *surface(const QString &id) { return screen->surface(id); }
    // Adds a tab for host 5 and finds it again by its session id, since the call that adds it is
    // not asked for the tab's id. The counter makes each session id new within a test, so the
    // first match is the right tab. The result is an empty string if no tab was added.
    QString sshTab(qint64 workspace)
    {
        const QString session = QStringLiteral("s-%1").arg(++sessions);
        runTask(tabs().addRemoteTab(session, 5, QStringLiteral("db-1"), workspace));
        for (const TerminalTab &tab : tabs().state().tabs)
            if (tab.sessionId == session)
                return tab.tabId;
        return {};
    }
    // The chip a person sees: the chips of earlier renders wait, hidden, for their deletion.
    static TabChip *shownChip(QWidget *row, const QString &name)
    {
        TabChip *shown = nullptr;
        waitUntil([&] {
            for (TabChip *chip : row->findChildren<TabChip *>(name))
                if (chip->isVisible())
                    shown = chip;
            return shown != nullptr;
        });
        // Null if no chip became visible before the wait ran out, so callers assert on the result
        // before they use it.
        return shown;
    }
    // Sets the layout first and then brings the grid's own entry to the front. The layout alone
    // does not choose what is in front, and the cards are laid out on the turns of the event loop
    // that follow.
    void showGrid(qint64 workspace)
    {
        container->hostTerminalLayoutProvider().set(QStringLiteral("grid"));
        panel()->selectTab(workspace, tab_ids::gridWorkspace(workspace));
        processEvents();
    }

    HttpResponder cloud;
    // The status of the next deletes; anything but 200 comes with a refusal message as its body.
    int deleteStatus = 200;
    // Turns every PUT into a 500, which covers renaming and moving; creating and deleting go on
    // working.
    bool refuseWrites = false;
    int sessions = 0;
    // Set by the first create, so that later loads of the list hold workspace 9 as well.
    bool staging = false;
    // The JSON the snippet list is answered with. A test that changes it has to fetch the list
    // again to see the change.
    QByteArray snippets = "[]";
    // Declared before the screen, so the members' own destruction order would also take the screen
    // down first.
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<HomeScreen> screen;
};

// Notes the addresses of both surfaces, of the SSH connection and of the shell's session, then
// compares them after each switch of layout or workspace. An equal address means the widget was
// given another parent; a rebuilt one would have lost its running session. The parent tells where
// a surface is: the single view, the grid's content, or the hidden holder for tabs that are not in
// front.
TEST_F(WorkspacePanelTest, MovingATabBetweenSingleViewAndGridMovesTheSameSurfaceAndSession)
{
    const QString ssh = sshTab(3);
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    TerminalSurface *sshSurface = surface(ssh);
    TerminalSurface *shellSurface = surface(shell);
    ASSERT_TRUE(sshSurface && shellSurface);
    const SshTerminalConnection *connection = &sshSurface->sshView()->connection();
    const TerminalSession *shellSession = shellSurface->session();
    EXPECT_EQ(shellSurface->parentWidget(), panel()->singleView());
    EXPECT_TRUE(shellSurface->isVisible());
    EXPECT_EQ(sshSurface->parentWidget(), panel()->keepAlive()) << "the tab not in front lives on, hidden";
    ScrollableTabRow *workspaceRow = panel()->listStrip()->row();
    EXPECT_FALSE(workspaceRow->leftButton()->isEnabled() || workspaceRow->rightButton()->isEnabled())
        << "both workspace chips fit: nothing to scroll";
    // Reads the strength of the icon from the alpha of its disabled pixmap. 35 % of 255 is about
    // 89, so the limit of 102 leaves some room for rounding, and a strongest value above 0 rules
    // out an empty picture.
    const QImage dimmed = workspaceRow->leftButton()->icon().pixmap(14, QIcon::Disabled).toImage();
    int strongest = 0;
    for (int y = 0; y < dimmed.height(); ++y)
        for (int x = 0; x < dimmed.width(); ++x)
            strongest = std::max(strongest, qAlpha(dimmed.pixel(x, y)));
    EXPECT_GT(strongest, 0);
    EXPECT_LE(strongest, 0.4 * 255) << "a chevron that cannot scroll is drawn at 35 %";
    // Takes labels from visible chips only, because chips of earlier renders are still children of
    // the row until they are deleted. Labels without text are left out, so the count of titles
    // equals the count of chips.
    const auto shownTitles = [&] {
        QList<QLabel *> titles;
        for (TabChip *chip : panel()->terminalStrip()->row()->findChildren<TabChip *>())
            for (QLabel *label : chip->findChildren<QLabel *>())
                if (chip->isVisible() && !label->text().isEmpty())
                    titles << label;
        return titles;
    };
    // The label must be at least as wide as its text in its own font, or letters would be cut off.
    const auto whole = [](const QLabel *label) {
        return label->width() >= label->fontMetrics().horizontalAdvance(label->text());
    };
    const auto expectWholeTitles = [&](int chips) {
        // New chips show, and take their width, on later turns of the event loop.
        waitUntil([&] {
            const QList<QLabel *> titles = shownTitles();
            return titles.size() == chips && std::all_of(titles.begin(), titles.end(), whole);
        });
        // Collected again after the wait, as the poll keeps no labels. If the wait ran out, the
        // checks below still run and name the chip that is too narrow.
        const QList<QLabel *> titles = shownTitles();
        EXPECT_EQ(titles.size(), chips);
        for (const QLabel *label : titles)
            EXPECT_TRUE(whole(label)) << "a chip shows its whole (already shortened) title: " << label->text().toStdString();
    };
    expectWholeTitles(2);
    // Short of room: the row scrolls instead of squeezing the chips.
    for (int i = 0; i < 4; ++i)
        tabs().openLocalTerminal(3, false);
    // The two tabs from above and the four new ones make six chips. At 700 wide they no longer fit
    // side by side, which shows in the right chevron becoming enabled while each title stays
    // whole.
    screen->resize(700, 900);
    processEvents();
    expectWholeTitles(6);
    EXPECT_TRUE(panel()->terminalStrip()->row()->rightButton()->isEnabled());
    screen->resize(1400, 900);
    processEvents();

    showGrid(3);
    ASSERT_TRUE(panel()->grid()->isVisible());
    for (TerminalSurface *card : {sshSurface, shellSurface}) {
        EXPECT_EQ(card->parentWidget(), panel()->grid()->content());
        EXPECT_TRUE(card->isVisible() && card->framed());
    }
    EXPECT_EQ(surface(ssh), sshSurface);
    EXPECT_EQ(&sshSurface->sshView()->connection(), connection) << "the card is the same view: nothing reconnects";
    EXPECT_EQ(shellSurface->session(), shellSession);

    // Back to tabs: the selected tab's surface moves to the single view and drops its frame, while
    // the other one goes back to the hidden holder with its session running.
    container->hostTerminalLayoutProvider().set(QStringLiteral("tabs"));
    panel()->selectTab(3, ssh);
    processEvents();
    EXPECT_EQ(sshSurface->parentWidget(), panel()->singleView());
    EXPECT_TRUE(sshSurface->isVisible() && !sshSurface->framed());
    EXPECT_EQ(shellSurface->parentWidget(), panel()->keepAlive());
    EXPECT_EQ(&sshSurface->sshView()->connection(), connection);
    EXPECT_EQ(shellSurface->session(), shellSession);

    // Another workspace and back: the sessions stay.
    panel()->selectWorkspace(container->workspacesProvider().state().workspaces[1]);
    processEvents();
    EXPECT_EQ(sshSurface->parentWidget(), panel()->keepAlive());
    panel()->selectWorkspace(container->workspacesProvider().state().workspaces[0]);
    processEvents();
    EXPECT_EQ(surface(shell)->session(), shellSession);
    EXPECT_EQ(&surface(ssh)->sshView()->connection(), connection);
}

TEST_F(WorkspacePanelTest, AnExpandedCardFillsTheGridAndItsClosedTabNeverBlanksIt)
{
    // A braced list is evaluated from left to right, so the tabs are made in this order: the SSH
    // tab, then two shells.
    const QStringList ids{sshTab(3), tabs().openLocalTerminal(3), tabs().openLocalTerminal(3)};
    showGrid(3);
    panel()->toggleExpanded(ids[1]);
    processEvents();
    EXPECT_EQ(panel()->expandedTab(3), ids[1]);
    EXPECT_TRUE(surface(ids[1])->isVisible());
    // The grid keeps 38 of its width for itself, the same amount as in the layout tests, where
    // 1038 gives 1000 for the cards.
    EXPECT_EQ(surface(ids[1])->width(), panel()->grid()->width() - 38);
    EXPECT_FALSE(surface(ids[0])->isVisible());
    EXPECT_FALSE(surface(ids[2])->isVisible());
    EXPECT_EQ(surface(ids[0])->parentWidget(), panel()->grid()->content()) << "hidden, but still in the grid";

    // The expanded card is the app's, not the panel's: a new home screen shows it expanded.
    screen.reset();
    // The old screen is gone before the new one is built, so two screens never stand on the same
    // tabs at once. The new one gets its state from the container alone.
    screen = std::make_unique<HomeScreen>(homeScreenDependencies(*container));
    screen->resize(1400, 900);
    screen->show();
    processEvents();
    EXPECT_EQ(panel()->expandedTab(3), ids[1]);
    ASSERT_TRUE(panel()->grid()->isVisible());
    EXPECT_EQ(surface(ids[1])->width(), panel()->grid()->width() - 38);
    EXPECT_FALSE(surface(ids[0])->isVisible());

    // The same call on the card that is already expanded folds it back, and all three cards show
    // again.
    panel()->toggleExpanded(ids[1]);
    processEvents();
    for (const QString &id : ids)
        EXPECT_TRUE(surface(id)->isVisible()) << id.toStdString();

    // The expanded tab goes some other way than the card's close (its host was deleted).
    panel()->toggleExpanded(ids[2]);
    processEvents();
    tabs().removeTab(ids[2]);
    processEvents();
    // The expanded tab is forgotten along with the tab itself. Were its id kept as the one card to
    // show, the two remaining cards would have no place in the grid.
    EXPECT_FALSE(panel()->expandedTab(3));
    EXPECT_TRUE(panel()->grid()->isVisible());
    EXPECT_TRUE(surface(ids[0])->isVisible() && surface(ids[1])->isVisible());
}

// The local frame's menu offers every snippet of the account in the list's order (no
// system filter, no connection needed); a chosen command goes to the shell without its
// trailing white space and with exactly one line feed, after the confirmation it asks for.
// A local shell's header row and an SSH tab's toolbar are one look: the same height,
// the same font in their text and buttons, the same button and icon sizes.
TEST_F(WorkspacePanelTest, ALocalTabsHeaderLooksLikeAnSshTabs)
{
    const QString ssh = sshTab(3);
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    ASSERT_TRUE(surface(ssh) && surface(shell));
    // The SSH view is built by hand here, so that its toolbar can be found without waiting for a
    // login.
    surface(ssh)->sshView()->build();
    const QWidget *toolbar = surface(ssh)->findChild<QWidget *>(QStringLiteral("terminalToolbar"));
    const QWidget *header = surface(shell)->findChild<QWidget *>(QStringLiteral("localFrameHeader"));
    ASSERT_TRUE(toolbar && header);
    EXPECT_EQ(header->height(), toolbar->height());
    EXPECT_EQ(header->height(), 28);
    // Puts the look into one string, so a failed comparison prints both looks side by side.
    // QFontInfo gives the font really used on this machine and not the one asked for; the height
    // and the icon size are added for tool buttons only.
    const auto look = [](const QWidget *widget) {
        const QFontInfo font(widget->font());
        QString text = QStringLiteral("%1 px, weight %2").arg(font.pixelSize()).arg(font.weight());
        if (const auto *button = qobject_cast<const QToolButton *>(widget))
            text += QStringLiteral(", %1 high, icon %2").arg(button->height()).arg(button->iconSize().width());
        return text.toStdString();
    };
    struct Pair {
        const char *inToolbar;
        const char *inHeader;
    };
    // The first pair compares the status text with the local title, which have different names.
    // The others share one name in both headers, so each is looked up inside its own header and
    // not in the whole surface.
    for (const Pair &pair : {Pair{"terminalStatus", "localFrameTitle"}, Pair{"aiAgentToggle", "aiAgentToggle"},
                             Pair{"snippetsButton", "snippetsButton"}, Pair{"terminalPreferences", "terminalPreferences"},
                             Pair{"terminalClose", "terminalClose"}}) {
        const QWidget *inToolbar = toolbar->findChild<QWidget *>(QLatin1String(pair.inToolbar));
        const QWidget *inHeader = header->findChild<QWidget *>(QLatin1String(pair.inHeader));
        ASSERT_TRUE(inToolbar && inHeader) << pair.inHeader;
        EXPECT_EQ(look(inHeader), look(inToolbar)) << pair.inHeader;
    }
}

// A header's text shows whole where its card leaves room, else what fits and an ellipsis;
// never letters clipped at the buttons.
TEST_F(WorkspacePanelTest, AHeaderTextTooLongForItsCardEndsInAnEllipsis)
{
    const QStringList ssh{sshTab(3), sshTab(3)};
    const QString shell = tabs().openLocalTerminal(3);
    showGrid(3);
    // Checks one card's header text. In either case the text on show must fit the label's inner
    // width; uncut it must equal the whole text, and cut it must be the beginning of that text
    // plus an ellipsis. A failed assertion leaves this lambda only, so the other cards are still
    // checked.
    const auto check = [&](const QString &id, bool cut) {
        TerminalSurface *card = surface(id);
        ASSERT_TRUE(card);
        const bool isShell = id == shell;
        if (!isShell)
            card->sshView()->build();
        processEvents();
        const auto *label = card->findChild<QLabel *>(isShell ? QStringLiteral("localFrameTitle") : QStringLiteral("terminalStatus"));
        ASSERT_TRUE(label);
        const QString whole = isShell ? QStringLiteral("LOCAL") : card->sshView()->connection().statusText();
        const QString shown = label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << shown.toStdString();
        if (!cut) {
            EXPECT_EQ(shown, whole);
            return;
        }
        // The ellipsis is the single character U+2026 and not three dots, so chopping one
        // character leaves exactly the part of the text that was kept.
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    };
    struct Case {
        int columns;
        bool sshCut;
    };
    // With three cards, three columns make them narrow enough to cut the SSH status, and one
    // column leaves room for all of it. The short LOCAL title fits in both cases.
    for (const Case &c : {Case{3, true}, Case{1, false}}) {
        container->workspaceGridSettingsProvider().setColumns(c.columns);
        processEvents();
        SCOPED_TRACE(c.columns);
        for (const QString &id : ssh)
            check(id, c.sshCut);
        check(shell, false);
        saveScreenshot(screen.get(), QStringLiteral("workspace-grid-headers-%1").arg(c.columns));
    }
}

TEST_F(WorkspacePanelTest, TheLocalFrameRunsAnySnippetInItsShell)
{
    // Opens the frame's snippet menu with a click and returns one string per row: the row's key,
    // followed by " off" if the row is disabled. A row without a key therefore reads as just "
    // off". The menu is closed again before returning, so the next call does not pick up the old
    // popup. If no menu opens, the expectation fails and the list is empty.
    const auto menuRows = [&](TerminalSurface *frame) {
        frame->snippetsButton()->click();
        QMenu *menu = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr;
        }));
        QStringList rows;
        if (!menu)
            return rows;
        for (QWidget *row : menu->findChildren<QWidget *>(QStringLiteral("menuRow")))
            rows.append(row->property("key").toString() + (row->isEnabled() ? "" : " off"));
        menu->close();
        processEvents();
        return rows;
    };
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    TerminalSurface *frame = surface(shell);
    ASSERT_TRUE(frame && frame->snippetsButton());
    ASSERT_TRUE(waitUntil([&] { return frame->session()->transport() != nullptr; })) << "the shell started";
    EXPECT_EQ(menuRows(frame), QStringList{" off"}) << "no snippets: the one disabled row";

    // Inside a raw string \n stays two characters, and the JSON parser makes the line feed of it.
    // Snippet 2 thus ends in blanks and line feeds, 3 asks before it runs, and 4 has an empty
    // command.
    snippets = R"([{"id":1,"name":"Windows only","command":"dir","os":"windows"},
                   {"id":2,"name":"Disk","command":"df -h \n\n  ","os":"linux"},
                   {"id":3,"name":"Reboot","command":"sudo reboot","confirm_before_run":true},
                   {"id":4,"name":"Sealed","command":""}])";
    runTask(container->accountListsProvider().snippets().fetch());
    QStringList expected;
    // Built from the notifier's state, so the menu is compared with the list's own order and not
    // with one written down here.
    for (const Snippet &snippet : container->accountListsProvider().snippets().state())
        expected.append(QString::number(snippet.id) + (snippet.command.isEmpty() ? " off" : ""));
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(menuRows(frame), expected) << "every snippet, in the list's order; a sealed one cannot be chosen";

    RecordingTransport program;
    // The recording transport takes the place of the real shell's, so what the frame sends ends up
    // in program.written. The session keeps the address of a local variable, which is why the test
    // puts nullptr back at its end.
    frame->session()->setTransport(&program);
    // Looks the snippet up by its id; an unknown id gives an empty Snippet, with no command to
    // send.
    const auto snippet = [&](qint64 id) {
        for (const Snippet &each : container->accountListsProvider().snippets().state())
            if (each.id == id)
                return each;
        return Snippet{};
    };
    // What reached the shell, without the markers of a bracketed paste (the shell may
    // have asked for them). A paste sends a line feed as Enter, a carriage return.
    const auto sent = [&] { return program.written.replace("\x1b[200~", "").replace("\x1b[201~", ""); };
    const struct {
        qint64 id;
        const char *answer; // the confirmation's button, when it asks
        QByteArray expected;
        const char *why;
    } cases[] = {
        {2, nullptr, "df -h\r", "trailing line feeds and blanks go, one line feed comes"},
        {1, nullptr, "dir\r", "a Windows snippet runs in a local shell too"},
        {3, "cancelButton", "", "not confirmed: nothing is sent"},
        {3, "confirmButton", "sudo reboot\r", "confirmed"},
        {4, nullptr, "", "a blank command sends nothing"},
    };
    for (const auto &c : cases) {
        program.written.clear();
        bool done = false;
        // The coroutine is started and not awaited, because a confirmation waits for a click that
        // has to come from this same thread. The variable task keeps the coroutine alive until
        // done is set, and the waits below turn the event loop meanwhile.
        auto running = [&]() -> QCoro::Task<> {
            co_await frame->runLocalSnippet(snippet(c.id));
            done = true;
        };
        QCoro::Task<> task = running();
        if (c.answer) {
            QPushButton *button = nullptr;
            EXPECT_TRUE(waitUntil([&] { return (button = screen->findChild<QPushButton *>(c.answer)) != nullptr; }));
            if (button)
                button->click();
        }
        EXPECT_TRUE(waitUntil([&] { return done; })) << c.why;
        // When nothing should be sent there is no event to wait for, so the loop runs 200 ms to
        // give a wrong write the time to appear. Otherwise the wait ends as soon as the expected
        // bytes are there.
        if (c.expected.isEmpty())
            runEventsFor(200);
        else
            waitUntil([&] { return sent() == c.expected; });
        EXPECT_EQ(sent(), c.expected) << c.why;
    }

    // The shell brackets pastes: the command is the paste, Enter comes after it, so the
    // shell runs it instead of keeping the line feed in its line.
    frame->session()->feed("\x1b[?2004h");
    // Pastes a probe again and again until it comes out bracketed, since the mode sequence fed
    // above may take effect on a later turn. The record is emptied before each try, so an
    // unbracketed earlier probe cannot spoil the check at its beginning.
    ASSERT_TRUE(waitUntil([&] {
        program.written.clear();
        frame->terminal()->paste(QStringLiteral("x"));
        return program.written.startsWith("\x1b[200~");
    }));
    // Removes the last probe, so the exact comparison below sees the snippet alone: the start
    // marker, the command, the end marker, then a carriage return outside the paste.
    program.written.clear();
    runTask(frame->runLocalSnippet(snippet(2)));
    EXPECT_TRUE(waitUntil([&] { return program.written == "\x1b[200~df -h\x1b[201~\r"; })) << program.written.toStdString();
    // The session outlives this function, while program does not, so it must let go of it here.
    frame->session()->setTransport(nullptr);
}

TEST_F(WorkspacePanelTest, AFourShellGridTilesTwoByTwoInBothThemes)
{
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids.append(tabs().openLocalTerminal(3));
    showGrid(3);
    const WorkspaceGridLayout &layout = panel()->grid()->currentLayout();
    EXPECT_EQ(layout.columns, 2);
    for (int i = 0; i < ids.size(); ++i) {
        // The cards share one parent, so their geometries are in the same coordinates and can be
        // compared directly. The inner loop starts at i + 1 and so checks each pair once, six
        // pairs for four cards.
        const QRect card = surface(ids[i])->geometry();
        EXPECT_TRUE(surface(ids[i])->isVisible()) << i;
        EXPECT_EQ(card.height(), 400) << i;
        for (int j = i + 1; j < ids.size(); ++j)
            EXPECT_FALSE(card.intersects(surface(ids[j])->geometry())) << i << "," << j;
    }
    // A moment for the shells to print their prompts.
    runEventsFor(800);
    for (const auto &[theme, name] : {std::pair{buildLightTheme(), "light"}, std::pair{buildDarkTheme(), "dark"}}) {
        installTheme(theme);
        processEvents();
        saveScreenshot(screen.get(), QStringLiteral("workspace-grid-") + QString::fromLatin1(name));
    }

    // A tab opened into the shown grid lands below the fold: the grid scrolls to it.
    const QString fifth = tabs().openLocalTerminal(3);
    processEvents();
    QWidget *viewport = panel()->grid()->viewport();
    // The card's geometry is in the coordinates of the grid's content, while this rectangle is in
    // those of the viewport and so takes the scrolling into account. The fifth card begins the
    // third row at 10 + 2 * 410 = 830 and ends near 1230, below a window 900 high; it can be in
    // view only if the grid has scrolled.
    const QRect shown(surface(fifth)->mapTo(viewport, QPoint(0, 0)), surface(fifth)->size());
    EXPECT_GT(surface(fifth)->geometry().bottom(), viewport->height()) << "the new card is below the fold";
    EXPECT_TRUE(viewport->rect().contains(shown)) << "and scrolled into view";
}

TEST_F(WorkspacePanelTest, DeletingAWorkspaceClosesItsTabsOnlyOnceTheCloudDeletedIt)
{
    const QString shell = tabs().openLocalTerminal(3);
    const QString other = tabs().openLocalTerminal(4);
    processEvents();
    // A copy, because the list it comes from changes once the delete succeeds.
    const Workspace ops = container->workspacesProvider().state().workspaces[0];
    // Starts the delete, presses the confirmation's button once it exists and waits for the end.
    // It is run twice, first with a refusal and then with success, so both runs go through the
    // same steps and differ only in the cloud's answer.
    const auto deleteConfirmed = [&] {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await panel()->deleteWorkspace(ops);
            done = true;
        };
        QCoro::Task<> task = run();
        QPushButton *confirm = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (confirm = screen->findChild<QPushButton *>("confirmButton")) != nullptr; }));
        confirm->click();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        processEvents();
    };

    deleteStatus = 409;
    deleteConfirmed();
    EXPECT_TRUE(tabs().state().tab(shell)) << "a refused delete leaves the tabs running";
    EXPECT_EQ(container->workspacesProvider().state().workspaces.size(), 2);

    deleteStatus = 200;
    deleteConfirmed();
    EXPECT_FALSE(tabs().state().tab(shell));
    EXPECT_EQ(surface(shell), nullptr);
    EXPECT_TRUE(tabs().state().tab(other)) << "another workspace's tab stays";
    // Workspace 4 is the one left, so it becomes the selected one and its tab comes to the front.
    EXPECT_EQ(container->workspacesProvider().state().selectedWorkspace()->id, 4);
    EXPECT_EQ(tabs().state().activeTabId, other);
}

TEST_F(WorkspacePanelTest, TheDefaultTabAndTheLayoutToggleChooseWhatIsInFront)
{
    TerminalTab ssh;
    ssh.tabId = QStringLiteral("s");
    ssh.type = QStringLiteral("ssh");
    TerminalTab sftp = ssh;
    sftp.tabId = QStringLiteral("f");
    sftp.type = QStringLiteral("sftp");
    // With the grid layout the grid's entry comes first as long as there is a terminal to tile.
    // SFTP tabs alone make no grid, so the first tab is taken, and without tabs the workspace's
    // content page is. With the tabs layout it is the first tab of the list, here the SFTP tab.
    EXPECT_EQ(WorkspacePanel::defaultActiveTab(3, {sftp, ssh}, true), QStringLiteral("grid-workspace-3"));
    EXPECT_EQ(WorkspacePanel::defaultActiveTab(3, {sftp, ssh}, false), QStringLiteral("f"));
    EXPECT_EQ(WorkspacePanel::defaultActiveTab(3, {sftp}, true), QStringLiteral("f"));
    EXPECT_EQ(WorkspacePanel::defaultActiveTab(3, {}, true), QStringLiteral("content-workspaces"));

    panel()->setLayout(4, QStringLiteral("grid"));
    processEvents();
    EXPECT_EQ(container->hostTerminalLayoutProvider().state(), QStringLiteral("grid"));
    EXPECT_EQ(container->settingsProvider().state().value(QStringLiteral("terminalDefaultLayout")),
              QStringLiteral("grid"))
        << "the layout is also the next start's";
    EXPECT_EQ(tabs().state().activeTabId, QStringLiteral("content-workspaces")) << "workspace 4 has no tab";

    const QString shell = tabs().openLocalTerminal(3, false);
    panel()->selectWorkspace(container->workspacesProvider().state().workspaces[0]);
    processEvents();
    EXPECT_EQ(tabs().state().activeTabId, tab_ids::gridWorkspace(3));
    // Puts another view's page in front, so nothing of workspace 3 is there when the layout is set
    // again. The layout is grid already; the call still has to choose a front entry.
    tabs().setActiveTab(QStringLiteral("content-hosts"));
    panel()->setLayout(3, QStringLiteral("grid"));
    processEvents();
    EXPECT_EQ(tabs().state().activeTabId, tab_ids::gridWorkspace(3))
        << "the workspace had no entry in front: its default came back";
    EXPECT_TRUE(surface(shell)->isVisible());
}

// A tab that comes to the front takes the keyboard focus, so typing goes to it at once;
// a later render of the same tab leaves the focus where the user put it.
TEST_F(WorkspacePanelTest, ATabBroughtToTheFrontTakesTheKeyboardFocus)
{
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    ASSERT_NE(surface(shell), nullptr);
    // On a loaded machine the focus can settle a turn of the event loop later.
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(shell)->terminal(); }));

    const QString ssh = sshTab(3);
    panel()->selectTab(3, ssh);
    processEvents();
    ASSERT_NE(surface(ssh), nullptr);
    // The SSH terminal stands in front once its credentials have come.
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(ssh)->terminal(); }));

    panel()->selectTab(3, shell);
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(shell)->terminal(); }));

    // A plain field as a child of the screen, which takes the focus the way any other input would.
    // The rename that follows causes a render without changing the tab in front.
    auto *field = new QLineEdit(screen.get());
    field->show();
    field->setFocus();
    tabs().renameTab(shell, QStringLiteral("build"));
    processEvents();
    EXPECT_EQ(screen->focusWidget(), field) << "the same tab again takes nothing";

    // Back from another view, the tab in front has the keyboard again.
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    processEvents();
    // The focus is parked on the field while the other view shows, so the terminal has to win it
    // back and cannot pass by having kept it.
    field->setFocus();
    container->sidebarViewProvider().set(kWorkspaces);
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(shell)->terminal(); }));
}

// The grid comes back with nothing holding the focus (a start): its first card takes it and
// is marked, so typing goes somewhere at once.
TEST_F(WorkspacePanelTest, AGridShownWithTheFocusFreeFocusesAndMarksItsFirstCard)
{
    const QString first = tabs().openLocalTerminal(3, false);
    const QString second = tabs().openLocalTerminal(3, false);
    // Frees the focus before the grid shows. A widget that still held it would make this a
    // different case, the one in which the grid leaves the focus alone.
    if (QWidget *focused = screen->focusWidget())
        focused->clearFocus();
    showGrid(3);
    ASSERT_TRUE(surface(first)->isVisible() && surface(second)->isVisible());
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(first)->terminal(); }));
    EXPECT_TRUE(waitUntil([&] { return surface(first)->focusMarked(); }));
    EXPECT_FALSE(surface(second)->focusMarked());
}

// A render that moves no card (the window resized) or moves the cards into the grid and
// back out (the layout toggled) leaves the keys with the card the user was typing in: a
// hidden view passed the focus on to the header's "Ask AI", or the grid gave it to its
// first card.
TEST_F(WorkspacePanelTest, TheCardTypedIntoKeepsTheFocusThroughResizesAndLayoutSwitches)
{
    const QString first = tabs().openLocalTerminal(3, false);
    const QString second = tabs().openLocalTerminal(3, false);
    const QString third = tabs().openLocalTerminal(3, false);
    // Qt passes the focus on from a hidden widget only in the active window.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    showGrid(3);
    TerminalWidget *typedInto = surface(second)->terminal();
    typedInto->setFocus();
    ASSERT_TRUE(waitUntil([&] { return screen->focusWidget() == typedInto; }));
    // As a person does: the toggle takes no focus, so Qt gives the click's focus to the screen.
    const auto clickLayout = [&](const QString &value) {
        // More than one button may have this name, so the visible one is taken, and the wait gives
        // a new render the time to show it.
        QToolButton *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QToolButton *candidate : screen->findChildren<QToolButton *>(QStringLiteral("layout-") + value))
                if (candidate->isVisible())
                    button = candidate;
            return button != nullptr;
        }));
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents();
    };

    // The focus is compared right after the events ran and not waited for, because a wait would
    // also pass if the focus had left the card and come back later. The last size is the one the
    // fixture began with.
    for (const QSize size : {QSize(1000, 700), QSize(1600, 1000), QSize(1400, 900)}) {
        screen->resize(size);
        processEvents();
        EXPECT_EQ(screen->focusWidget(), typedInto) << size.width() << "x" << size.height();
    }
    EXPECT_TRUE(surface(second)->focusMarked());
    EXPECT_FALSE(surface(first)->focusMarked());

    // To tabs the last tab comes to the front, and takes the keys.
    clickLayout(QStringLiteral("tabs"));
    ASSERT_EQ(tabs().state().activeTabId, third);
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(third)->terminal(); }));

    // Brings the second card to the front in the single view, so the same terminal is followed
    // through both kinds of parent before the layout goes back to the grid.
    panel()->selectTab(3, second);
    ASSERT_TRUE(waitUntil([&] { return screen->focusWidget() == typedInto; }));
    screen->resize(1000, 700);
    processEvents();
    EXPECT_EQ(screen->focusWidget(), typedInto) << "the single view resized";

    clickLayout(QStringLiteral("grid"));
    ASSERT_TRUE(surface(first)->isVisible() && surface(second)->isVisible());
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == typedInto; })) << "back in the grid";
    EXPECT_TRUE(surface(second)->focusMarked());
    EXPECT_FALSE(surface(first)->focusMarked());
    // One more round of events after the focus was right, so a late render that moves it to the
    // first card would be noticed.
    processEvents();
    EXPECT_EQ(screen->focusWidget(), typedInto);
}

// A host opened from a dialog comes to the front while its login still loads, and the
// focus is back on the button that opened the dialog: the terminal takes the keys once it
// shows, not the button (typing went to the header's buttons).
TEST_F(WorkspacePanelTest, AnSshTabOpenedWhileItsLoginLoadsTakesTheFocusOnceItShows)
{
    // Stands for the button that opened the dialog; it holds the focus while the login loads.
    auto *opener = new QPushButton(QStringLiteral("+"), screen.get());
    opener->show();
    opener->setFocus();
    Host host;
    host.id = 5;
    host.label = QStringLiteral("db-1");
    host.hostname = QStringLiteral("127.0.0.1");
    host.port = 1;
    // Started but not yet run to its end, so the checks below see the tab and its surface at a
    // time when the login may still be loading. Further down runTask takes over the same task and
    // finishes it.
    QCoro::Task<> opening = tabs().connectHost(host, 3);
    processEvents();
    ASSERT_EQ(tabs().state().tabs.size(), 1);
    const QString ssh = tabs().state().tabs.first().tabId;
    ASSERT_NE(surface(ssh), nullptr);
    runTask(std::move(opening));
    // The terminal can be null until the login has come, so it is tested before it is asked
    // whether it shows.
    ASSERT_TRUE(waitUntil([&] { return surface(ssh)->terminal() && surface(ssh)->terminal()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->focusWidget() == surface(ssh)->terminal(); }));
}

// The columns' segments that are not chosen are drawn in the text colour of the theme
// (the app's white button text made them vanish on the light popover), and each is wide
// enough for its label.
TEST_F(WorkspacePanelTest, TheGridColumnSegmentsAreReadableInBothThemes)
{
    for (const auto &[theme, name] : {std::pair{buildLightTheme(), "light"}, std::pair{buildDarkTheme(), "dark"}}) {
        SCOPED_TRACE(name);
        installTheme(theme);
        // Built after the theme is installed and anew for each theme, so no colours are carried
        // over from the other one.
        GridSettingsPopover popover(container->workspaceGridSettingsProvider());
        popover.show();
        processEvents();
        const QColor background = popover.palette().color(QPalette::Window);
        // The stored setting is missing, which means 2 columns; 0 and 3 are therefore segments
        // that are not chosen, and the assertion below makes sure of it.
        for (int value : {0, 3}) {
            auto *segment = popover.findChild<QPushButton *>(QStringLiteral("column-%1").arg(value));
            ASSERT_NE(segment, nullptr);
            ASSERT_FALSE(segment->isChecked());
            EXPECT_GE(segment->width(), segment->fontMetrics().horizontalAdvance(segment->text()) + 8) << value;
            // The strongest contrast inside the segment, its left border left out, is its label's.
            const QImage image = popover.grab(QRect(segment->mapTo(&popover, QPoint(0, 0)), segment->size())).toImage();
            // Looks for the pixel whose lightness differs most from the popover's background.
            // Label text in nearly the background's colour stays close to 0, so a difference above
            // 0.4 means the text can be read. Columns 0 and 1 are skipped, as a border there could
            // give the contrast instead of the text.
            float strongest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 2; x < image.width(); ++x)
                    strongest = std::max(strongest, std::abs(QColor(image.pixel(x, y)).lightnessF() - background.lightnessF()));
            EXPECT_GT(strongest, 0.4f) << value;
        }
    }
}

TEST_F(WorkspacePanelTest, TheHostsTabBarShowsTheViewsTabsAndSwitchesLayouts)
{
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    TerminalTabBar *bar = screen->terminalTabBar();
    processEvents();
    EXPECT_FALSE(bar->isVisible()) << "no tab of the hosts view: no bar";
    // Asks isVisibleTo(bar), which tells whether a chip would show if the bar did, so chips hidden
    // by the row are left out even at a time when the bar itself is not on screen.
    const auto chipNames = [&] {
        QStringList names;
        for (TabChip *chip : bar->row()->findChildren<TabChip *>())
            if (chip->isVisibleTo(bar))
                names.append(chip->objectName());
        return names;
    };

    // Without a workspace id the tab belongs to the hosts view. A new tab is appended, so the last
    // one in the state is the one just added.
    runTask(tabs().addRemoteTab(QStringLiteral("h-1"), 5, QStringLiteral("db-1"), std::nullopt));
    const QString first = tabs().state().tabs.last().tabId;
    runTask(tabs().addRemoteTab(QStringLiteral("h-2"), 5, QStringLiteral("db-1"), std::nullopt));
    const QString last = tabs().state().tabs.last().tabId;
    processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(chipNames(), (QStringList{"chip-content", "chip-" + first, "chip-" + last}));

    // The host list is put in front first, so that applyLayout has to pick an entry. With a
    // terminal in front it keeps that one, as the last call of this test shows.
    tabs().setActiveTab(tab_ids::content(QStringLiteral("hosts")));
    bar->applyLayout(QStringLiteral("grid"));
    processEvents();
    EXPECT_EQ(tabs().state().activeTabId, tab_ids::kGridHosts);
    EXPECT_EQ(chipNames(), (QStringList{"chip-content", "chip-grid"})) << "the terminals are tiled, not listed";
    EXPECT_TRUE(screen->gridMode());

    tabs().setActiveTab(tab_ids::content(QStringLiteral("hosts")));
    bar->applyLayout(QStringLiteral("tabs"));
    EXPECT_EQ(tabs().state().activeTabId, last) << "from the host list the view's last tab comes to the front";
    tabs().setActiveTab(first);
    bar->applyLayout(QStringLiteral("tabs"));
    EXPECT_EQ(tabs().state().activeTabId, first);
    EXPECT_NE(container->settingsProvider().state().value(QStringLiteral("terminalDefaultLayout")), QStringLiteral("grid"))
        << "the menu does not change the stored layout";
}

// The workspaces panel stays alive behind the other views: a hosts view's tab chosen there
// comes to the front and stays, and the workspace has its own tab in front again when shown.
TEST_F(WorkspacePanelTest, AHostsViewTabChosenStaysInFrontWhileAWorkspaceHasTabs)
{
    runTask(tabs().addRemoteTab(QStringLiteral("h-1"), 5, QStringLiteral("db-1"), std::nullopt));
    const QString hostsTab = tabs().state().tabs.last().tabId;
    // Opening the shell makes it the front tab of workspace 3. This is the tab the panel could
    // wrongly bring back while the hosts view is on show.
    const QString shell = tabs().openLocalTerminal(3);
    processEvents();
    container->sidebarViewProvider().set(QStringLiteral("hosts"));
    processEvents();
    TabChip *chip = shownChip(screen->terminalTabBar(), "chip-" + hostsTab);
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, 10));
    processEvents();
    EXPECT_EQ(tabs().state().activeTabId, hostsTab);
    EXPECT_TRUE(surface(hostsTab)->isVisible());

    container->sidebarViewProvider().set(kWorkspaces);
    processEvents();
    EXPECT_EQ(tabs().state().activeTabId, shell);
    EXPECT_TRUE(surface(shell)->isVisible());
}

TEST_F(WorkspacePanelTest, TheNameDialogAddsAndRenamesWorkspaces)
{
    // Fills in the name dialog and confirms it. The dialog must also be visible, because one that
    // is not on show can be found as a child of the screen too. It serves both adding and
    // renaming.
    const auto answer = [&](const QString &text) {
        WorkspaceNameDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<WorkspaceNameDialog *>()) && dialog->isVisible(); }));
        dialog->nameEdit()->setText(text);
        dialog->confirmButton()->click();
    };
    panel()->listStrip()->addButton()->click();
    answer(QStringLiteral("  Staging "));
    ASSERT_TRUE(waitUntil([&] { return container->workspacesProvider().state().workspaces.size() == 3; }));
    EXPECT_EQ(container->workspacesProvider().state().selectedWorkspace()->id, 9) << "the new one is selected";
    // The cloud answers a create with the name Staging whatever was sent, so the trimming of the
    // typed blanks can be seen in the request's body only.
    QByteArray posted;
    for (const auto &request : cloud.requests)
        if (request.method == "POST" && request.target == "/api/workspaces")
            posted = request.body;
    EXPECT_TRUE(posted.contains("\"name\":\"Staging\"")) << "sent trimmed: " << posted.toStdString();

    // The event is sent straight to the chip of Ops, which opens its menu without depending on
    // where the mouse is.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    TabChip *ops = shownChip(panel()->listStrip()->row(), QStringLiteral("workspace-3"));
    ASSERT_TRUE(ops);
    QCoreApplication::sendEvent(ops, &menu);
    QMenu *shown = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (shown = QApplication::activePopupWidget() ? qobject_cast<QMenu *>(QApplication::activePopupWidget()) : nullptr); }));
    // The first action of the menu is the rename. Triggering an action from code does not close
    // its menu, so that is done separately before the dialog is answered.
    shown->actions().first()->trigger();
    shown->close();
    answer(QStringLiteral("Operations"));
    ASSERT_TRUE(waitUntil([&] { return container->workspacesProvider().state().workspaces[0].name == "Operations"; }));
}

TEST(WorkspaceHostPicker, OffersOnlyTheHostsThatAllowTheKind)
{
    installTheme(buildDarkTheme()); // the app's style sheet, which colours buttons
    Host web;
    web.id = 1;
    web.label = QStringLiteral("web");
    web.hostname = QStringLiteral("10.0.0.1");
    web.username = QStringLiteral("ops");
    // A copy of web that differs in its id, its label and in not allowing SFTP, so the result
    // below can depend on that flag alone.
    Host vault = web;
    vault.id = 2;
    vault.label = QStringLiteral("vault");
    vault.allowSftp = false;
    EXPECT_EQ(WorkspaceHostPicker::candidates({web, vault}, true), QList<Host>{web});
    EXPECT_EQ(WorkspaceHostPicker::candidates({web, vault}, false).size(), 2);
    // No port was set on the host, so the 22 comes from its default.
    EXPECT_EQ(HostDropdownField::addressOf(web), QStringLiteral("ops@10.0.0.1:22"));

    // Here SFTP is asked for and the one host does not allow it. There is nothing to choose from:
    // no field is made, the open button is disabled and a hint stands in its place.
    WorkspaceHostPicker none({vault}, true);
    EXPECT_EQ(none.field(), nullptr);
    EXPECT_FALSE(none.openButton()->isEnabled());
    EXPECT_NE(none.findChild<QWidget *>(QStringLiteral("noHostsHint")), nullptr);

    // For a terminal both hosts are offered in the order given, so vault with id 2 comes first and
    // is the one chosen at the start.
    WorkspaceHostPicker picker({vault, web}, false);
    ASSERT_NE(picker.field(), nullptr);
    EXPECT_TRUE(picker.openButton()->isEnabled());
    EXPECT_EQ(picker.field()->selected()->id, 2) << "the first offered host is chosen";
    picker.field()->choose(1);
    EXPECT_EQ(picker.field()->selected()->id, 1);
    // The list opens with a row per host, each its full height (it opened 4 px tall).
    picker.show();
    picker.field()->click();
    QMenu *list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
    EXPECT_GE(list->height(), 2 * 60);
    for (const qint64 id : {1, 2}) {
        const QWidget *row = list->findChild<QWidget *>(QStringLiteral("hostRow-%1").arg(id));
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->height(), 60) << id;
    }
    // Chosen from the keyboard: the list opened on its first host, one down is the second;
    // Enter takes it and closes the list.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(picker.field()->selected()->id, 1);
    EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); })) << "the list closes once a host is chosen";
    // Samples one pixel halfway along the field and 4 down from its top, a spot that shows the
    // background and not the text.
    const QImage field = picker.field()->grab().toImage();
    EXPECT_EQ(field.pixelColor(field.width() / 2, 4), picker.palette().color(QPalette::Base))
        << "a field in the dialog's colours, not an accent button that hides the host's icon";
    auto *close = picker.findChild<QToolButton *>(QStringLiteral("dialogClose"));
    ASSERT_NE(close, nullptr);
    // A new dialog's result is 0, which is also the value of Rejected. Setting Accepted first
    // makes sure that the check sees the work of the click.
    picker.setResult(QDialog::Accepted);
    close->click();
    EXPECT_EQ(picker.result(), QDialog::Rejected) << "the X closes the picker with no host";
}

} // namespace

TEST_F(WorkspacePanelTest, ADropLandsOnTheShownChipWhileAnEarlierRendersChipAwaitsDeletion)
{
    QWidget *row = panel()->listStrip()->row();
    // Selecting the other workspace renders the strip anew. The hidden chips of the render before
    // are still children of the row, and the assertion on their count makes sure that the case
    // under test has really come about.
    container->workspacesProvider().select(container->workspacesProvider().state().workspaces[1]);
    processEvents();
    ASSERT_GT(row->findChildren<TabChip *>(QStringLiteral("workspace-3")).size(), 1) << "no earlier chip left to test with";
    TabChip *dev = shownChip(row, QStringLiteral("workspace-4"));
    TabChip *ops = shownChip(row, QStringLiteral("workspace-3"));
    ASSERT_TRUE(dev && ops);
    ASSERT_TRUE(waitUntil([&] { return !dev->geometry().intersects(ops->geometry()); }));
    QTest::mousePress(dev, Qt::LeftButton, {}, dev->rect().center());
    // The widget that was pressed also gets the release, even outside its own area, so the event
    // goes to dev and the centre of ops is translated into dev's coordinates.
    QTest::mouseRelease(dev, Qt::LeftButton, {}, dev->mapFromGlobal(ops->mapToGlobal(ops->rect().center())));
    // A drop that counts shows as a PUT for workspace 4. One taken up by a hidden chip would send
    // no such request, and the wait would run out.
    const auto moved = [&] {
        for (const auto &request : cloud.requests)
            if (request.method == "PUT" && request.target == "/api/workspaces/4")
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(moved, 5000)) << "Dev dropped on Ops takes its place";
}

TEST_F(WorkspacePanelTest, AMoveRefusedAfterThePanelWentShowsNothing)
{
    TabChip *dev = shownChip(panel()->listStrip()->row(), QStringLiteral("workspace-4"));
    TabChip *ops = shownChip(panel()->listStrip()->row(), QStringLiteral("workspace-3"));
    ASSERT_TRUE(dev && ops);
    // Laid out side by side (the layout runs on a later turn), so the drag crosses over.
    ASSERT_TRUE(waitUntil([&] { return !dev->geometry().intersects(ops->geometry()); }));
    // Dev dragged onto the place of Ops; the cloud refuses the new order.
    refuseWrites = true;
    const QPoint onOps = dev->mapFromGlobal(ops->mapToGlobal(ops->rect().center()));
    QTest::mousePress(dev, Qt::LeftButton, {}, dev->rect().center());
    QTest::mouseRelease(dev, Qt::LeftButton, {}, onOps);
    // The screen goes right after the drop, before the event loop has had a turn to bring the
    // answer. The fixture's destructor resets it again, which does nothing on an empty pointer.
    screen.reset();

    // The notifier belongs to the container and outlives the screen. Its error is the sign that
    // the refusal has arrived, so the check for a toast does not run too early.
    ASSERT_TRUE(waitUntil([this] { return container->workspacesProvider().state().error.has_value(); }));
    processEvents(5);
    // Looks through all windows of the application, because a toast without a parent would belong
    // to no screen and could be found nowhere else.
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_NE(window->objectName(), QStringLiteral("appToast")) << "no toast outlives the panel";
}
