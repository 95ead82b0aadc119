#include "terminal_tabs_fixture.h"

#include "features/assistant/ai_agent_panel.h"
#include "features/assistant/composer.h"
#include "features/assistant/message_bubble.h"
#include "features/terminal/assistant_slot.h"
#include "features/terminal/ssh_terminal_connection.h"
#include "l10n/localization_scope.h"
#include "provider_stand_in.h"
#include "screenshot.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

const QString kTypedPassword = QStringLiteral("SuperSecret1");
const QString kToken = QStringLiteral("tok_e2e_777");
const QString kKeyBody = QStringLiteral("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ");
const QString kMysqlPassword = QStringLiteral("MyPwd4242");
// Secrets whose names say nothing: known by their shape.
const QString kGithubToken = QStringLiteral("ghp_") + QStringLiteral("R8vQ2xKp7mZt4LwN9cYb3HdF6sJu1AeG5kTq");
const QString kStripeKey = QStringLiteral("sk_live_") + QStringLiteral("51HqLyjWDarjtT1zdp7dcXy");
const QString kUrlPassword = QStringLiteral("Ur1Pa55word");
const QString kUnechoedAnswer = QStringLiteral("UnechoedCode77");

// The assistant beside a real SSH terminal: secrets typed and shown in the terminal never
// reach the provider or the cloud; diagnostics are typed only at a shell prompt; an
// inserted command is not run.
class AssistantTerminalTest : public TerminalTabsTest {
protected:
    void SetUp() override
    {
        qputenv("TARVEX_OPENAI_URL", provider.baseUrl().toUtf8());
        restartApp();
        startServer();
        trustServerKey();
        provider.handler = [](const ProviderStandIn::Request &) {
            return ProviderStandIn::openAiReply(QStringLiteral("Free space is fine.\n```bash\necho inserted-not-run\n```"));
        };
        SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
        container->vaultProvider().unlock(crypto->randomBoxKeyPair());
        const EncryptedVaultItem sealed = crypto->encryptVaultItem({{QStringLiteral("api_key"), QStringLiteral("sk-e2e-key")}},
                                                                   *container->vaultProvider().state().publicKey());
        providerSettings = QJsonObject{{QStringLiteral("provider_settings"),
                                        QJsonArray{QJsonObject{{QStringLiteral("provider"), QStringLiteral("openai")},
                                                               {QStringLiteral("api_key_configured"), true},
                                                               {QStringLiteral("encrypted_config"), sealed.encryptedBlob},
                                                               {QStringLiteral("nonce"), sealed.nonce},
                                                               {QStringLiteral("encrypted_key"), sealed.encryptedKey}}}}};
        hostJson = R"({"id":5,"label":"test-box","hostname":"127.0.0.1","port":22,"username":"ops","is_team_host":true,"team_host_access_id":77})";
    }

    void TearDown() override { qunsetenv("TARVEX_OPENAI_URL"); }

    HttpResponder::Answer answer(const HttpResponder::Request &request) override
    {
        const auto json = [](const QJsonObject &object) {
            return HttpResponder::Answer{200, QJsonDocument(object).toJson(QJsonDocument::Compact)};
        };
        if (request.target == "/api/ai/settings")
            return json(providerSettings);
        if (request.target == "/api/ai/effective-settings")
            return json({{QStringLiteral("preferences"), QJsonObject{{QStringLiteral("active_provider"), QStringLiteral("openai")},
                                                                     {QStringLiteral("memory_enabled"), true}}}});
        if (request.target == "/api/ai/conversations")
            return json({{QStringLiteral("id"), 1}});
        if (request.target.startsWith("/api/ai/conversations/latest"))
            return json({{QStringLiteral("conversation"), QJsonValue()}});
        if (request.target.startsWith("/api/ai/"))
            return json({{QStringLiteral("id"), 2}});
        return TerminalTabsTest::answer(request);
    }

    // The tab as the tabs holder has it, shown in a view that follows its changes.
    std::unique_ptr<SshTerminalView> openTab()
    {
        Host host;
        host.id = 5;
        host.label = QStringLiteral("test-box");
        host.hostname = QStringLiteral("127.0.0.1");
        host.isTeamHost = true;
        host.teamHostAccessId = 77;
        const TerminalTab credentialsFrom = sshTab();
        runTask(tabs().connectHost(host, 3, credentialsFrom.credentials));
        tabId = tabs().state().tabs.last().tabId;
        EXPECT_TRUE(waitUntil([&] { return tabs().state().tab(tabId)->credentials.has_value(); }));
        auto view = open(*tabs().state().tab(tabId), {1280, 760});
        QObject::connect(&tabs(), &Notifier::changed, view.get(), [this, raw = view.get(), id = tabId] {
            if (const TerminalTab *tab = tabs().state().tab(id))
                raw->setTab(*tab);
        });
        return view;
    }

    QStringList everythingSent() const
    {
        QStringList sent;
        for (const ProviderStandIn::Request &request : provider.requests)
            sent << QString::fromUtf8(request.body);
        for (const HttpResponder::Request &request : cloud.requests)
            sent << QString::fromUtf8(request.body);
        return sent;
    }

    ProviderStandIn provider;
    QJsonObject providerSettings;
    QString tabId;
};

TEST_F(AssistantTerminalTest, SecretsStayHomeDiagnosticsRunAtThePromptAndInsertDoesNotRun)
{
    QTemporaryDir keys;
    QFile pem(keys.filePath(QStringLiteral("id_test.pem")));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n%1\n-----END OPENSSH PRIVATE KEY-----\n").arg(kKeyBody).toUtf8());
    pem.close();
    // The test server's user reads it (a made-up key, no secret of the machine).
    QFile::setPermissions(keys.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                           | QFileDevice::ExeGroup);
    pem.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);

    const auto view = openTab();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == SshTerminalConnection::Status::Connected; }));
    typeLine(*view, QStringLiteral("read -s -p 'Password: ' pw; echo; echo got-${#pw}"));
    // The prompt itself, not the echoed command line that names it.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList lines = view->terminal()->visibleLines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const QString &line) { return line.startsWith(QLatin1String("Password:")); });
    }));
    typeLine(*view, kTypedPassword);
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("got-12")); }));
    typeLine(*view, QStringLiteral("export API_TOKEN=") + kToken);
    typeLine(*view, QStringLiteral("cat ") + pem.fileName());
    ASSERT_TRUE(waitUntil([&] { return shows(*view, kKeyBody); }));
    typeLine(*view, QStringLiteral("mysql -p") + kMysqlPassword + QStringLiteral(" 2>/dev/null || echo no-mysql"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("no-mysql")); }));

    tabs().setAiPanelOpen(tabId, true);
    ASSERT_TRUE(waitUntil([&] { return view->assistantSlot()->panel() != nullptr; }));
    auto *panel = qobject_cast<AiAgentPanel *>(view->assistantSlot()->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->bodyName() == QStringLiteral("empty") && !panel->models().isEmpty(); }));

    panel->composer()->input()->setPlainText(QStringLiteral("What did I just do in this terminal?"));
    runTask(panel->send());
    ASSERT_EQ(panel->bubbles().size(), 2);
    EXPECT_TRUE(provider.requests.last().body.contains("Recent commands:"));

    // An editor-like full screen program: the diagnostics are refused, nothing is typed.
    typeLine(*view, QStringLiteral("printf '\\e[?1049h'; sleep 3; printf '\\e[?1049l'"));
    runEventsFor(500);
    panel->composer()->input()->setPlainText(QStringLiteral("/check-disk"));
    auto refused = panel->send();
    QDialog *approval = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        approval = panel->findChild<QDialog *>(QStringLiteral("diagnosticApprovalDialog"));
        return approval && approval->isVisible();
    }));
    approval->findChild<QPushButton *>(QStringLiteral("runDiagnostics"))->click();
    runTask(std::move(refused));
    EXPECT_EQ(panel->errorText(), l10n().aiTerminalNotAtPrompt());
    EXPECT_EQ(panel->bubbles().size(), 2);
    runEventsFor(3000);

    // At the prompt: the approved commands are typed, the output goes to the model.
    panel->composer()->input()->setPlainText(QStringLiteral("/check-disk"));
    auto diagnostics = panel->send();
    ASSERT_TRUE(waitUntil([&] {
        approval = panel->findChild<QDialog *>(QStringLiteral("diagnosticApprovalDialog"));
        return approval && approval->isVisible();
    }));
    saveScreenshot(view.get(), QStringLiteral("assistant_terminal_approval"));
    approval->findChild<QPushButton *>(QStringLiteral("runDiagnostics"))->click();
    runTask(std::move(diagnostics));
    ASSERT_EQ(panel->bubbles().size(), 4);
    EXPECT_TRUE(provider.requests.last().body.contains("Captured terminal output after running the workflow:"));
    EXPECT_TRUE(provider.requests.last().body.contains("Filesystem"));
    EXPECT_TRUE(waitUntil([&] { return auditBodies(77).join(QLatin1Char('\n')).contains(QStringLiteral("ai_diagnostic_completed")); }));

    // Insert puts the command in the input line; nothing runs until the user presses Enter.
    tabs().setAiAccessMode(tabId, AiAccessMode::approveForMe);
    runTask(panel->insertCommand(QStringLiteral("echo inserted-not-run")));
    runEventsFor(800);
    EXPECT_TRUE(shows(*view, QStringLiteral("echo inserted-not-run")));
    EXPECT_FALSE(shows(*view, QStringLiteral("\ninserted-not-run")));
    saveScreenshot(view.get(), QStringLiteral("assistant_terminal_inserted"));

    for (const QString &sent : everythingSent())
        for (const QString &secret : {kTypedPassword, kToken, kKeyBody, kMysqlPassword, QStringLiteral("sk-e2e-key")})
            EXPECT_FALSE(sent.contains(secret)) << secret.toStdString() << " in " << sent.left(200).toStdString();
}

// A new user's terminal: tokens printed under names that say nothing, a password inside an
// address, and an answer typed where the host does not echo. Nothing of it reaches the
// provider, the cloud's audit or the log.
TEST_F(AssistantTerminalTest, SecretsKnownByShapeOrTypedUnechoedStayHome)
{
    QStringList logged;
    // Messages come from any thread (the SSH worker's too).
    static QMutex sinkLock;
    static QStringList *sink = nullptr;
    {
        const QMutexLocker locked(&sinkLock);
        sink = &logged;
    }
    const QtMessageHandler original =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            const QMutexLocker locked(&sinkLock);
            if (sink)
                sink->append(message);
        });

    const auto view = openTab();
    ASSERT_TRUE(waitUntil([&] { return view->connection().status() == SshTerminalConnection::Status::Connected; }));
    typeLine(*view, QStringLiteral("echo ready-$((20+22))"));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("ready-42")); }));
    typeLine(*view, QStringLiteral("export GITHUB_PAT=") + kGithubToken + QStringLiteral(" STRIPE_SK=") + kStripeKey);
    // Typed ahead of the echo of the line before, as the two after.
    const QString listing = QStringLiteral("env | grep -E 'GITHUB_PAT|STRIPE_SK'; echo listed-$((6*7))");
    // Listed before the next line is typed: keys the host echoes while a command prints
    // land inside its lines (the command line's own echo names the values too).
    typeLine(*view, listing);
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("listed-42")); }));
    typeLine(*view, QStringLiteral("echo https://deploy:") + kUrlPassword + QStringLiteral("@git.example.com/app.git"));
    const QString asking = QStringLiteral("python3 -c 'import getpass; getpass.getpass(\"Code? \")'; echo asked-$((6*7))");
    typeLine(*view, asking);
    // The prompt itself (getpass drops what was typed before it), not the command line.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList lines = view->terminal()->visibleLines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const QString &line) { return line.startsWith(QLatin1String("Code?")); });
    }));
    runEventsFor(300);
    typeLine(*view, kUnechoedAnswer);
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QStringLiteral("asked-42")); }));

    tabs().setAiPanelOpen(tabId, true);
    ASSERT_TRUE(waitUntil([&] { return view->assistantSlot()->panel() != nullptr; }));
    auto *panel = qobject_cast<AiAgentPanel *>(view->assistantSlot()->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->bodyName() == QStringLiteral("empty") && !panel->models().isEmpty(); }));
    panel->composer()->input()->setPlainText(QStringLiteral("What did I just do in this terminal?"));
    runTask(panel->send());
    ASSERT_EQ(panel->bubbles().size(), 2);
    const QString request = QString::fromUtf8(provider.requests.last().body);
    EXPECT_TRUE(request.contains(QStringLiteral("GITHUB_PAT=[redacted]"))) << "the name stays, the token goes";
    const auto audited = [&] {
        QStringList commands;
        for (const QString &body : auditBodies(77))
            commands << QJsonDocument::fromJson(body.toUtf8()).object().value("metadata").toObject().value("command").toString();
        return commands;
    };
    EXPECT_TRUE(waitUntil([&] { return audited().contains(QStringLiteral("[not echoed]")); }))
        << auditBodies(77).join('\n').toStdString();
    // The lines typed ahead are the owner's to read, in the order typed; the unechoed answer is not.
    const QStringList commands = audited();
    EXPECT_LT(commands.indexOf(listing), commands.indexOf(asking)) << commands.join('\n').toStdString();
    EXPECT_LT(commands.indexOf(asking), commands.indexOf(QStringLiteral("[not echoed]")));
    EXPECT_GE(commands.indexOf(listing), 0);
    qInstallMessageHandler(original);
    {
        const QMutexLocker locked(&sinkLock);
        sink = nullptr;
    }

    QStringList everything = everythingSent();
    everything << logged;
    for (const QString &sent : std::as_const(everything))
        for (const QString &secret : {kGithubToken, kStripeKey, kUrlPassword, kUnechoedAnswer})
            EXPECT_FALSE(sent.contains(secret)) << secret.toStdString() << " in " << sent.left(300).toStdString();
}

} // namespace
