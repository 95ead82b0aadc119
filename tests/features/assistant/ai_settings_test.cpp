/*
 * Checks how assistant settings are read from loosely typed JSON, and how a load turns sealed
 * provider configurations into usable state. The record tests parse short literals and need no
 * cloud. The load tests seed an AssistantWorld first, run the agent's load, then inspect its
 * state, the reported failures and the requests the cloud received. Whether the vault is locked
 * when a load runs decides if keys can be opened, so the order of locking, unlocking and loading
 * is part of each scenario.
 */
#include "assistant_fixture.h"

#include <gtest/gtest.h>

namespace {

// Malformed text, or JSON that is not an object, yields an empty object, so a typo in a literal
// would show up as default values and not as a parse error.
QJsonObject parsed(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(AiSettingsRecords, ReadTheTablesDefaults)
{
    const AiEffectiveSettings empty = AiEffectiveSettings::fromJson({});
    EXPECT_EQ(empty.preferences, AiAgentPreferences{});
    EXPECT_EQ(empty.limits.maxTerminalOutputLines, 200);
    EXPECT_EQ(empty.limits.maxRecentCommands, 20);
    EXPECT_TRUE(empty.skills.isEmpty());

    // Each value is slightly off on purpose: a provider in the wrong case falls back, a boolean
    // given as text counts as false, but a whole number given as text is accepted.
    const AiAgentPreferences preferences = AiAgentPreferences::fromJson(parsed(
        R"({"active_provider":"OpenAI","default_access_mode":"full_access","memory_enabled":"true","history_retention_days":"45"})"));
    EXPECT_EQ(preferences.activeProvider, AiProviderType::gemini); // exact, case-sensitive
    EXPECT_EQ(preferences.defaultPermissionMode, QStringLiteral("full_access"));
    EXPECT_FALSE(preferences.memoryEnabled); // only the literal true
    EXPECT_EQ(preferences.historyRetentionDays, 45);
    // Qt's JSON reader keeps 45.0 as the integer 45; a fraction stays a fraction.
    EXPECT_EQ(AiAgentPreferences::fromJson(parsed(R"({"history_retention_days":45.5})")).historyRetentionDays, 30);
    // A fraction is rejected in favour of the default. The 45.5 case above is the one that tells
    // this apart from truncation, since it gives 30 and not 45; here both would give 200.
    EXPECT_EQ(AiAgentLimits::fromJson(parsed(R"({"max_terminal_output_lines":200.5,"max_recent_commands":"7"})")).maxTerminalOutputLines, 200);
    EXPECT_EQ(AiAgentLimits::fromJson(parsed(R"({"max_recent_commands":"7"})")).maxRecentCommands, 7);

    // An absent name gets a fallback title, a non-numeric id becomes 0, and a template of spaces
    // alone counts as empty, so the skill cannot run.
    const AiAgentSkill blankTemplate = AiAgentSkill::fromJson(parsed(R"({"prompt_template":"   ","id":"x"})"));
    EXPECT_EQ(blankTemplate.name, QStringLiteral("Untitled skill"));
    EXPECT_EQ(blankTemplate.id, 0);
    EXPECT_FALSE(blankTemplate.runnable());
    EXPECT_FALSE(AiAgentSkill::fromJson(parsed(R"({"prompt_template":"x","user_enabled":false})")).runnable());
    // The text "no" is not the boolean false, so it does not disable the skill.
    EXPECT_TRUE(AiAgentSkill::fromJson(parsed(R"({"prompt_template":"x","enabled":"no"})")).runnable());
    // An absent name is tolerated, but one of the wrong type is an error.
    EXPECT_THROW(AiAgentSkill::fromJson(parsed(R"({"name":5})")), FormatError);
}

TEST(AiSettingsRecords, ConfigurationRules)
{
    // A key alone does not make Ollama configured, although the backend flag is set. The endpoint
    // and model still resolve to their defaults.
    const AiProviderConfig ollama = AiProviderConfig::fromSecretJson(AiProviderType::ollama, parsed(R"({"api_key":"k"})"));
    EXPECT_FALSE(ollama.configured);
    EXPECT_TRUE(ollama.backendConfigured);
    EXPECT_EQ(ollama.effectiveEndpoint(), QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(ollama.effectiveModel(), QStringLiteral("llama3.2"));
    // The opposite of the Ollama case: for OpenAI an endpoint without a key is not enough.
    EXPECT_FALSE(AiProviderConfig::fromSecretJson(AiProviderType::openai, parsed(R"({"endpoint_url":"http://x"})")).configured);
    EXPECT_THROW(AiProviderConfig::fromSecretJson(AiProviderType::openai, parsed(R"({"api_key":7})")), FormatError);
    const AiProviderConfig gemini = AiProviderConfig::fromSecretJson(AiProviderType::gemini, parsed(R"({"api_key":"k","model":" m "})"));
    EXPECT_EQ(gemini.effectiveModel(), QStringLiteral("m"));
    // A blank model override is ignored and the configured model, already trimmed from " m ", is
    // used.
    EXPECT_EQ(AiAgentNotifier::effectiveModel(gemini, QStringLiteral("   ")), QStringLiteral("m"));
    const QJsonObject api = AiAgentPreferences{}.toApiJson();
    // The same mode is sent under two keys, which must stay equal. The size check below pins the
    // payload, so adding a field means updating that count.
    EXPECT_EQ(api.value(QStringLiteral("default_access_mode")), api.value(QStringLiteral("default_permission_mode")));
    EXPECT_EQ(api.size(), 7);
}

TEST(AiAgentLoad, OpensSealedConfigurationsAndFallsBack)
{
    AssistantWorld world;
    world.addProvider(QStringLiteral("gemini"), {{QStringLiteral("api_key"), QStringLiteral("g-key")},
                                                {QStringLiteral("model"), QStringLiteral("gemini-2.5-flash")}});
    // Active provider openai has no configuration: Gemini takes over and the choice is saved.
    runTask(world.agent.load());
    const AiAgentState &state = world.agent.state();
    EXPECT_FALSE(state.loading);
    EXPECT_EQ(state.activeProvider, AiProviderType::gemini);
    EXPECT_TRUE(state.activeConfig().configured);
    EXPECT_EQ(state.activeConfig().apiKey, QStringLiteral("g-key"));
    EXPECT_EQ(state.preferences.defaultModel, QStringLiteral("gemini-2.5-flash"));
    // The changed preference may still be on its way when the load returns, so the test polls for
    // it. The assertion also guards the first() call below against an empty list.
    ASSERT_TRUE(waitUntil([&] { return !world.cloud.bodiesTo(QStringLiteral("/api/ai/preferences")).isEmpty(); }));
    const QJsonObject put = QJsonDocument::fromJson(world.cloud.bodiesTo(QStringLiteral("/api/ai/preferences")).first()).object();
    EXPECT_EQ(put.value(QStringLiteral("active_provider")).toString(), QStringLiteral("gemini"));
}

TEST(AiAgentLoad, LockedDamagedAndMissingConfigurations)
{
    AssistantWorld world;
    world.addProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("o-key")}});
    // This entry has all three sealed fields but they cannot be opened, while the Gemini entry
    // after it claims a key and has no sealed fields. The two must end in different error codes,
    // and neither may stop the valid OpenAI entry from opening.
    world.cloud.providerSettings.append(QJsonObject{{QStringLiteral("provider"), QStringLiteral("ollama")},
                                                    {QStringLiteral("api_key_configured"), true},
                                                    {QStringLiteral("encrypted_config"), QStringLiteral("AAAA")},
                                                    {QStringLiteral("nonce"), QStringLiteral("AAAA")},
                                                    {QStringLiteral("encrypted_key"), QStringLiteral("AAAA")}});
    world.cloud.providerSettings.append(QJsonObject{{QStringLiteral("provider"), QStringLiteral("gemini")},
                                                    {QStringLiteral("api_key_configured"), true}});
    runTask(world.agent.load());
    EXPECT_EQ(world.agent.state().configs.value(AiProviderType::ollama).decryptError, QStringLiteral("decrypt_failed"));
    EXPECT_EQ(world.agent.state().configs.value(AiProviderType::gemini).decryptError, QStringLiteral("missing_encrypted_config"));
    EXPECT_TRUE(world.agent.state().activeConfig().configured);
    EXPECT_TRUE(world.failures.has(QStringLiteral("aiAgent.decryptProviderConfig")));
    // Failure reports must not carry the provider key in their text.
    for (const RecordedFailure &failure : world.failures.reports)
        EXPECT_FALSE(failure.message.contains(QStringLiteral("o-key")));

    world.vault.lock();
    runTask(world.agent.load());
    // Loading again with a locked vault replaces the key opened earlier; the configuration is no
    // longer usable.
    EXPECT_EQ(world.agent.state().activeConfig().decryptError, QStringLiteral("vault_locked"));
    EXPECT_FALSE(world.agent.state().activeConfig().configured);

    // A failed request keeps what the last load found.
    world.cloud.settingsStatus = 500;
    runTask(world.agent.load());
    EXPECT_FALSE(world.agent.state().loading);
    EXPECT_EQ(world.agent.state().activeConfig().decryptError, QStringLiteral("vault_locked"));
    EXPECT_TRUE(world.failures.has(QStringLiteral("aiAgent.loadSettings")));
}

// A load begun while the vault was locked finishes after the load the unlock started: the
// later one's opened keys stay.
TEST(AiAgentLoad, AnEarlierLoadNeverWinsOverALaterOne)
{
    AssistantWorld world;
    world.addProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("o-key")}});
    world.vault.lock();
    int effectiveCalls = 0;
    // The original handler is copied before it is replaced, so the wrapper can delegate to it
    // without calling itself.
    const auto base = world.cloud.server.handler;
    world.cloud.server.handler = [&](const HttpResponder::Request &request) {
        HttpResponder::Answer answer = base(request);
        // The target is tested first, so only effective-settings requests are counted, and only
        // the first of them is held back by 600 ms.
        if (request.target == "/api/ai/effective-settings" && ++effectiveCalls == 1)
            answer.delayMs = 600;
        return answer;
    };
    auto locked = world.agent.load();
    // Waits until the first load's request has reached the server, so that the unlock below
    // happens while its answer is still pending.
    ASSERT_TRUE(waitUntil([&] { return effectiveCalls == 1; }));
    // Unlocked with a pair the earlier load's answer was not sealed for.
    VaultKeyPair pair = runTask(world.crypto.get())->randomBoxKeyPair();
    // The old entry is cleared so that one OpenAI configuration remains, sealed for the new pair.
    // This has to come before the unlock, which moves the pair away.
    world.cloud.providerSettings = {};
    world.addProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("o-key")}}, pair.publicKeyBase64());
    world.vault.unlock(std::move(pair));
    runTask(world.agent.load());
    EXPECT_TRUE(world.agent.state().activeConfig().configured);
    // Lets the delayed load finish after the newer one. Its outdated result must be dropped,
    // leaving the opened key in place and the loading flag off.
    runTask(std::move(locked));
    EXPECT_TRUE(world.agent.state().activeConfig().configured);
    EXPECT_FALSE(world.agent.state().loading);
}

} // namespace
