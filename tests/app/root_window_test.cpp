/*
 * Tests the main window against a scripted HTTP responder and in-memory stores: which screen a
 * start leads to, where the window is placed and how closing ends running work. A test first sets
 * the secrets and the responder's handler, then calls start(), which builds the container and the
 * window and waits for the bootstrap. Screen changes and shutdown run through the event loop, so
 * results are mostly awaited with waitUntil. The shutdown tests add their own coroutines and live
 * work to the container's session hooks. The window is built on the container, so it has to be
 * destroyed first.
 */
#include "app/root_window.h"

#include "app/app_container.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "storage/preference_store.h"
#include "session/auth_notifier.h"
#include "features/account/reset_password_screen.h"
#include "features/account/session_restore_screen.h"
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/tabs_notifier.h"
#include "cloud/sentry_reporter.h"
#include "cloud/web_socket_service.h"
#include "test_loop.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <qcoro/qcorosignal.h>
#include <gtest/gtest.h>

namespace {

// A preference store whose disk cannot be read.
class UnreadablePreferenceStore : public MemoryPreferenceStore {
public:
    // Only reading is overridden; the rest of the store behaves as the memory store does.
    std::optional<QVariant> value(const QString &) const override
    {
        throw AppError(QStringLiteral("preferences unreadable"));
    }
};

class RootWindowTest : public ::testing::Test {
protected:
    // Copies the secrets into the secure store, so an entry added to the map afterwards is not
    // seen. A failed assertion in here leaves this helper only, and the calling test goes on.
    void start(std::unique_ptr<MemoryPreferenceStore> preferences = std::make_unique<MemoryPreferenceStore>(),
               QStringList arguments = {QStringLiteral("tarvex")})
    {
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.baseUrl();
        dependencies.preferences = std::move(preferences);
        auto secure = std::make_unique<MemorySecureStore>();
        secure->values = secrets;
        dependencies.secureStore = std::move(secure);
        container = std::make_unique<AppContainer>(std::move(dependencies));
        root = std::make_unique<RootWindow>(*container, makeStartWindow(container->preferenceStore()), arguments);
        ASSERT_TRUE(waitUntil([&] { return root->bootstrapped(); }));
        processEvents();
    }

    // Can run twice, as one test calls it after each pass of its loop and the framework calls it
    // again at the end. The container check covers the second run, when both pointers are already
    // null.
    void TearDown() override
    {
        if (container) {
            // A restored session starts the event socket; let its attempt end first.
            WebSocketService &socket = container->wsServiceProvider();
            waitUntil([&] { return socket.status() != ws_status::kConnecting; });
            socket.disconnect();
        }
        root.reset();
        container.reset();
        processEvents();
    }

    // A local shell that a hang-up does not end; its process id, or 0 when it did not start.
    pid_t startShellIgnoringTheHangUp()
    {
        LocalPtySession &shell = container->localPtyServiceProvider().eventStream().start(QStringLiteral("local-1"), 80, 24);
        QByteArray output;
        const QMetaObject::Connection reading =
            QObject::connect(&shell, &TerminalTransport::output, [&](const QByteArray &bytes) { output += bytes; });
        // The terminal echoes the typed command as well, so the script computes its mark:
        // "trapped-2" appears only after the shell has evaluated 1+1, and by then the trap is set.
        // exec puts sleep in the shell's place under the same process id, and an ignored signal
        // stays ignored across it.
        shell.write("trap '' HUP; echo trapped-$((1+1)); exec sleep 1000\n");
        const bool trapped = waitUntil([&] { return output.contains("trapped-2"); });
        // The lambda writes to the local output, so the connection must end before this function
        // returns.
        QObject::disconnect(reading);
        // Callers must check for a positive id, because kill() takes 0 as the caller's own process
        // group.
        return trapped ? pid_t(shell.processId()) : 0;
    }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> all;
        for (const auto &request : cloud.requests)
            all << request.target;
        return all;
    }

    // Declared first and therefore destroyed last, after the window and the container that send
    // requests to it.
    HttpResponder cloud;
    QMap<QString, QString> secrets;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<RootWindow> root;
};

TEST_F(RootWindowTest, WithoutAStoredTokenShowsTheSignInWithoutAskingTheCloudWhoIsSignedIn)
{
    start();
    EXPECT_EQ(root->screen(), RootWindow::Screen::Login);
    // The responder records each request target, so a missing path shows that the question was not
    // asked.
    EXPECT_FALSE(paths().contains("/api/auth/me"));
}

// The title names the screen; the window never shrinks below a usable size.
TEST_F(RootWindowTest, TitleNamesTheScreenAndTheWindowHasASensibleMinimum)
{
    start();
    EXPECT_EQ(root->window().windowTitle(), QStringLiteral("Tarvex \u2014 Sign In"));
    EXPECT_GE(root->window().minimumWidth(), 600);
    EXPECT_GE(root->window().minimumHeight(), 460);
    // title() is static, so these names can be checked without bringing a window to those screens.
    EXPECT_EQ(RootWindow::title(RootWindow::Screen::VaultUnlock), QStringLiteral("Tarvex \u2014 Unlock Vault"));
    EXPECT_EQ(RootWindow::title(RootWindow::Screen::Home), QStringLiteral("Tarvex"));
}

// The first window fits the screen's free area (a 1280x800 one would not on a small
// screen); a window moved and resized comes back so after a restart.
TEST_F(RootWindowTest, TheWindowFitsItsScreenAndComesBackWhereItWasLeft)
{
    start();
    const QRect available = root->window().screen()->availableGeometry();
    // On a screen wider than the default size the window would fit without being shrunk, and the
    // checks below would show nothing.
    ASSERT_LT(available.width(), window_placement::kDefaultSize.width()) << "the test screen is smaller than the first size";
    EXPECT_LE(root->window().width(), available.width());
    EXPECT_LE(root->window().height(), available.height());
    EXPECT_TRUE(available.contains(root->window().geometry())) << "placed on the screen";

    root->window().show();
    root->window().setGeometry(QRect(available.topLeft() + QPoint(30, 40), QSize(700, 500)));
    PreferenceStore &preferences = container->preferenceStore();
    // The placement is stored through the event loop some time after the move, so the window may
    // not be dropped before the key appears.
    ASSERT_TRUE(waitUntil([&] { return preferences.value(window_placement::kKey).has_value(); }));
    // Read back from the window, since the platform may adjust the requested rectangle.
    const QRect left = root->window().geometry();
    // Only the window is replaced. The container and its preference store live on and play the
    // part of the disk across a restart.
    root.reset();
    root = std::make_unique<RootWindow>(*container, makeStartWindow(container->preferenceStore()), QStringList{QStringLiteral("tarvex")});
    EXPECT_EQ(root->window().geometry(), left);
}

// The failing reads must not stop the bootstrap, or start() would wait for it in vain.
TEST_F(RootWindowTest, BrokenLocalStoreStillEndsOnTheSignInScreen)
{
    start(std::make_unique<UnreadablePreferenceStore>());
    EXPECT_EQ(root->screen(), RootWindow::Screen::Login);
}

// Each case pairs an account answer with the screen it must lead to: no vault fields lead to
// creating a vault, and either the setup flag or the key data leads to unlocking one.
TEST_F(RootWindowTest, StoredSessionLeadsToTheVaultScreenOfItsAccount)
{
    struct Case {
        QByteArray user;
        RootWindow::Screen screen;
    };
    const QList<Case> cases = {
        {R"({"id":1,"email":"a@example.com"})", RootWindow::Screen::VaultCreate},
        {R"({"id":1,"email":"a@example.com","vault_setup":true})", RootWindow::Screen::VaultUnlock},
        // Vault data without the setup flag still means a vault exists.
        {R"({"id":1,"email":"a@example.com","public_key":"cA==","encrypted_private_key":"cA==",)"
         R"("private_key_salt":"cA==","private_key_nonce":"cA=="})",
         RootWindow::Screen::VaultUnlock},
    };
    secrets.insert(QStringLiteral("trvx-token"), QStringLiteral("stored-token"));
    for (const Case &c : cases) {
        // The handler refers to the loop variable, which works because the window and the
        // container of this pass are gone before the next one begins.
        cloud.handler = [&](const HttpResponder::Request &request) {
            if (request.target == "/api/auth/me")
                return HttpResponder::Answer{200, c.user};
            return HttpResponder::Answer{404, R"({"error":"Not found"})"};
        };
        start();
        EXPECT_TRUE(waitUntil([&] { return root->screen() == c.screen; })) << c.user.toStdString();
        // Pushed settings and maintenance notices reach these screens.
        EXPECT_NE(container->wsServiceProvider().status(), ws_status::kDisconnected) << c.user.toStdString();
        // start() replaces the container before the window, so without this call the old window
        // would outlive the container it was built on.
        TearDown();
    }
}

// A 503 says nothing about the token, so the user must land on a retry screen and not on sign-in.
// The handler reads cloudUp at each request, and flipping the flag lets the same handler serve the
// successful retry.
TEST_F(RootWindowTest, UnreachableCloudKeepsTheSessionAndOffersARetry)
{
    secrets.insert(QStringLiteral("trvx-token"), QStringLiteral("stored-token"));
    bool cloudUp = false;
    cloud.handler = [&](const HttpResponder::Request &request) {
        if (!cloudUp)
            return HttpResponder::Answer{503, R"({"message":"Down for a moment"})"};
        if (request.target == "/api/auth/me")
            return HttpResponder::Answer{200, R"({"id":1,"email":"a@example.com","vault_setup":true})"};
        return HttpResponder::Answer{404, R"({"error":"Not found"})"};
    };
    start();
    ASSERT_EQ(root->screen(), RootWindow::Screen::SessionRestoreFailed);
    auto *restore = qobject_cast<SessionRestoreScreen *>(root->screenWidget());
    ASSERT_NE(restore, nullptr);
    const QList<QLabel *> labels = restore->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *label) { return label->text() == "Down for a moment"; }))
        << "the cloud's reason is shown";

    cloudUp = true;
    restore->retryButton()->click();
    EXPECT_TRUE(waitUntil([&] { return root->screen() == RootWindow::Screen::VaultUnlock; }));
}

// The link comes in as a program argument. Its token is percent-encoded, with %2B for a plus sign,
// so "abc%2B1" means "abc+1".
TEST_F(RootWindowTest, ResetLinkShowsThePasswordResetUntilItLeadsBackToSignIn)
{
    start(std::make_unique<MemoryPreferenceStore>(),
          {QStringLiteral("tarvex"), QStringLiteral("tarvex://reset-password?reset_token=abc%2B1")});
    ASSERT_EQ(root->screen(), RootWindow::Screen::ResetPassword);
    auto *reset = qobject_cast<ResetPasswordScreen *>(root->screenWidget());
    ASSERT_NE(reset, nullptr);
    // Emitting the signal directly stands for a completed reset, so the form need not be filled in
    // or sent.
    emit reset->finished();
    EXPECT_TRUE(waitUntil([&] { return root->screen() == RootWindow::Screen::Login; }));
}

// With no token in the link and none stored, the start must end on sign-in as if no link had been
// given.
TEST_F(RootWindowTest, EmptyResetTokenKeepsTheNormalGating)
{
    start(std::make_unique<MemoryPreferenceStore>(),
          {QStringLiteral("tarvex"), QStringLiteral("tarvex://reset-password?reset_token=")});
    EXPECT_EQ(root->screen(), RootWindow::Screen::Login);
}

} // namespace

// The timer is started late on purpose, so the hook stays suspended until the test lets it go. The
// second close arrives while the shutdown is under way and must not begin another, which would add
// further entries to the order.
TEST_F(RootWindowTest, ClosingWaitsForTheChildProcessesThenTheEventConnection)
{
    QTimer childrenEnded;
    childrenEnded.setSingleShot(true);
    QStringList order;
    auto endChildren = [&]() -> QCoro::Task<> {
        co_await qCoro(&childrenEnded, &QTimer::timeout);
        order << "children";
    };
    start();
    container->sessionHooks().endChildProcesses << endChildren;
    // This object limits the connection's life: it is destroyed with the test's locals, so the
    // disconnect in TearDown cannot write to an order list that no longer exists.
    QObject listening;
    QObject::connect(&container->wsServiceProvider(), &WebSocketService::statusChanged, &listening,
                     [&] { order << "socket"; });
    root->window().show();

    root->window().close();
    processEvents(5);
    EXPECT_TRUE(root->window().isVisible()) << "the window stays while the children end";
    EXPECT_TRUE(order.isEmpty());
    root->window().close();
    childrenEnded.start(10);
    ASSERT_TRUE(waitUntil([&] { return !root->window().isVisible(); }));
    EXPECT_EQ(order, QStringList({"children", "socket"})) << "one shutdown, children first";
}

// Nothing to wait for: the shutdown ends inside the close that started it.
TEST_F(RootWindowTest, ClosingWithNothingLeftToEndClosesTheWindow)
{
    start();
    root->window().show();
    root->window().close();
    EXPECT_TRUE(waitUntil([&] { return !root->window().isVisible(); }));
}

// What the close would end is named first; Cancel keeps the window, and "Close anyway"
// or a second close while the question is open closes it.
TEST_F(RootWindowTest, ClosingWithLiveWorkAsksFirst)
{
    start();
    // Two tabs give the question a count to show, and the hook below adds a line of its own; the
    // message must name both.
    container->tabsProvider().openLocalTerminal(1, false, false);
    container->tabsProvider().openLocalTerminal(1, false, false);
    container->sessionHooks().liveWork << [] { return QStringList{QStringLiteral("1 port forward")}; };
    root->window().show();
    // Searches anew on each call, because a dialog remembered from an earlier pass may already be
    // deleted.
    const auto question = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("closeAppQuestion") && widget->isVisible())
                return qobject_cast<QDialog *>(widget);
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs.
        return static_cast<QDialog *>(nullptr);
    };
    // Cancel comes first because it leaves the window open for the next pass. "close" is no button
    // name: it stands for closing the window again while the question is open.
    for (const QString &answer : {QStringLiteral("cancelButton"), QStringLiteral("confirmButton"), QStringLiteral("close")}) {
        root->window().close();
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << answer.toStdString();
        const QString message = question()->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text();
        EXPECT_TRUE(message.contains(QStringLiteral("2 terminal sessions")) && message.contains(QStringLiteral("1 port forward")))
            << message.toStdString();
        if (answer == QLatin1String("close"))
            root->window().close();
        else
            question()->findChild<QPushButton *>(answer)->click();
        if (answer == QLatin1String("cancelButton")) {
            // Gives a shutdown started by mistake the chance to hide the window before the check.
            processEvents(5);
            EXPECT_TRUE(root->window().isVisible());
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return !root->window().isVisible() && !question(); })) << answer.toStdString();
        if (answer == QLatin1String("confirmButton")) {
            // The window is shown again for the last way to answer.
            root = std::make_unique<RootWindow>(*container, makeStartWindow(container->preferenceStore()), QStringList{QStringLiteral("tarvex")});
            ASSERT_TRUE(waitUntil([&] { return root->bootstrapped(); }));
            root->window().show();
        }
    }
}

// The timer is never started, so the hook cannot finish, and only the 50 ms limit can end the
// wait. The window must still close, and the abandoned step must be reported once.
TEST_F(RootWindowTest, AChildThatNeverEndsIsGivenUpAfterTheTimeLimit)
{
    QList<ErrorReport> reports;
    QTimer never;
    auto endChildren = [&]() -> QCoro::Task<> { co_await qCoro(&never, &QTimer::timeout); };
    start();
    container->reporter().setClient([&](const ErrorReport &report, const QList<Breadcrumb> &) { reports << report; });
    container->sessionHooks().endChildProcesses << endChildren;
    root->setShutdownLimitMs(50);
    root->window().show();
    root->window().close();
    ASSERT_TRUE(waitUntil([&] { return !root->window().isVisible(); }));
    // The client writes to the local list, so it is removed before the list goes out of scope;
    // TearDown still runs after that.
    container->reporter().setClient({});
    // Other operations may report too, so only the entries of this one are counted.
    int givenUp = 0;
    for (const ErrorReport &report : reports)
        givenUp += report.operation == "app.terminateChildWindows";
    EXPECT_EQ(givenUp, 1);
}

// The app's exit waits for its local shells, even one that ignores the hang-up: a
// shell left to a reaper thread would outlive the process.
TEST_F(RootWindowTest, ClosingEndsTheLocalShellsFirstEvenOneIgnoringTheHangUp)
{
    // Set before the terminal starts, so the test does not depend on the login shell of whoever
    // runs it.
    qputenv("SHELL", "/bin/sh");
    start();
    const pid_t pid = startShellIgnoringTheHangUp();
    ASSERT_GT(pid, 0);

    root->window().show();
    root->window().close();
    ASSERT_TRUE(waitUntil([&] { return !root->window().isVisible(); }));
    // Signal 0 delivers nothing and only looks the process up. ESRCH means that it is gone
    // altogether; an ended but unreaped process would still be found and fail the check.
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "the shell outlived the window";
}

// Told to end (a signal), the app ends as closing its window does - its shells, even one
// ignoring the hang-up, ended first, a move not yet kept kept - without the question about
// its live work, which goes if it was open.
TEST_F(RootWindowTest, AnEndRequestEndsAsClosingDoesWithoutAsking)
{
    qputenv("SHELL", "/bin/sh");
    start();
    // This gives the second pass a reason to ask, whatever has become of the shell by then.
    container->sessionHooks().liveWork << [] { return QStringList{QStringLiteral("1 port forward")}; };
    const pid_t pid = startShellIgnoringTheHangUp();
    ASSERT_GT(pid, 0);
    const auto question = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("closeAppQuestion") && widget->isVisible())
                return true;
        return false;
    };

    // The first pass ends the app with no question on screen, the second with the question already
    // open, which must then disappear along with the window.
    for (const bool askedFirst : {false, true}) {
        if (askedFirst) {
            root = std::make_unique<RootWindow>(*container, makeStartWindow(container->preferenceStore()), QStringList{QStringLiteral("tarvex")});
            ASSERT_TRUE(waitUntil([&] { return root->bootstrapped(); }));
        }
        root->window().show();
        // The stored placement is removed just before the move, so a value found after the end was
        // written after this point and is not left over from earlier.
        container->preferenceStore().remove(window_placement::kKey);
        root->window().move(root->window().pos() + QPoint(7, 5));
        if (askedFirst) {
            root->window().close();
            ASSERT_TRUE(waitUntil(question));
        }
        root->endWithoutAsking();
        ASSERT_TRUE(waitUntil([&] { return !root->window().isVisible(); })) << askedFirst;
        EXPECT_FALSE(question()) << askedFirst;
        EXPECT_TRUE(container->preferenceStore().value(window_placement::kKey).has_value()) << askedFirst;
    }
    // Checked after both passes, since the shell belongs to the container, which they share.
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "the shell outlived the window";
}
