#include "assistant_fixture.h"

#include "app/app_container.h"
#include "features/assistant/ai_agent_panel.h"
#include "features/assistant/assistant_dependencies.h"
#include "features/assistant/composer.h"
#include "features/assistant/message_bubble.h"
#include "features/terminal/tabs_notifier.h"
#include "features/terminal/terminal_services.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "config/theme.h"
#include "inventory/account_lists.h"
#include "inventory/company_access_notifier.h"
#include "screenshot.h"
#include "ui/install_theme.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include "l10n/localization_scope.h"
#include <gtest/gtest.h>

namespace {

// The visible dialog of the given name, waited for.
QDialog *waitForDialog(const QString &name)
{
    // Stays null when the wait gives up, so callers assert on the result before they use it.
    QDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->objectName() == name) {
                found = dialog;
                return true;
            }
        // A dialog that sits inside another widget is not a top-level one, so the second pass
        // looks through every widget.
        for (QWidget *widget : QApplication::allWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->objectName() == name) {
                found = dialog;
                return true;
            }
        return false;
    });
    return found;
}

QString dialogMessage(QDialog *dialog)
{
    const auto *label = dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"));
    // A dialog without that label gives an empty text, which fails the caller's comparison instead
    // of crashing the test.
    return label ? label->text() : QString();
}

// Opens one connected tab and offers the hooks a panel needs, recording what the panel inserts and
// runs.
class AssistantPanelTest : public ::testing::Test {
protected:
    AssistantPanelTest()
    {
        // The world's own handler is kept before it is replaced, so requests not answered below
        // still reach it.
        base = world.cloud.server.handler;
        // companyMe is read when a request arrives, so a test can change the role and load again.
        world.cloud.server.handler = [this](const HttpResponder::Request &request) {
            if (request.target == "/api/sessions" && request.method == "POST")
                return HttpResponder::Answer{200, R"({"session_id":"sess-1"})"};
            if (request.target == "/api/companies/me")
                return HttpResponder::Answer{200, companyMe};
            return base(request);
        };
        AppDependencies dependencies;
        dependencies.apiUrl = world.cloud.server.baseUrl();
        dependencies.preferences = std::make_unique<MemoryPreferenceStore>();
        dependencies.secureStore = std::make_unique<MemorySecureStore>();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        Host host;
        host.id = 5;
        host.label = QStringLiteral("web-1");
        host.hostname = QStringLiteral("10.0.0.5");
        host.remoteOs = QStringLiteral("Ubuntu");
        // The connection must be complete before the next line, which takes the id of the first
        // tab. Its session request is answered above with sess-1, the id that the history test
        // uses later.
        runTask(tabs().connectHost(host, 1));
        tabId = tabs().state().tabs.first().tabId;
        tabs().setAiPanelOpen(tabId, true);
        // Looks at reply on every request, so a test changes the provider's answer by assigning
        // the member.
        world.openAi.handler = [this](const ProviderStandIn::Request &) { return reply; };
    }

    TabsNotifier &tabs() { return container->tabsProvider(); }
    // Looks the tab up anew on each call, so it shows the present state; the tab opened in the
    // constructor must still exist.
    const TerminalAiState &aiState() { return tabs().state().tab(tabId)->aiState; }

    std::unique_ptr<AiAgentPanel> openPanel(bool withDiagnostics = true)
    {
        AssistantPanelRequest request;
        request.tabId = tabId;
        request.insertCommand = [this](const QString &command) {
            // Records the whole command but may report just its first line, as a terminal that
            // accepted no more would. The panel learns from the returned text what really went in.
            inserted << command;
            return firstLineOnly ? command.section(QLatin1Char('\n'), 0, 0) : command;
        };
        // Without this hook the panel has no way to run commands, and a slash command becomes an
        // ordinary prompt.
        if (withDiagnostics)
            request.runDiagnostics = [this](QString slash, QStringList commands) -> QCoro::Task<QString> {
                // The slash command goes in ahead of its commands, so ran.first() is always the
                // name of the workflow.
                ran << slash;
                ran << commands;
                co_return diagnosticOutput;
            };
        // Agent, history, vault and failure recorder come from the world, while tabs, session and
        // settings come from the container. A test has to change the right one of the two to
        // affect the panel.
        auto panel = std::make_unique<AiAgentPanel>(
            AssistantDependencies{tabs(), world.agent, world.history, container->terminalServicesProvider().contexts,
                                  world.vault, container->authProvider(), container->accountListsProvider().companyAccess(), container->webPortalServiceProvider(),
                                  container->runtimeConfigProvider(), container->settingsProvider(), world.failures},
            request);
        // A fixed size before showing, so that tests of wrapping and heights start from the same
        // layout.
        panel->resize(460, 720);
        panel->show();
        return panel;
    }

    // Runs the send to its end, so it suits questions that open no dialog; where one is expected,
    // a test calls send itself and answers the dialog first.
    void ask(AiAgentPanel &panel, const QString &text)
    {
        panel.composer()->input()->setPlainText(text);
        runTask(panel.send());
    }

    AssistantWorld world;
    std::function<HttpResponder::Answer(const HttpResponder::Request &)> base;
    std::unique_ptr<AppContainer> container;
    QString tabId;
    ProviderStandIn::Answer reply = ProviderStandIn::openAiReply(QStringLiteral("ok"));
    // Holds the commands as the panel passed them, before any cut to the first line.
    QStringList inserted;
    bool firstLineOnly = false;
    QStringList ran;
    QByteArray companyMe = R"({"current_company_role":null})";
    // The last line carries a made-up token, which must not reach the provider, between lines that
    // must.
    QString diagnosticOutput = QStringLiteral("Filesystem Size\n/dev/sda1 40G\nexport API_TOKEN=tok_42");
};

TEST_F(AssistantPanelTest, SetupStateUntilAProviderIsConfigured)
{
    runTask(world.agent.load());
    auto panel = openPanel();
    // The panel's own start (settings, history, models) is over.
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    // The model list is filled even though no provider is set up, so waiting for it works in this
    // state too.
    EXPECT_EQ(panel->bodyName(), QStringLiteral("setup"));
    EXPECT_FALSE(panel->composer()->isVisible());
    world.addProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    // The provider is now there but its sealed settings cannot be read, so the panel asks for an
    // unlock instead of a setup.
    world.vault.lock();
    runTask(world.agent.load());
    EXPECT_EQ(panel->bodyName(), QStringLiteral("unlock"));
    // Unlocking reloads the settings: the composer comes without reopening the panel.
    VaultKeyPair pair = runTask(world.crypto.get())->randomBoxKeyPair();
    world.cloud.providerSettings = {};
    // The settings are sealed for the new pair, the one the vault is about to be unlocked with.
    // The public key has to be read before the pair is moved away in the next line.
    world.addProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}}, pair.publicKeyBase64());
    world.vault.unlock(std::move(pair));
    // The state of a panel that is ready but has no messages yet.
    ASSERT_TRUE(waitUntil([&] { return panel->bodyName() == QStringLiteral("empty"); }));
    EXPECT_TRUE(panel->composer()->isVisible());
    EXPECT_TRUE(aiState().terminalContext.has_value());
}

// A company's admins and members leave the provider settings to its owner.
TEST_F(AssistantPanelTest, OnlyThoseWhoMayManageTheSettingsAreOfferedThem)
{
    runTask(world.agent.load());
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    // Null stands for someone without a company, who manages the settings just as an owner does.
    const QList<std::pair<QByteArray, bool>> roles{
        {R"({"current_company_role":null})", true},
        {R"({"current_company_role":"owner"})", true},
        {R"({"current_company_role":"admin"})", false},
        {R"({"current_company_role":"member"})", false},
    };
    for (const auto &[reply, manages] : roles) {
        SCOPED_TRACE(reply.toStdString());
        companyMe = reply;
        // The role reaches the panel only through a fresh load, as changing companyMe alone sends
        // nothing.
        runTask(container->accountListsProvider().companyAccess().load());
        // isVisibleTo asks about the button in relation to the panel, so the result does not
        // depend on whether the panel itself is on screen.
        EXPECT_EQ(panel->findChild<QToolButton *>(QStringLiteral("aiAgentSettings"))->isVisibleTo(panel.get()), manages);
        EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("setupText"))->text(),
                  manages ? l10n().aiAgentSetupDescription() : l10n().aiAgentCompanyNotConfigured());
    }
}

TEST_F(AssistantPanelTest, AskAnswerInsertAndRiskyBadge)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk-panel")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    // The answer arrives in two stream pieces and holds one harmless and one destructive block.
    // The first block starts with a shell prompt, which has to be gone by the time the command is
    // inserted.
    reply = ProviderStandIn::openAiStream({QStringLiteral("Check it:\n```bash\n$ df -h\n```\nor wipe:\n"),
                                           QStringLiteral("```bash\nrm -rf /var/tmp/*\n```")},
                                          true, 20);
    // The blanks around the question are there to be trimmed, as the first bubble shows.
    ask(*panel, QStringLiteral("  How full is the disk?  "));
    EXPECT_TRUE(panel->composer()->text().isEmpty());
    const QList<MessageBubble *> bubbles = panel->bubbles();
    ASSERT_EQ(bubbles.size(), 2);
    EXPECT_EQ(bubbles[0]->message().content, QStringLiteral("How full is the disk?"));
    // Two code blocks but one badge: it belongs to the rm command.
    EXPECT_EQ(bubbles[1]->findChildren<QLabel *>(QStringLiteral("riskyBadge")).size(), 1);
    EXPECT_EQ(aiState().messages.size(), 2);
    const QByteArray body = world.openAi.requests.last().body;
    // The body is JSON, so the line break appears as a backslash and an n, which the literal has
    // to spell out.
    EXPECT_TRUE(body.contains("User request:\\nHow full is the disk?"));
    EXPECT_FALSE(body.contains("\"role\":\"system\"")); // a typed request carries its context in the agent prompt

    // The buttons follow the order of the code blocks: the first inserts df -h, the second the rm
    // command.
    const QList<QToolButton *> inserts = bubbles[1]->findChildren<QToolButton *>(QStringLiteral("insertCommand"));
    ASSERT_EQ(inserts.size(), 2);
    // In the tab's initial access mode even a harmless command is confirmed first.
    inserts[0]->click();
    QDialog *confirm = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(dialogMessage(confirm), l10n().insertCommandIntoTerminalConfirm());
    confirm->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return inserted.size() == 1; }));
    EXPECT_EQ(inserted.first(), QStringLiteral("df -h"));

    // Full access: a harmless command goes at once, a destructive one still asks.
    tabs().setAiAccessMode(tabId, AiAccessMode::fullAccess);
    // No dialog is answered here, so the task can only finish if none was opened.
    runTask(panel->insertCommand(QStringLiteral("uptime")));
    EXPECT_EQ(inserted.last(), QStringLiteral("uptime"));
    inserts[1]->click();
    confirm = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(dialogMessage(confirm), l10n().destructiveCommandIntoTerminalConfirm());
    confirm->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    // Lets the cancelled insert come to its end before the count is taken.
    processEvents();
    // Still df -h and uptime: the cancelled rm was not inserted.
    EXPECT_EQ(inserted.size(), 2);
}

// A short question used to wrap into a narrow column whose second line was cut off.
TEST_F(AssistantPanelTest, EveryBubbleShowsItsWholeText)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    // Long enough to wrap over several lines, with a code block below it, next to the short
    // question and answer of the other bubbles.
    reply = ProviderStandIn::openAiReply(QStringLiteral(
        "You listed the disk usage of every mounted file system, then the inode usage, and then the twenty largest "
        "folders under your home.\n```bash\ndf -h\n```"));
    ask(*panel, QStringLiteral("What did I just do in this terminal?"));
    ask(*panel, QStringLiteral("ok"));
    // Gives the layout time to settle, since heights read right after the answer may still be
    // changing.
    runEventsFor(200);
    const QList<MessageBubble *> bubbles = panel->bubbles();
    ASSERT_EQ(bubbles.size(), 4);
    for (const MessageBubble *bubble : bubbles) {
        for (const QLabel *text : bubble->findChildren<QLabel *>(QStringLiteral("messageText")))
            EXPECT_TRUE(showsWhole(bubble, text)) << text->text().toStdString();
        // A bubble lower than its height for this width would cut off its last line.
        EXPECT_GE(bubble->height(), bubble->heightForWidth(bubble->width()));
    }
    // A label with two lines would be at least twice the line spacing high, so staying below that
    // means one line.
    EXPECT_LT(bubbles[0]->findChild<QLabel *>(QStringLiteral("messageText"))->height(),
              2 * bubbles[0]->fontMetrics().lineSpacing())
        << "a short question stays on one line";
}

TEST_F(AssistantPanelTest, MultiLineInsertIsConfirmedAndSaysWhenOnlyOneLineWent)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    // A harmless command of more than one line is still confirmed in this mode.
    tabs().setAiAccessMode(tabId, AiAccessMode::approveForMe);
    firstLineOnly = true;
    // The task is kept and not run to its end, because it waits for the dialog that is answered
    // below.
    auto insert = panel->insertCommand(QStringLiteral("cd /srv\nls"));
    QDialog *confirm = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(confirm, nullptr);
    // The number in the question is the count of lines: "cd /srv" and "ls" make two.
    EXPECT_EQ(dialogMessage(confirm), l10n().aiInsertMultiLineConfirm(2));
    confirm->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    runTask(std::move(insert));
    // The hook returned "cd /srv" for a two-line command, and the panel has to tell the user that
    // the rest did not go in.
    EXPECT_EQ(panel->noticeText(), l10n().aiInsertedFirstLineOnly());
}

TEST_F(AssistantPanelTest, DiagnosticRunListsWhatRunsAndSendsRedactedOutput)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    // Capitals are accepted: the run, the bubble and the trail below all carry /check-disk in
    // lower case.
    panel->composer()->input()->setPlainText(QStringLiteral("/CHECK-DISK"));
    auto running = panel->send();
    QDialog *approval = waitForDialog(QStringLiteral("diagnosticApprovalDialog"));
    ASSERT_NE(approval, nullptr);
    // The dialog must show the exact commands, and the same list is compared again with what was
    // run, so the user approves neither more nor less.
    QStringList listed;
    for (QLabel *row : approval->findChildren<QLabel *>(QStringLiteral("diagnosticCommand")))
        listed << row->text();
    const QStringList expected{QStringLiteral("df -h"), QStringLiteral("df -ih 2>/dev/null || true"),
                               QStringLiteral("du -xh --max-depth=1 . 2>/dev/null | sort -h | tail -20")};
    EXPECT_EQ(listed, expected);
    // The window behind the question is dimmed while it is asked, and only then.
    const auto backdrop = [&] { return panel->window()->findChild<QWidget *>(QStringLiteral("dialogBackdrop")); };
    ASSERT_NE(backdrop(), nullptr);
    EXPECT_TRUE(backdrop()->isVisible());
    EXPECT_EQ(backdrop()->geometry(), panel->window()->rect());
    approval->findChild<QPushButton *>(QStringLiteral("runDiagnostics"))->click();
    runTask(std::move(running));
    EXPECT_TRUE(waitUntil([&] { return backdrop() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return panel->bubbles().size() == 2; }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("/check-disk")} + expected);
    const QByteArray body = world.openAi.requests.last().body;
    // Unlike a typed question, a diagnostic run sends its context in a system message.
    EXPECT_TRUE(body.contains("\"role\":\"system\""));
    EXPECT_TRUE(body.contains("Commands requested:\\n- df -h\\n- df -ih"));
    EXPECT_TRUE(body.contains("/dev/sda1 40G"));
    // The token's value is taken out while the disk figures around it stay, so the redaction does
    // not simply drop the output.
    EXPECT_FALSE(body.contains("tok_42"));
    // The conversation shows the short command, not the long text that was sent.
    EXPECT_EQ(panel->bubbles().first()->message().content, QStringLiteral("/check-disk"));
    // The trail a later report carries: the approval, then the prompt.
    const auto &trail = world.failures.breadcrumbs;
    ASSERT_EQ(trail.size(), 2);
    EXPECT_EQ(trail[0].first, QStringLiteral("ai_agent: AI Agent diagnostic workflow approved"));
    EXPECT_EQ(trail[0].second.value(QStringLiteral("slash_command")), QStringLiteral("/check-disk"));
    EXPECT_EQ(trail[0].second.value(QStringLiteral("command_count")).toInt(), 3);
    EXPECT_EQ(trail[0].second.value(QStringLiteral("tab_id")), trail[1].second.value(QStringLiteral("tab_id")));
    EXPECT_EQ(trail[1].first, QStringLiteral("ai_agent: AI Agent prompt sent"));
    EXPECT_EQ(trail[1].second.value(QStringLiteral("provider")), QStringLiteral("openai"));
    EXPECT_EQ(trail[1].second.value(QStringLiteral("include_terminal_context")), true);
    // Zero because the count covers the messages before this prompt, and the tab had none.
    EXPECT_EQ(trail[1].second.value(QStringLiteral("message_count")).toInt(), 0);

    // Cancelled: nothing runs, nothing is sent, and the trail stays as it was.
    ran.clear();
    // Remembers the count so far, since the panel's model list requests are in it too.
    const qsizetype sent = world.openAi.requests.size();
    panel->composer()->input()->setPlainText(QStringLiteral("/check-memory"));
    auto cancelled = panel->send();
    approval = waitForDialog(QStringLiteral("diagnosticApprovalDialog"));
    ASSERT_NE(approval, nullptr);
    approval->findChild<QPushButton *>(QStringLiteral("cancelDiagnostics"))->click();
    runTask(std::move(cancelled));
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(world.openAi.requests.size(), sent);
    EXPECT_EQ(trail.size(), 2);
    // Cancelling also empties the composer; the command is not put back.
    EXPECT_TRUE(panel->composer()->text().isEmpty());
}

// From the keyboard alone: Enter picks the highlighted suggestion of the command menu
// (the arrows move it), never sends the half-typed text, and Enter in the approval runs.
TEST_F(AssistantPanelTest, EnterPicksTheHighlightedCommandAndRunsIt)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    // The number of arrow presses is signed: above zero presses Down, below zero presses Up.
    struct Case {
        QString typed;
        int downs;
        QString picked;
    };
    // "/check-d" narrows the menu until the first entry is the wanted one. For plain "/check", one
    // Down from the starting entry gives /check-memory and one Up gives /check-security.
    const QList<Case> cases = {{QStringLiteral("/check-d"), 0, QStringLiteral("/check-disk")},
                               {QStringLiteral("/check"), 1, QStringLiteral("/check-memory")},
                               {QStringLiteral("/check"), -1, QStringLiteral("/check-security")}};
    for (const Case &c : cases) {
        ran.clear();
        QWidget *input = panel->composer()->input();
        input->setFocus();
        QTest::keyClicks(input, c.typed);
        for (int i = 0; i < std::abs(c.downs); ++i)
            QTest::keyClick(input, c.downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        // Taken just before Enter, so any request caused by the key press itself would show.
        const qsizetype sent = world.openAi.requests.size();
        QTest::keyClick(input, Qt::Key_Return);
        // A QPointer turns null when the dialog is deleted, which the wait at the end of the round
        // depends on.
        const QPointer<QDialog> approval = waitForDialog(QStringLiteral("diagnosticApprovalDialog"));
        ASSERT_NE(approval, nullptr) << c.typed.toStdString();
        EXPECT_EQ(world.openAi.requests.size(), sent) << "the typed text went nowhere";
        // The key goes to whatever the dialog has focused, which shows that Enter approves without
        // a click or a Tab.
        QWidget *focus = approval->focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); })) << c.typed.toStdString();
        EXPECT_EQ(ran.first(), c.picked);
        // The next case may only type once the old dialog is gone and the composer is empty, or
        // its text would be added to what is left.
        ASSERT_TRUE(waitUntil([&] { return (!approval || !approval->isVisible()) && panel->composer()->text().isEmpty(); }));
        runEventsFor(50);
    }
}

TEST_F(AssistantPanelTest, PromptOnlyCommandsAndLocalFramesAskAtOnce)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    // Opened without the hook that runs commands, so nothing can be run and no approval is asked.
    auto panel = openPanel(false);
    // The panel lists the provider's models meanwhile: only chat requests count.
    const auto chats = [&] {
        QList<QByteArray> bodies;
        for (const ProviderStandIn::Request &request : std::as_const(world.openAi.requests))
            if (request.method == "POST")
                bodies << request.body;
        return bodies;
    };
    ask(*panel, QStringLiteral("/check-disk"));
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_EQ(chats().size(), 1);
    // The command's own prompt text is sent in place of the typed name.
    EXPECT_TRUE(chats().last().contains("Check disk/storage health"));
    // With a word after it the text is no longer a command, and it goes out as it was typed.
    ask(*panel, QStringLiteral("/check-disk now"));
    ASSERT_EQ(chats().size(), 2);
    EXPECT_TRUE(chats().last().contains("User request:\\n/check-disk now"));
}

TEST_F(AssistantPanelTest, FailuresAreShownAndSavedSealedWithMemory)
{
    // Set before useProvider, so that memory is already on when the panel opens and asks.
    world.cloud.preferences.insert(QStringLiteral("memory_enabled"), true);
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk-secret")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    reply = {500, R"({"error":"boom"})"};
    ask(*panel, QStringLiteral("status of nginx"));
    // The message names the provider and the status, and leaves out the "boom" from the provider's
    // answer.
    EXPECT_EQ(panel->errorText(), QStringLiteral("OpenAI request failed (500)."));
    // The question and the failed answer are both stored, under the id 1 of the first
    // conversation.
    ASSERT_TRUE(waitUntil([&] { return world.cloud.messages.value(QStringLiteral("1")).size() == 2; }));
    EXPECT_EQ(world.cloud.messages.value(QStringLiteral("1"))[1].toObject().value(QStringLiteral("status")).toString(),
              QStringLiteral("error"));
    EXPECT_EQ(aiState().conversationId, QStringLiteral("1"));
    // The conversation keeps the failure with a prefix, while the error line shows it without one.
    EXPECT_EQ(panel->bubbles().last()->message().content, QStringLiteral("Request failed: OpenAI request failed (500)."));
    // The question was stored, yet its plain words appear in no request body: the content is
    // sealed before it leaves.
    for (const QByteArray &body : world.cloud.bodiesTo(QStringLiteral("/api/ai/conversations")))
        EXPECT_FALSE(body.contains("status of nginx"));
    // An answer without text is no error; it gets a placeholder, and the error of the question
    // before is cleared.
    reply = ProviderStandIn::openAiReply(QString());
    ask(*panel, QStringLiteral("again"));
    EXPECT_TRUE(panel->errorText().isEmpty());
    EXPECT_EQ(panel->bubbles().last()->message().content, QStringLiteral("No response."));
    EXPECT_EQ(world.cloud.conversations.size(), 1); // the second prompt reuses the conversation

    // A fresh panel on a tab without messages restores the stored conversation.
    panel.reset();
    // With messages in the tab the new panel would have no need to fetch the stored ones, so they
    // are removed first.
    tabs().clearAiMessages(tabId);
    // Ties the stored conversation to the session id that the tab was given when it connected.
    world.cloud.conversations.first().insert(QStringLiteral("terminal_session_id"), QStringLiteral("sess-1"));
    auto reopened = openPanel();
    // Two questions with their two answers, read back and unsealed.
    ASSERT_TRUE(waitUntil([&] { return reopened->bubbles().size() == 4; }));
    EXPECT_EQ(reopened->bubbles().first()->message().content, QStringLiteral("status of nginx"));
    EXPECT_EQ(aiState().conversationId, QStringLiteral("1"));
    // The failing request was made with this key, so no recorded failure may repeat it.
    for (const RecordedFailure &failure : world.failures.reports)
        EXPECT_FALSE(failure.message.contains(QStringLiteral("sk-secret")));

    // Clearing asks, empties the tab and deletes the stored conversation.
    auto clearing = reopened->clearHistory();
    QDialog *confirm = waitForDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(confirm, nullptr);
    confirm->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    runTask(std::move(clearing));
    EXPECT_TRUE(aiState().messages.isEmpty());
    EXPECT_FALSE(aiState().conversationId.has_value());
    // Clearing removes the conversation but leaves the panel open on the tab.
    EXPECT_TRUE(aiState().panelOpen);
    EXPECT_EQ(world.cloud.server.requests.last().method, "DELETE");
    EXPECT_EQ(reopened->bodyName(), QStringLiteral("empty"));
}

// In a narrow panel the access mode keeps its whole label and the model name is cut at its
// end to the room left, instead of both being squeezed and cut in the middle.
TEST_F(AssistantPanelTest, TheComposerRowFitsANarrowPanel)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    // One width below the usual 460 and the usual one itself.
    for (const int width : {340, 460}) {
        SCOPED_TRACE(width);
        panel->resize(width, 720);
        // The new size reaches the buttons only after the layout has been processed.
        processEvents();
        const QToolButton *mode = panel->composer()->findChild<QToolButton *>(QStringLiteral("accessModeMenu"));
        const QToolButton *model = panel->composer()->modelButton();
        EXPECT_GE(mode->width(), mode->sizeHint().width());
        // Holds if the shown name has itself been shortened: a button squeezed below its text
        // would be narrower than its size hint.
        EXPECT_GE(model->width(), model->sizeHint().width());
        // The start of the text survives, so the cut is at the end.
        EXPECT_TRUE(model->text().startsWith(QStringLiteral("OpenAI")));
    }
}

TEST_F(AssistantPanelTest, StaleGeminiModelAndDefaultAccessMode)
{
    world.cloud.preferences.insert(QStringLiteral("default_permission_mode"), QStringLiteral("full_access"));
    // The provider offers a single model, so the one chosen for the tab below is not in its list.
    world.gemini.handler = [](const ProviderStandIn::Request &) {
        return ProviderStandIn::Answer{200, R"({"models":[{"name":"models/gemini-2.5-flash","supportedGenerationMethods":["generateContent"]}]})"};
    };
    // Chosen before the panel opens, as if left over from an earlier time; the panel has to
    // replace it once the list arrives.
    tabs().setAiSelectedModel(tabId, QStringLiteral("gemini-1.5-pro"));
    world.useProvider(QStringLiteral("gemini"), {{QStringLiteral("api_key"), QStringLiteral("AIza")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return aiState().selectedModel == QStringLiteral("gemini-2.5-flash"); }));
    // The access mode comes from the saved preference, without any choice made in the panel.
    EXPECT_EQ(aiState().accessMode, AiAccessMode::fullAccess);
    EXPECT_EQ(panel->selectedModel(), QStringLiteral("gemini-2.5-flash"));
}

// The model saved with the provider is the one asked, also when the panel opened before
// the provider settings had loaded; a model the user picks in the panel stays picked.
TEST_F(AssistantPanelTest, TheSavedModelIsUsedEvenWhenTheSettingsLoadLater)
{
    // This stores the settings without loading them; the load comes after the panel has opened,
    // which is the order under test.
    world.addProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")},
                                                 {QStringLiteral("model"), QStringLiteral("gpt-4.1-mini")}});
    world.cloud.preferences.insert(QStringLiteral("active_provider"), QStringLiteral("openai"));
    auto panel = openPanel();
    runTask(world.agent.load());
    EXPECT_TRUE(waitUntil([&] { return panel->selectedModel() == QStringLiteral("gpt-4.1-mini"); }))
        << panel->selectedModel().toStdString();
    ask(*panel, QStringLiteral("Why is the disk full?"));
    // Checks the request itself, since a panel could show the saved model and still ask another.
    EXPECT_TRUE(world.openAi.requests.last().body.contains("\"model\":\"gpt-4.1-mini\""));

    tabs().setAiSelectedModel(tabId, QStringLiteral("gpt-4o"));
    // Loads the same settings again: the saved gpt-4.1-mini must not take the place of the model
    // picked by hand.
    runTask(world.agent.load());
    processEvents();
    EXPECT_EQ(panel->selectedModel(), QStringLiteral("gpt-4o"));
}

TEST_F(AssistantPanelTest, TheAccessModeReadsInTheUsersLanguage)
{
    // Declared before the panel and so destroyed after it: the language stays set for as long as
    // the panel lives.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    world.cloud.preferences.insert(QStringLiteral("default_permission_mode"), QStringLiteral("full_access"));
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return aiState().accessMode == AiAccessMode::fullAccess; }));
    const QToolButton *mode = panel->composer()->findChild<QToolButton *>(QStringLiteral("accessModeMenu"));
    // The label may follow the tab's state a little later, so it is waited for and not read at
    // once.
    EXPECT_TRUE(waitUntil([&] { return mode->text() == QStringLiteral("Vollzugriff"); })) << mode->text().toStdString();
}

// Qt walks every widget while a theme is installed: the panel takes the new look
// afterwards, so the walk never meets a bubble it has deleted.
TEST_F(AssistantPanelTest, ThemeSwitchesRestyleAShownConversation)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    auto panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
    reply = ProviderStandIn::openAiReply(QStringLiteral("Look first:\n```bash\ndu -sh /var/tmp/*\n```"));
    ask(*panel, QStringLiteral("Why is the disk full?"));
    ask(*panel, QStringLiteral("And now?"));
    ASSERT_EQ(panel->bubbles().size(), 4);
    // Goes through both themes twice, so each is also entered from the other one after bubbles
    // have been restyled.
    for (const bool dark : {true, false, true, false}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        const QString surface = PanelColors{dark}.surface().name();
        EXPECT_TRUE(waitUntil([&] {
            // The list is fetched on every try, because a restyle may replace the bubbles and old
            // pointers would no longer be valid.
            const QList<MessageBubble *> shown = panel->bubbles();
            // The surface colour of the new theme in the last bubble's style sheet shows that the
            // restyle has got to the end of the conversation.
            return shown.size() == 4 && shown.last()->styleSheet().contains(surface);
        })) << (dark ? "dark" : "light");
    }
}

// The panel's three looks a person meets first, in both themes: setup, a conversation
// with a risky code block, and the approval of a diagnostic run.
TEST_F(AssistantPanelTest, ScreenshotsInBothThemes)
{
    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The first round leaves a provider behind, so the settings are emptied again or the
        // second round would not show the setup state.
        world.cloud.providerSettings = {};
        runTask(world.agent.load());
        {
            // Lives in its own block, so the panel is gone before the provider is set up and the
            // next one opens.
            auto setup = openPanel();
            ASSERT_TRUE(waitUntil([&] { return setup->bodyName() == QStringLiteral("setup"); }));
            saveScreenshot(setup.get(), QStringLiteral("assistant_setup_") + theme);
        }
        world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
        // Removes the messages of the round before, which would otherwise add to the two bubbles
        // expected below.
        tabs().clearAiMessages(tabId);
        auto panel = openPanel();
        ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); }));
        reply = ProviderStandIn::openAiReply(QStringLiteral(
            "The cache under /var/tmp takes 18G. Look first:\n```bash\ndu -sh /var/tmp/*\n```\nThen, if it is safe:\n```bash\nsudo rm -rf /var/tmp/cache\n```"));
        ask(*panel, QStringLiteral("Why is the disk full?"));
        ASSERT_EQ(panel->bubbles().size(), 2);
        runEventsFor(100);
        // Makes sure that the picture shows the whole answer and not a bubble cut off at the edge.
        EXPECT_TRUE(showsWhole(panel.get(), panel->bubbles().last()));
        saveScreenshot(panel.get(), QStringLiteral("assistant_conversation_") + theme);
        panel->composer()->input()->setPlainText(QStringLiteral("/analyze-host"));
        auto running = panel->send();
        QDialog *approval = waitForDialog(QStringLiteral("diagnosticApprovalDialog"));
        ASSERT_NE(approval, nullptr);
        saveScreenshot(approval, QStringLiteral("assistant_approval_") + theme);
        // Cancelled because only the look of the dialog matters. The run is then brought to its
        // end before the panel it belongs to is destroyed.
        approval->findChild<QPushButton *>(QStringLiteral("cancelDiagnostics"))->click();
        runTask(std::move(running));
    }
    // The theme applies to the whole application, so a light one is put back for the tests that
    // follow.
    installTheme(buildLightTheme());
}

} // namespace

// A panel closed while the provider has not answered ends the request at the provider (the
// connection closes at once, not at the request's time limit) and leaves the tab as it was:
// the model list asked when the panel opens and the question sent from the composer.
TEST_F(AssistantPanelTest, AClosedPanelEndsItsProviderRequest)
{
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk")}});
    // One round for each request that can be open when the panel closes: the model list and the
    // question.
    for (const QString &held : {QStringLiteral("/v1/models"), QStringLiteral("/v1/chat/completions")}) {
        // The path is captured by value, because the handler stays installed after the loop
        // variable has gone.
        world.openAi.handler = [held](const ProviderStandIn::Request &request) {
            // A silent answer leaves the request open, so the connection ends only when the
            // panel's side closes it.
            if (request.target == held)
                return ProviderStandIn::Answer{.silent = true};
            return request.target == QLatin1String("/v1/models")
                       ? ProviderStandIn::Answer{200, R"({"data":[{"id":"gpt-4o-mini"}]})"}
                       : ProviderStandIn::openAiReply(QStringLiteral("ok"));
        };
        tabs().clearAiMessages(tabId);
        // Both counts go on from round to round, so each round compares with where it began.
        const qsizetype asked = world.openAi.requests.size();
        const int closedBefore = world.openAi.silentClosed;
        auto panel = openPanel();
        if (held == QLatin1String("/v1/chat/completions")) {
            ASSERT_TRUE(waitUntil([&] { return !panel->models().isEmpty(); })) << held.toStdString();
            panel->composer()->input()->setPlainText(QStringLiteral("uptime?"));
            // Sends through the signal, as the composer does, so the test holds no task that would
            // outlive the panel.
            emit panel->composer()->sendRequested();
        }
        ASSERT_TRUE(waitUntil([&] {
            return world.openAi.requests.size() > asked && world.openAi.requests.last().target == held;
        })) << held.toStdString();
        // Counted after the request has gone out, so a question already added to the tab is part
        // of the number that must not change.
        const qsizetype shown = aiState().messages.size();
        panel.reset();
        // The wait is bounded, so a connection that closes only at a longer request limit fails
        // the test.
        EXPECT_TRUE(waitUntil([&] { return world.openAi.silentClosed > closedBefore; }, 5000)) << held.toStdString();
        // Gives anything still queued a chance to run, so a late answer or error would show in the
        // checks below.
        processEvents();
        EXPECT_EQ(aiState().messages.size(), shown) << held.toStdString();
        // Ending a request by closing the panel is no failure and must not be reported as one.
        EXPECT_TRUE(world.failures.reports.isEmpty()) << held.toStdString();
    }
}
