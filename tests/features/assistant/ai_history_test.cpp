/*
 * Runs the conversation history service against the fixture's in-memory cloud and checks which
 * query finds the latest conversation, how messages travel sealed and come back opened, and how
 * local messages get their ids. The round trip is one long sequence: later steps depend on the
 * conversation id and the stored records that earlier steps left behind. It locks the vault last,
 * because saving and loading both throw from then on.
 */
#include "assistant_fixture.h"

#include <gtest/gtest.h>

namespace {

Host historyHost(qint64 id)
{
    Host host;
    host.id = id;
    host.label = QStringLiteral("web-1");
    return host;
}

TEST(AiHistory, QueryChoice)
{
    using Query = std::optional<std::pair<QString, QString>>;
    // The narrowest key wins: session, then tab, then host. An empty session text counts as
    // absent, so the next case falls to the tab, and host id 3 is used only when neither is given.
    EXPECT_EQ(AiHistoryService::latestQuery(historyHost(3), QStringLiteral("t1"), QStringLiteral("s1")),
              Query(std::pair(QStringLiteral("terminal_session_id"), QStringLiteral("s1"))));
    EXPECT_EQ(AiHistoryService::latestQuery(historyHost(3), QStringLiteral("t1"), QString()),
              Query(std::pair(QStringLiteral("tab_id"), QStringLiteral("t1"))));
    EXPECT_EQ(AiHistoryService::latestQuery(historyHost(3), {}, std::nullopt),
              Query(std::pair(QStringLiteral("host_id"), QStringLiteral("3"))));
    EXPECT_EQ(AiHistoryService::latestQuery(historyHost(0), {}, std::nullopt), Query());
    AssistantWorld world;
    // With host id 0 there is nothing to query by, so the load returns no value and must not send
    // a request at all.
    EXPECT_FALSE(runTask(world.history.loadLatestConversation(historyHost(0), {}, std::nullopt)).has_value());
    EXPECT_TRUE(world.cloud.server.requests.isEmpty());
}

TEST(AiHistory, SealedRoundTripAndOneDamagedMessage)
{
    AssistantWorld world;
    TerminalAiContext context;
    context.hostLabel = QStringLiteral("web-1");
    // The token-shaped text is a marker: finding it in the created record would mean the context
    // had reached the cloud in readable form.
    context.username = QStringLiteral("deploy token=abc123");
    const QString id = runTask(world.history.createConversation(historyHost(3), QStringLiteral("gpt-4o"), QStringLiteral("openai"),
                                                                QStringLiteral("tab a&b"), context, std::nullopt, 9));
    EXPECT_EQ(id, QStringLiteral("1"));
    const QJsonObject created = world.cloud.conversations.first();
    EXPECT_EQ(created.value(QStringLiteral("title")).toString(), QStringLiteral("web-1"));
    EXPECT_EQ(created.value(QStringLiteral("workspace_id")).toInt(), 9);
    EXPECT_FALSE(QJsonDocument(created).toJson().contains("abc123"));

    runTask(world.history.saveMessage(QStringLiteral("How full is /var?"), id, QStringLiteral("user"), QStringLiteral("complete")));
    runTask(world.history.saveMessage(QStringLiteral("Request failed: x"), id, QStringLiteral("assistant"), QStringLiteral("error")));
    runTask(world.history.saveMessage(QStringLiteral("third"), id, QStringLiteral("assistant"), QStringLiteral("complete")));
    for (const QByteArray &body : world.cloud.bodiesTo(QStringLiteral("/api/ai/conversations/1/messages"))) {
        EXPECT_FALSE(body.contains("How full"));
        EXPECT_TRUE(body.contains("\"token_count\":null"));
    }
    // This is a reference into the cloud's own map, so the edits below change what the next load
    // receives. Element 1 gets content that cannot be opened, element 2 loses its role, and a
    // fourth element has no sealed fields.
    QJsonArray &stored = world.cloud.messages[id];
    QJsonObject damaged = stored[1].toObject();
    damaged.insert(QStringLiteral("encrypted_content"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    stored[1] = damaged;
    QJsonObject roleless = stored[2].toObject();
    roleless.remove(QStringLiteral("role"));
    stored[2] = roleless;
    stored.append(QJsonObject{{QStringLiteral("id"), 999}, {QStringLiteral("role"), QStringLiteral("user")}});

    const auto history = runTask(world.history.loadLatestConversation(historyHost(3), QStringLiteral("tab a&b"), std::nullopt));
    ASSERT_TRUE(history.has_value());
    // The space and the ampersand must be percent-encoded; a bare ampersand would end the value
    // after "tab a".
    EXPECT_TRUE(world.cloud.server.requests.last().target.endsWith("?tab_id=tab%20a%26b"));
    EXPECT_EQ(history->model, QStringLiteral("gpt-4o"));
    ASSERT_EQ(history->messages.size(), 3); // the element without a sealed triple is skipped
    EXPECT_EQ(history->messages[0].content, QStringLiteral("How full is /var?"));
    // The cloud numbers messages from 100 within a conversation, and the service hands the number
    // on as text.
    EXPECT_EQ(history->messages[0].id, QStringLiteral("100"));
    // A message that fails to open keeps its place with a placeholder text, so one bad record does
    // not fail the whole load.
    EXPECT_EQ(history->messages[1].content, AiHistoryService::kUnreadableContent);
    // The role was removed from this record above, so "assistant" here is the fallback and not the
    // stored value.
    EXPECT_EQ(history->messages[2].role, QStringLiteral("assistant"));

    world.vault.lock();
    EXPECT_THROW(runTask(world.history.saveMessage(QStringLiteral("x"), id, QStringLiteral("user"), QStringLiteral("complete"))),
                 StateError);
    EXPECT_THROW(runTask(world.history.loadLatestConversation(historyHost(3), QStringLiteral("tab a&b"), std::nullopt)), StateError);
}

TEST(AiHistory, LocalMessagesHaveDistinctTimeIds)
{
    const AiAgentMessage a = AiHistoryService::localMessage(QStringLiteral("x"), QStringLiteral("user"));
    const AiAgentMessage b = AiHistoryService::localMessage(QStringLiteral("x"), QStringLiteral("user"));
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.id.endsWith(QStringLiteral("-user")));
    // Text before the first dash that is not a number would parse as 0 and fail this bound.
    EXPECT_GT(a.id.section(QLatin1Char('-'), 0, 0).toLongLong(), 1700000000000000LL);
}

} // namespace
