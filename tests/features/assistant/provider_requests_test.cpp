#include "assistant_fixture.h"

#include "features/assistant/ai_provider_error.h"
#include "l10n/failure_text.h"
#include "features/assistant/provider_http_client.h"
#include "l10n/localization_scope.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

namespace {

QList<AiAgentMessage> conversationOf(int count)
{
    QList<AiAgentMessage> messages;
    for (int i = 1; i <= count; ++i)
        messages << AiAgentMessage{QString::number(i), i % 2 ? QStringLiteral("user") : QStringLiteral("assistant"),
                                   QStringLiteral("m%1").arg(i)};
    return messages;
}

TerminalAiContext requestContext()
{
    Host host;
    host.id = 4;
    host.label = QStringLiteral("db");
    host.hostname = QStringLiteral("db.local");
    return TerminalAiContext::fromHost(host, QStringLiteral("t1"), QStringLiteral("ssh"), std::nullopt, std::nullopt);
}

QString failureOf(QCoro::Task<QString> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &failure) {
        return failureText(failure);
    }
    return QStringLiteral("(no failure)");
}

TEST(ProviderRequests, OpenAiBodyByteForByteWithTheLatestTwelve)
{
    AssistantWorld world;
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral(" sk-test ")}});
    world.openAi.handler = [](const ProviderStandIn::Request &) { return ProviderStandIn::openAiReply(QStringLiteral("hi")); };
    const QString reply = runTask(world.agent.sendMessage(conversationOf(13), QStringLiteral("gpt-4o"),
                                                          QStringLiteral("why? password=hunter2"), std::nullopt));
    EXPECT_EQ(reply, QStringLiteral("hi"));
    ASSERT_EQ(world.openAi.requests.size(), 1);
    const ProviderStandIn::Request &request = world.openAi.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-test");
    QByteArray expected = R"({"model":"gpt-4o","messages":[)";
    for (int i = 2; i <= 13; ++i)
        expected += QStringLiteral(R"({"role":"%1","content":"m%2"},)").arg(i % 2 ? "user" : "assistant").arg(i).toUtf8();
    expected += R"({"role":"user","content":"why? password=[redacted]"}]})";
    EXPECT_EQ(request.body, expected);
}

// Long earlier messages give way to the newest ones: the request stays within its cap and
// always carries the prompt.
TEST(ProviderRequests, OpenAiHistoryIsCutOldestFirstToTheRequestCap)
{
    AssistantWorld world;
    world.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("sk-test")}});
    world.openAi.handler = [](const ProviderStandIn::Request &) { return ProviderStandIn::openAiReply(QStringLiteral("ok")); };
    QList<AiAgentMessage> history = conversationOf(12);
    for (AiAgentMessage &message : history)
        message.content = message.content + QLatin1Char(' ') + QString(100 * 1024, QLatin1Char('z'));
    runTask(world.agent.sendMessage(history, QStringLiteral("gpt-4o"), QStringLiteral("and now?"), std::nullopt));
    ASSERT_EQ(world.openAi.requests.size(), 1);
    const QByteArray body = world.openAi.requests.first().body;
    EXPECT_LE(body.size(), 256 * 1024 + 64);
    EXPECT_TRUE(body.contains("\"content\":\"m12 "));
    EXPECT_FALSE(body.contains("\"content\":\"m1 "));
    EXPECT_TRUE(body.endsWith(R"({"role":"user","content":"and now?"}]})"));
}

TEST(ProviderRequests, GeminiAndOllamaBodiesAndKeyPlacement)
{
    AssistantWorld world;
    world.useProvider(QStringLiteral("gemini"), {{QStringLiteral("api_key"), QStringLiteral("AIza-secret")}});
    world.gemini.handler = [](const ProviderStandIn::Request &) { return ProviderStandIn::geminiReply(QStringLiteral("g")); };
    EXPECT_EQ(runTask(world.agent.sendMessage({}, {}, QStringLiteral("hello"), requestContext())), QStringLiteral("g"));
    const ProviderStandIn::Request &gemini = world.gemini.requests.first();
    EXPECT_EQ(gemini.target, QStringLiteral("/v1beta/models/gemini-flash-latest:generateContent"));
    EXPECT_FALSE(gemini.target.contains(QStringLiteral("AIza")));
    EXPECT_EQ(gemini.headers.value("x-goog-api-key"), "AIza-secret");
    EXPECT_EQ(gemini.body, QByteArray(R"({"contents":[{"parts":[{"text":)")
                               + json::quoted(requestContext().toSystemPrompt() + QStringLiteral("\n\nUser question:\nhello")).toUtf8()
                               + "}]}]}");

    AssistantWorld local;
    local.useProvider(QStringLiteral("ollama"), {{QStringLiteral("endpoint_url"), local.ollama.baseUrl() + QStringLiteral("//")},
                                                 {QStringLiteral("api_key"), QStringLiteral("ollama-key")}});
    local.ollama.handler = [](const ProviderStandIn::Request &) { return ProviderStandIn::ollamaReply(QStringLiteral("o")); };
    EXPECT_EQ(runTask(local.agent.sendMessage(conversationOf(3), QStringLiteral("qwen"), QStringLiteral("hi"), std::nullopt)),
              QStringLiteral("o"));
    const ProviderStandIn::Request &ollama = local.ollama.requests.first();
    EXPECT_EQ(ollama.target, QStringLiteral("/api/generate"));
    EXPECT_EQ(ollama.body, QByteArray(R"({"model":"qwen","prompt":"hi","stream":false})"));
    EXPECT_EQ(ollama.headers.value("authorization"), "Bearer ollama-key"); // loopback: allowed
}

TEST(ProviderRequests, OllamaKeyGoesOnlyOverHttpsOrLoopback)
{
    AssistantWorld world;
    world.useProvider(QStringLiteral("ollama"), {{QStringLiteral("endpoint_url"), QStringLiteral("http://ollama.example.net:11434")},
                                                 {QStringLiteral("api_key"), QStringLiteral("ollama-key")}});
    EXPECT_EQ(failureOf(world.agent.sendMessage({}, {}, QStringLiteral("hi"), std::nullopt)),
              l10n().aiOllamaKeyNeedsSecureAddress());
}

// In German: the sentence of each failure's kind, never the provider's words or the key.
TEST(ProviderRequests, ErrorTable)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    struct Case {
        QString provider;
        ProviderStandIn::Answer answer;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("openai"), {401, R"({"error":"bad key sk-test"})"}, QStringLiteral("Die Anfrage an OpenAI ist fehlgeschlagen (401).")},
        {QStringLiteral("gemini"), {404, "{}"},
         QStringLiteral("Das Gemini-Modell „gemini-flash-latest“ wurde nicht gefunden. Öffnen Sie die Modellauswahl und wählen "
                        "Sie ein verfügbares Modell.")},
        {QStringLiteral("gemini"), {500, "oops"}, QStringLiteral("Die Anfrage an Gemini ist fehlgeschlagen (500).")},
        {QStringLiteral("ollama"), {503, "{}"}, QStringLiteral("Die Anfrage an Ollama ist fehlgeschlagen (503).")},
        {QStringLiteral("openai"), {200, "<html>"}, QStringLiteral("OpenAI hat eine ungültige Antwort gesendet.")},
        {QStringLiteral("openai"), ProviderStandIn::openAiStream({QStringLiteral("half")}, false),
         l10n().aiProviderAnswerCut(QStringLiteral("OpenAI"))},
        {QStringLiteral("ollama"), ProviderStandIn::ollamaStream({QStringLiteral("half")}, false),
         l10n().aiProviderAnswerCut(QStringLiteral("Ollama"))},
        {QStringLiteral("gemini"), {302, "", "text/plain", {{"Location", "http://127.0.0.2:9/steal"}}},
         l10n().aiProviderRedirected(QStringLiteral("Gemini"))},
    };
    for (const Case &item : cases) {
        AssistantWorld world;
        QJsonObject secret{{QStringLiteral("api_key"), QStringLiteral("sk-test")}};
        if (item.provider == QLatin1String("ollama"))
            secret.insert(QStringLiteral("endpoint_url"), world.ollama.baseUrl());
        world.useProvider(item.provider, secret);
        const auto answer = [item](const ProviderStandIn::Request &) { return item.answer; };
        world.openAi.handler = answer;
        world.gemini.handler = answer;
        world.ollama.handler = answer;
        const QString text = failureOf(world.agent.sendMessage({}, {}, QStringLiteral("q"), std::nullopt));
        EXPECT_EQ(text, item.expected) << item.provider.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("sk-test")));
        EXPECT_FALSE(text.contains(QStringLiteral("127.0.0.1")));
    }
    AssistantWorld blank;
    runTask(blank.agent.load());
    EXPECT_EQ(failureOf(blank.agent.sendMessage({}, {}, QStringLiteral("q"), std::nullopt)),
              QStringLiteral("Richten Sie OpenAI vor dem Senden ein."));
}

TEST(ProviderRequests, StreamedAnswersGrowAndEndWhole)
{
    struct Case {
        QString provider;
        ProviderStandIn::Answer answer;
    };
    const QStringList pieces{QStringLiteral("Disk "), QStringLiteral("is "), QStringLiteral("fine.")};
    const QList<Case> cases{{QStringLiteral("openai"), ProviderStandIn::openAiStream(pieces, true, 30)},
                            {QStringLiteral("gemini"), ProviderStandIn::geminiStream(pieces, true, 30)},
                            {QStringLiteral("ollama"), ProviderStandIn::ollamaStream(pieces, true, 30)}};
    for (const Case &item : cases) {
        AssistantWorld world;
        world.useProvider(item.provider, {{QStringLiteral("api_key"), QStringLiteral("k")},
                                          {QStringLiteral("endpoint_url"), world.ollama.baseUrl()}});
        const auto answer = [item](const ProviderStandIn::Request &) { return item.answer; };
        world.openAi.handler = answer;
        world.gemini.handler = answer;
        world.ollama.handler = answer;
        QStringList seen;
        const QString reply = runTask(world.agent.sendMessage({}, {}, QStringLiteral("q"), std::nullopt,
                                                              [&seen](const QString &text) { seen << text; }));
        EXPECT_EQ(reply, QStringLiteral("Disk is fine.")) << item.provider.toStdString();
        // The text grows as events arrive (two may come in one read).
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), reply);
        for (qsizetype i = 1; i < seen.size(); ++i)
            EXPECT_TRUE(seen[i].startsWith(seen[i - 1]) && seen[i].size() > seen[i - 1].size());
    }
}

TEST(ProviderHttp, SilenceTimesOutAndSizeIsCapped)
{
    ProviderStandIn provider;
    QNetworkAccessManager network;
    ProviderHttpClient client(network);
    provider.handler = [](const ProviderStandIn::Request &request) {
        ProviderStandIn::Answer answer;
        if (request.target == QLatin1String("/silent"))
            answer.silent = true;
        else
            answer.chunks = QList<QByteArray>(5, QByteArray(ProviderHttpClient::kMaxReplyBytes / 4, 'x'));
        return answer;
    };
    ProviderHttpClient::Request request;
    request.provider = AiProviderType::openai;
    request.url = QUrl(provider.baseUrl() + QStringLiteral("/silent"));
    request.timeoutMs = 300;
    try {
        runTask(client.send(request));
        FAIL() << "no time-out";
    } catch (const AiProviderError &failure) {
        EXPECT_EQ(failure.kind(), AiProviderError::Kind::TimedOut);
    }
    request.url = QUrl(provider.baseUrl() + QStringLiteral("/large"));
    request.timeoutMs = 20000;
    try {
        runTask(client.send(request));
        FAIL() << "no cap";
    } catch (const AiProviderError &failure) {
        EXPECT_EQ(failure.kind(), AiProviderError::Kind::TooLarge);
    }
}

TEST(ModelLists, FiltersAndOrder)
{
    AssistantWorld openAi;
    openAi.useProvider(QStringLiteral("openai"), {{QStringLiteral("api_key"), QStringLiteral("k")}});
    openAi.openAi.handler = [](const ProviderStandIn::Request &) {
        return ProviderStandIn::Answer{200, R"({"data":[{"id":"gpt-4o"},{"id":"o3-mini"},{"id":"dall-e-3"},{"id":"whisper-1"},{"id":"gpt-4o"},7]})"};
    };
    EXPECT_EQ(runTask(openAi.agent.loadModelsForActiveProvider()), (QStringList{QStringLiteral("gpt-4o"), QStringLiteral("o3-mini")}));
    EXPECT_EQ(openAi.openAi.requests.first().target, QStringLiteral("/v1/models"));

    AssistantWorld gemini;
    gemini.useProvider(QStringLiteral("gemini"), {{QStringLiteral("api_key"), QStringLiteral("AIza")}});
    gemini.gemini.handler = [](const ProviderStandIn::Request &) {
        const char *body = R"({"models":[
            {"name":"models/gemini-1.5-flash","supportedGenerationMethods":["generateContent"]},
            {"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]},
            {"name":"models/gemini-pro-latest","supportedGenerationMethods":["generateContent"]},
            {"name":"models/gemini-2.5-flash","supportedGenerationMethods":["generateContent"]},
            {"name":"models/gemini-flash-latest","supportedGenerationMethods":["generateContent"]},
            {"name":"models/text-embedding-004","supportedGenerationMethods":["generateContent"]},
            {"name":"models/gemini-2.0-flash-preview-image","supportedGenerationMethods":["generateContent"]},
            {"name":"models/gemini-x","supportedGenerationMethods":["countTokens"]}]})";
        return ProviderStandIn::Answer{200, body};
    };
    EXPECT_EQ(runTask(gemini.agent.loadModelsForActiveProvider()),
              (QStringList{QStringLiteral("gemini-flash-latest"), QStringLiteral("gemini-pro-latest"), QStringLiteral("gemini-2.5-flash"),
                           QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-1.5-flash")}));
    EXPECT_EQ(gemini.gemini.requests.first().target, QStringLiteral("/v1beta/models"));
    EXPECT_EQ(gemini.gemini.requests.first().headers.value("x-goog-api-key"), "AIza");
    gemini.gemini.handler = [](const ProviderStandIn::Request &) {
        return ProviderStandIn::Answer{200, R"({"models":[{"name":"models/imagen-3","supportedGenerationMethods":["generateContent"]}]})"};
    };
    EXPECT_EQ(runTask(gemini.agent.loadModelsForActiveProvider()), QStringList{QStringLiteral("gemini-flash-latest")});

    AssistantWorld ollama;
    ollama.useProvider(QStringLiteral("ollama"), {{QStringLiteral("endpoint_url"), ollama.ollama.baseUrl()}});
    ollama.ollama.handler = [](const ProviderStandIn::Request &) {
        return ProviderStandIn::Answer{200, R"({"models":[{"name":"qwen"},{"name":"llama3.2"},{"name":"qwen"}]})"};
    };
    EXPECT_EQ(runTask(ollama.agent.loadModelsForActiveProvider()), (QStringList{QStringLiteral("llama3.2"), QStringLiteral("qwen")}));
    ollama.ollama.handler = [](const ProviderStandIn::Request &) { return ProviderStandIn::Answer{500, "no"}; };
    EXPECT_EQ(runTask(ollama.agent.loadModelsForActiveProvider()), QStringList{QStringLiteral("llama3.2")});
}

} // namespace
