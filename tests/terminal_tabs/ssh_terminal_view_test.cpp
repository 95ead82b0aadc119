/*
 * Runs SSH terminal views against a local SSH server and judges them by the connection's status,
 * the text on the terminal's grid and the server's own log. A test stores a matching, a false or
 * no host key, opens a view on a tab record, waits for a dialog or a status, and then types,
 * clicks or passes a changed record to setTab. Typed commands let the shell compute part of their
 * output, so the echo of the command line cannot satisfy a check. Results that take time are
 * polled with waitUntil, while checks that nothing happened come after a fixed stretch of running
 * events. The tests on a shared host also read the transcript, the audit bodies and marker files.
 */
#include "terminal_tabs_fixture.h"

#include "key_input.h"
#include "screenshot.h"
#include "inventory/snippets_notifier.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "features/terminal/terminal_services.h"
#include "host_keys/host_key_dialog.h"
#include "ui/drag_grip.h"
#include "features/terminal/assistant_sheet.h"
#include "features/terminal/snippets_button.h"
#include "features/terminal/ssh_terminal_view.h"
#include "features/terminal/terminal_widget.h"
#include "l10n/localization_scope.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <cmath>

namespace {

using Status = SshTerminalConnection::Status;

// The helpers report what they find and assert nothing, so a test has to check the dialog pointer
// itself before using it.
class SshTerminalViewTest : public TerminalTabsTest {
protected:
    // The server is up before a test body begins, because the tests build expected texts and
    // stored keys from its port and fingerprint.
    void SetUp() override { startServer(); }

    // The outcome of waitUntil is dropped on purpose of the return value: after a timeout the
    // caller receives the last lookup, which is null when the view has no such dialog.
    static HostKeyDialog *waitForDialog(QWidget &view)
    {
        HostKeyDialog *dialog = nullptr;
        waitUntil([&] {
            dialog = view.findChild<HostKeyDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    // Joins the text of every label below the dialog, so a check need not know which label holds a
    // phrase. A newline stands between labels, so a phrase split over two of them would not be
    // found.
    static QString dialogText(QWidget *dialog)
    {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }

    // Counts the password refusals in the server's log so far. The number grows over a test, so it
    // is useful as a comparison between two moments.
    int failedLogins() { return int(server->log().count(QLatin1String("Failed password"))); }
};

TEST_F(SshTerminalViewTest, AnUnknownKeyIsAskedBeforeAnyCredentialThenTheShellTakesTypingAndSize)
{
    const auto view = open(sshTab());
    HostKeyDialog *dialog = waitForDialog(*view);
    ASSERT_NE(dialog, nullptr);
    const QString text = dialogText(dialog);
    EXPECT_TRUE(text.contains(QStringLiteral("Unknown Host")));
    EXPECT_TRUE(text.contains(QStringLiteral("The authenticity of host '127.0.0.1:%1' can't be established.").arg(server->port())));
    EXPECT_TRUE(text.contains(QStringLiteral("Algorithm: ssh-ed25519")));
    // The SSH server logs both "Accepted password for" and "Failed password for", so the shared
    // words rule out a login attempt of either outcome.
    EXPECT_FALSE(server->log().contains(QLatin1String("password for"))) << "nothing is sent before the answer";

    dialog->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    EXPECT_EQ(view->connection().statusText(), QStringLiteral("Connected to test-box"));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal"));
    // The language changes while the tab is open: its status line follows.
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    EXPECT_EQ(view->connection().statusText(), QStringLiteral("Verbunden mit test-box"));
    // The label is checked apart from the connection's text, since it could go on showing the old
    // words while the connection already answers in German.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("terminalStatus"))->text(), QStringLiteral("Verbunden mit test-box"));
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
    ASSERT_EQ(knownHosts().getAll().size(), 1);
    EXPECT_EQ(knownHosts().getAll()[0].fingerprintSha256,
              server->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("sha256")));

    // The echoed command holds $((6*7)), so tarvex-42 can come only from the shell's output. In
    // the same way "red" and "green" have escape codes between them in the command, and stand side
    // by side only if the terminal took the colour codes out of the printed text.
    typeLine(*view, QStringLiteral("echo tarvex-$((6*7)) $TERM; printf '\\e[31mred\\e[0m \\e[1;32mgreen\\e[0m\\n'"));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("tarvex-42 xterm-256color")); }));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("red green")); }));
    saveScreenshot(view.get(), QStringLiteral("ssh-terminal-connected"));

    // The PTY follows the view's grid once the size settles.
    const int columnsBefore = view->terminal()->columns();
    view->resize(480, 300);
    // The layout has to shrink the grid before its size is read, or the expected text would
    // describe the old one.
    ASSERT_TRUE(waitUntil([&] { return view->terminal()->columns() < columnsBefore; }));
    processEvents();
    // stty prints rows, a space and columns, and tr turns the space into an x. A grid of 20 rows
    // and 60 columns therefore gives size=20x60.
    const QString expected = QStringLiteral("size=%1x%2").arg(view->terminal()->rows()).arg(view->terminal()->columns());
    // The command runs once, so the new size needs time to reach the PTY first. Typed too early it
    // could print the old size, and no amount of polling would change that line.
    runEventsFor(200);
    typeLine(*view, QStringLiteral("echo size=$(stty size | tr ' ' x)"));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, expected); })) << expected.toStdString();
}

TEST_F(SshTerminalViewTest, AChangedKeyWarnsAndSendsNoCredentialWhenRefused)
{
    // Made-up fingerprints under the server's address make its real key count as changed. With
    // nothing stored it would be an unknown key and lead to the other question.
    trustServerKey(QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"), QStringLiteral("SHA256:other"));
    const QList<KnownHost> before = knownHosts().getAll();
    const auto view = open(sshTab());
    HostKeyDialog *dialog = waitForDialog(*view);
    ASSERT_NE(dialog, nullptr);
    saveScreenshot(dialog, QStringLiteral("host-key-changed"));
    const QString text = dialogText(dialog);
    EXPECT_TRUE(text.contains(QStringLiteral("Host Key Changed!")));
    EXPECT_TRUE(text.contains(QStringLiteral("WARNING: The host key for 127.0.0.1:%1 has changed!").arg(server->port())));
    // The button must not carry the plain wording of a first meeting, so that accepting a changed
    // key reads differently.
    EXPECT_NE(dialog->connectButton()->text(), QStringLiteral("Trust & Connect"));

    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Error; }));
    EXPECT_EQ(view->connection().statusText(), QStringLiteral("Error: Host key verification failed."));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("Connection failed: Host key verification failed.")); }));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal")) << "a first failure stays in the terminal";
    // The whole list is compared, so a refusal may neither replace the stored fingerprints nor
    // remove or add an entry.
    EXPECT_EQ(knownHosts().getAll(), before);
    EXPECT_FALSE(server->log().contains(QLatin1String("password for")));
    // The server writes "Accepted" for a login by any method, so this also covers methods other
    // than a password.
    EXPECT_FALSE(server->log().contains(QLatin1String("Accepted")));
}

TEST_F(SshTerminalViewTest, InGermanTheKeyQuestionStatusAndFailureAreGerman)
{
    LocalizationScope german;
    // The language is set before the view opens, so these texts are made in German from the start
    // and not translated while on the screen.
    german.setLocale(QLocale(QLocale::German));
    trustServerKey(QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"), QStringLiteral("SHA256:other"));
    const auto view = open(sshTab());
    HostKeyDialog *dialog = waitForDialog(*view);
    ASSERT_NE(dialog, nullptr);
    const QString text = dialogText(dialog);
    EXPECT_TRUE(text.contains(QStringLiteral("Hostschlüssel geändert!"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WARNUNG: Der Hostschlüssel von 127.0.0.1:%1 hat sich geändert!").arg(server->port())));
    EXPECT_TRUE(text.contains(QStringLiteral("Algorithmus: ssh-ed25519")));
    EXPECT_EQ(dialog->connectButton()->text(), QStringLiteral("Trotzdem verbinden"));

    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Error; }));
    EXPECT_EQ(view->connection().statusText(), QStringLiteral("Fehler: Überprüfung des Hostschlüssels fehlgeschlagen."));
    // Just the opening words are looked for here, as the reason was already compared in full
    // through the status text.
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("Verbindung fehlgeschlagen: ")); }));
}

TEST_F(SshTerminalViewTest, AWrongPasswordIsNotReplayedUntilTheCredentialsChange)
{
    // With the server's real key stored no question comes up, and the connection goes straight on
    // to the login.
    trustServerKey();
    TerminalTab tab = sshTab(QStringLiteral("not-the-password"));
    const auto view = open(tab);
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Error; }));
    EXPECT_TRUE(view->connection().statusText().startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("Connection failed: ")); }));
    // The server's log can trail the client's error status, so the first refusal has to be in it
    // before the count is taken. A late entry would otherwise look like a second login.
    ASSERT_TRUE(waitUntil([&] { return failedLogins() > 0; }));
    const int failures = failedLogins();

    tab.title = QStringLiteral("renamed");
    view->setTab(tab);
    // There is no event to wait for when nothing should happen, so a second and a half is left in
    // which an unwanted login would reach the log.
    runEventsFor(1500);
    EXPECT_FALSE(view->connection().connecting());
    EXPECT_EQ(failedLogins(), failures) << "a rename does not log in again";

    // The title stays as it was in the last setTab, so the corrected password is the one
    // difference that can start the new attempt.
    tab.credentials->password = server->password();
    view->setTab(tab);
    EXPECT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
}

// The session the server ended keeps its text readable, says how it ended and offers a
// reconnect beneath it.
TEST_F(SshTerminalViewTest, AnEndedSessionKeepsItsTextAndOffersAReconnect)
{
    trustServerKey();
    const auto view = open(sshTab());
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    typeLine(*view, QStringLiteral("echo before-$((1+1)); exit 3"));
    // The status and the screen are updated separately, so both are awaited together. The output
    // before-2 must survive although the shell exits right after printing it.
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Disconnected && shows(*view, QStringLiteral("before-2")); }));
    saveScreenshot(view.get(), QStringLiteral("ssh-terminal-ended"));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal"));
    EXPECT_EQ(view->connection().statusText(), QStringLiteral("Disconnected"));
    auto *bar = view->findChild<QWidget *>(QStringLiteral("sessionEndedBar"));
    ASSERT_NE(bar, nullptr);
    // isVisibleTo asks whether the bar would show within the view, so the answer does not depend
    // on the view itself being on the screen.
    EXPECT_TRUE(bar->isVisibleTo(view.get()));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("sessionEndedText"))->text(),
              QStringLiteral("The server closed the session (exit status 3)."));

    view->findChild<QPushButton *>(QStringLiteral("sessionReconnect"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal"));
    // The pointer from before the reconnect is used again, so the bar has to be hidden when a
    // session starts and not deleted.
    EXPECT_FALSE(bar->isVisibleTo(view.get()));
    // A connected status alone does not show that keys reach the new shell, so a fresh sum is
    // typed and its result awaited.
    typeLine(*view, QStringLiteral("echo again-$((2+3))"));
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("again-5")); }));
}

// A narrow view keeps the assistant in a sheet over the terminal's lower part: the grip
// resizes it and a release settles at the nearer snap size; a wide view puts the panel
// back beside the terminal, and the next sheet starts at its first size again.
TEST_F(SshTerminalViewTest, ANarrowViewHoldsTheAssistantInASheetThatSnaps)
{
    trustServerKey();
    TerminalTab tab = sshTab();
    const auto view = open(tab, {600, 700});
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    tab.aiState.panelOpen = true;
    view->setTab(tab);
    processEvents();
    AssistantSheet *sheet = view->assistantSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(view->assistantSlot()->parentWidget(), sheet);
    QWidget *terminalArea = view->terminal()->parentWidget();
    const int area = terminalArea->height();
    // Gives the y at which the sheet should begin: the bottom edge of the terminal's area in the
    // view's coordinates, less the sheet's height. For an area 500 high that starts at 40, a sheet
    // of 0.62 is 310 high and begins at 40 + 500 - 310 = 230.
    const auto sheetTop = [&] { return terminalArea->mapTo(view.get(), QPoint(0, area)).y() - sheet->height(); };
    EXPECT_NEAR(sheet->height(), 0.62 * area, 1);
    EXPECT_EQ(sheet->geometry().top(), sheetTop()) << "it rises from the terminal's bottom edge";
    EXPECT_EQ(view->terminal()->height(), area) << "the terminal keeps its whole height under the sheet";

    // Plays one press, move and release on the grip. The points are kept in global coordinates and
    // mapped back for each event, because the grip travels with the sheet and a local point from
    // before the move would then mean another place on the screen.
    const auto drag = [&](double dy) {
        QWidget *grip = sheet->grip();
        const QPointF from = grip->mapToGlobal(QPointF(50, 5));
        const auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, grip->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(grip, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + QPointF(0, dy), Qt::LeftButton);
        // At a release Qt reports the buttons still held, hence NoButton, while the button that
        // caused the event is still the left one.
        send(QEvent::MouseButtonRelease, from + QPointF(0, dy), Qt::NoButton);
    };
    // The rows build on each other, starting from a share of 0.62. Up by 0.18 gives 0.80, which is
    // 0.15 from 0.95 and 0.18 from 0.62, so it settles at 0.95. Down by 0.25 gives 0.70, nearer to
    // 0.62. Up by 0.08 gives 0.70 again and falls back to 0.62. Changing the order changes the
    // expected results.
    const struct {
        double dy; // as a share of the area; up is negative
        double settles;
    } releases[] = {{-0.18, 0.95}, {0.25, 0.62}, {-0.08, 0.62}};
    for (const auto &release : releases) {
        drag(release.dy * area);
        // The sheet glides to its snap size after the release, so the share is polled until it has
        // arrived, with a small tolerance for floating point.
        EXPECT_TRUE(waitUntil([&] { return std::abs(sheet->share() - release.settles) < 1e-6; }))
            << release.dy << " settled at " << sheet->share();
        EXPECT_NEAR(sheet->height(), release.settles * area, 1);
    }
    // Grabbed while it glides up, pulled down and let go: it settles by where it was let go.
    drag(-0.18 * area);
    // The release at 0.80 starts a glide towards 0.95, and a share above 0.81 shows that it is
    // under way. Pulling down by 0.35 from somewhere between 0.81 and 0.95 ends between 0.46 and
    // 0.60, so 0.62 is the nearer size. If the first glide went on regardless, the sheet would end
    // at 0.95.
    ASSERT_TRUE(waitUntil([&] { return sheet->share() > 0.81; }));
    drag(0.35 * area);
    EXPECT_TRUE(waitUntil([&] { return std::abs(sheet->share() - 0.62) < 1e-6; })) << sheet->share();

    view->resize(1300, 700);
    processEvents();
    EXPECT_EQ(view->assistantSheet(), nullptr);
    EXPECT_EQ(view->assistantSlot()->parentWidget(), terminalArea) << "beside the terminal again";
    EXPECT_TRUE(view->assistantSlot()->isVisible());
    EXPECT_GE(view->assistantSlot()->width(), 320);

    view->resize(600, 700);
    processEvents();
    // The sheet is asked for anew, since the wide layout had none and the pointer from before must
    // not be used any more.
    ASSERT_NE(view->assistantSheet(), nullptr);
    EXPECT_EQ(view->assistantSheet()->share(), 0.62);

    // Closing goes the same way as opening: the record's panelOpen flag is changed and handed over
    // with setTab.
    tab.aiState.panelOpen = false;
    view->setTab(tab);
    processEvents();
    EXPECT_EQ(view->assistantSheet(), nullptr);
    EXPECT_FALSE(view->assistantSlot()->isVisible());
}

// A reconnect that fails (here the host's key changed and the user refused it) leaves
// the Connect button, not a dead terminal.
TEST_F(SshTerminalViewTest, AFailedReconnectStillOffersConnect)
{
    trustServerKey();
    const auto view = open(sshTab());
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    // The drop comes from the server's side without an exit status, unlike a shell that ends with
    // exit, and so leads to a different text in the bar.
    server->dropConnections(server->port());
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Disconnected; }));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal"));
    // The server's side went: the tab names the closed connection, not just an ended session.
    const QString ended = view->findChild<QLabel *>(QStringLiteral("sessionEndedText"))->text();
    EXPECT_TRUE(ended.startsWith(QStringLiteral("The connection was closed: "))) << ended.toStdString();
    // libssh's words follow, without a second "Connection closed".
    EXPECT_EQ(ended.count(QStringLiteral("closed"), Qt::CaseInsensitive), 1) << ended.toStdString();

    // The matching key is taken out first, so the false fingerprints are what the reconnect finds
    // for this address.
    knownHosts().remove(QStringLiteral("127.0.0.1"), server->port());
    trustServerKey(QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"), QStringLiteral("SHA256:other"));
    view->findChild<QPushButton *>(QStringLiteral("sessionReconnect"))->click();
    HostKeyDialog *dialog = waitForDialog(*view);
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // The same refusal on a first connection leaves the body at "terminal". After an earlier
    // session it has to change to the error page, which carries the retry button used below.
    ASSERT_TRUE(waitUntil([&] { return view->bodyName() == QStringLiteral("connectionError"); }));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("connectionErrorDetail"))->text(),
              QStringLiteral("Host key verification failed."));

    knownHosts().remove(QStringLiteral("127.0.0.1"), server->port());
    // With the matching key back in the store the retry connects without another question.
    trustServerKey();
    view->findChild<QPushButton *>(QStringLiteral("connectionRetry"))->click();
    EXPECT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    EXPECT_EQ(view->bodyName(), QStringLiteral("terminal"));
}

} // namespace

namespace {

// A member's tab on a host shared with restrictions: "touch" may not run.
TerminalTab sharedTab(TerminalTab tab)
{
    // A fixed session id lets a test address the tab through the inputs registry, which goes by
    // session and not by tab.
    tab.sessionId = QStringLiteral("sess-shared");
    tab.host.isTeamHost = true;
    // The audit bodies are later fetched under this same number.
    tab.host.teamHostAccessId = 42;
    tab.host.remoteOs = QStringLiteral("ubuntu");
    tab.host.commandRestrictionsEnabled = true;
    tab.host.customBlockedCommands = {QStringLiteral("touch")};
    return tab;
}

} // namespace

// The shortcuts, the assistant and the session's writer reach the tab through the
// registries, on the same checked path as typing; the transcript keeps what was typed
// and shown but never a line typed at a password prompt; all of it goes with the view.
TEST_F(SshTerminalViewTest, OtherPartsReachTheTabThroughItsRegistriesUntilTheViewGoes)
{
    trustServerKey();
    TerminalServices &services = container->terminalServicesProvider();
    const TerminalTab tab = sharedTab(sshTab());
    // The file's existence tells whether touch ran on the server, whatever the screen shows.
    const QString marker = server->path(QStringLiteral("inserted-marker"));
    auto view = open(tab);
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == Status::Connected; }));
    // The connected status can come before the shell is ready, so its prompt is awaited before the
    // first line is typed.
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("$")); }));

    typeLine(*view, QStringLiteral("echo typed-$((2*3))"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("typed-6")); }));
    // The trailing carriage return stands for the Enter key. Without it the text would stay at the
    // prompt and inserted-8 would not appear.
    services.commands.insertInput(tab.tabId, QStringLiteral("echo inserted-$((4+4))\r"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("inserted-8")); }));
    // The writer's answer tells whether the session was reached. The same call is expected to give
    // false once the view has gone.
    EXPECT_TRUE(services.inputs.write(*tab.sessionId, QStringLiteral("echo written-$((5+5))\r")));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("written-10")); }));

    // A password read without echo: neither the transcript nor the audit sees it.
    typeLine(*view, QStringLiteral("read -s -p 'Password: ' secret; echo; echo length-${#secret}"));
    // The prompt ends without a newline, so it is looked for in the pending output, where an
    // unfinished line is kept.
    ASSERT_TRUE(waitUntil([&] { return services.contexts.pendingOutput(tab.tabId).endsWith(QStringLiteral("Password: ")); }));
    // Typed once the prompt is on the screen, as a person does: the screen is parsed apart
    // from the transcript, and keys typed while it still shows the command line make a line
    // the screen never shows, which the gate of a restricted host refuses.
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("Password: ")); }));
    typeLine(*view, QStringLiteral("hunter2-typed"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("length-13")); }));

    // An inserted line takes the restrictions as typing does.
    services.commands.insertInput(tab.tabId, QStringLiteral("touch ") + marker + QLatin1Char('\r'));
    ASSERT_TRUE(waitUntil([&] { return view->restrictionDialog() != nullptr; }));
    EXPECT_EQ(view->restrictionDialog()->windowTitle(), QStringLiteral("Command prohibited"));
    view->restrictionDialog()->reject();
    // Sends Ctrl+C, at which the shell drops whatever part of the refused line stands at its
    // prompt.
    view->connection().write("\x03");

    const QStringList commands = services.contexts.recentCommands(tab.tabId, 50);
    EXPECT_TRUE(commands.contains(QStringLiteral("echo typed-$((2*3))"))) << commands.join('\n').toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("echo inserted-$((4+4))")));
    const QString output = services.contexts.recentOutput(tab.tabId, 200);
    EXPECT_TRUE(output.contains(QStringLiteral("written-10")));
    EXPECT_FALSE(output.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(commands.join('\n').contains(QStringLiteral("hunter2")));
    // Audit entries travel by HTTP and arrive late. The blocked command was the last one entered,
    // so its entry is awaited before the bodies are read for the earlier lines.
    ASSERT_TRUE(waitUntil([&] { return auditBodies(42).join('\n').contains(QStringLiteral("policy_blocked")); }));
    const QString audit = auditBodies(42).join('\n');
    EXPECT_TRUE(audit.contains(QStringLiteral("echo typed-$((2*3))")));
    EXPECT_FALSE(audit.contains(QStringLiteral("hunter2")));
    // A touch that did slip through would need a moment to create the file, so the check for its
    // absence waits a little.
    runEventsFor(300);
    EXPECT_FALSE(QFile::exists(marker));

    services.commands.clear(tab.tabId);
    EXPECT_TRUE(waitUntil([&] { return !shows(*view, QStringLiteral("typed-6")); }));

    // The services belong to the container and outlive the view, and tab still holds both ids. The
    // calls below therefore name a tab that was known until now and must find nothing behind it.
    view.reset();
    services.commands.insertInput(tab.tabId, QStringLiteral("echo after\r"));
    EXPECT_FALSE(services.inputs.write(*tab.sessionId, QStringLiteral("echo after\r")));
    EXPECT_TRUE(services.contexts.recentCommands(tab.tabId, 50).isEmpty());
    EXPECT_TRUE(services.contexts.recentOutput(tab.tabId, 50).isEmpty());
}

// Snippets run from the toolbar's menu; on a shared host a restricted line in a snippet
// shows "Command prohibited" and nothing of the snippet runs.
TEST_F(SshTerminalViewTest, SnippetsRunFromTheToolbarAndARestrictedOneNeverRuns)
{
    trustServerKey();
    const QString marker = server->path(QStringLiteral("snippet-marker"));
    // In a raw string \n stays two characters, and the JSON parser later turns them into a line
    // break. The second snippet thus has two lines, a harmless echo and a touch of the marker path
    // that replaces %1.
    const char *json = R"json([{"id":1,"name":"Greet","command":"echo snip-$((3*4))","os":"all"},)json"
                       R"json({"id":2,"name":"Mark","command":"echo first\ntouch %1","os":"linux"}])json";
    snippetsJson = QString::fromUtf8(json).arg(marker).toUtf8();
    // The snippets are loaded before the view opens, so its menu has rows to offer when the button
    // is clicked.
    runTask(container->accountListsProvider().snippets().fetch());
    ASSERT_EQ(container->accountListsProvider().snippets().state().size(), 2);
    auto view = open(sharedTab(sshTab()));
    ASSERT_TRUE(waitUntil([&] { return view->snippetsButton()->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("$")); }));

    view->snippetsButton()->click();
    // A row is found by the snippet's id written as text, not by its name or position.
    QWidget *row = menuRow(QStringLiteral("1"));
    ASSERT_NE(row, nullptr);
    saveScreenshot(QApplication::activePopupWidget(), QStringLiteral("snippets-menu"));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("snip-12")); }));

    view->snippetsButton()->click();
    row = menuRow(QStringLiteral("2"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // The restricted command stands on the second line, so the snippet has to be examined as a
    // whole before its permitted first line is sent.
    ASSERT_TRUE(waitUntil([&] { return view->restrictionDialog() != nullptr; }));
    view->restrictionDialog()->reject();
    runEventsFor(300);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(shows(*view, QStringLiteral("first"))) << "no line of a blocked snippet is sent";
    EXPECT_TRUE(waitUntil([&] { return auditBodies(42).join('\n').contains(QStringLiteral("policy_blocked")); }));
}

// Beside the terminal from 860 wide when not taller than wide, else in the sheet over its
// lower part.
TEST_F(SshTerminalViewTest, TheAssistantPanelGoesBesideOrBelowTheTerminal)
{
    trustServerKey();
    TerminalTab tab = sshTab();
    tab.aiState.panelOpen = true;
    struct Case {
        QSize size;
        bool beside;
    };
    // The two cases below the terminal each miss one condition. 820 by 700 is wider than tall but
    // under 860, and 900 by 1000 is wide enough but taller than wide. 1200 by 700 meets both.
    for (const Case &c : {Case{{1200, 700}, true}, Case{{820, 700}, false}, Case{{900, 1000}, false}}) {
        SCOPED_TRACE(c.size.width());
        // A new view is opened for each size, so no layout is carried over from the case before.
        const auto view = open(tab, c.size);
        processEvents();
        ASSERT_TRUE(view->assistantSlot()->isVisibleTo(view.get()));
        if (c.beside) {
            // The cast gives null when the parent is no splitter, so it checks the kind of parent
            // as well as giving access to its orientation.
            const auto *split = qobject_cast<QSplitter *>(view->assistantSlot()->parentWidget());
            ASSERT_NE(split, nullptr);
            EXPECT_EQ(split->orientation(), Qt::Horizontal);
            EXPECT_GE(view->assistantSlot()->width(), 320);
        } else {
            ASSERT_NE(view->assistantSheet(), nullptr);
            EXPECT_EQ(view->assistantSlot()->parentWidget(), view->assistantSheet());
        }
    }
}
