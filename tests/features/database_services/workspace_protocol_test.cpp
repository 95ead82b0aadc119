/*
 * Checks how database workspace messages become single lines of text and come back again. An open
 * request is bare JSON, while an event is JSON behind a fixed prefix. Encoder output goes into the
 * matching decoder, and hand-written lines cover shapes the encoders are not asked for here.
 * Failures are compared as text through textOrFailure, which puts the kind of failure before its
 * message. The last test sends no line at all: it runs audit events through the password masking
 * of several engines.
 */
#include "dialect_failure.h"
#include "features/database_services/workspace/database_workspace_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

namespace protocol = database_workspace_protocol;

// The ID has to be non-blank, because decodeOpenRequest refuses a profile without one. The
// password is there to show that the round trip keeps it.
DatabaseProfile workspaceProfile()
{
    DatabaseProfile profile;
    profile.id = QStringLiteral("p1");
    profile.name = QStringLiteral("Orders");
    profile.password = QStringLiteral("s3cret");
    return profile;
}

TEST(WorkspaceProtocol, OpenRequestRoundTripsWithKeysInOrder)
{
    AiProviderConfig ai = AiProviderConfig::blank(AiProviderType::openai);
    ai.apiKey = QStringLiteral("k");
    ai.model = QStringLiteral("m");
    ai.configured = true;
    const QString line = protocol::encodeOpenRequest({workspaceProfile(), ai, QStringLiteral("dev"), QStringLiteral("de")});
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_TRUE(line.startsWith(QStringLiteral("{\"profile\":{")));
    EXPECT_LT(line.indexOf(QStringLiteral("\"device_id\":\"dev\"")), line.indexOf(QStringLiteral("\"locale\":\"de\"")));
    // The exact tail pins three things at once: the assistant settings come last, their keys keep
    // this order, and a blank endpoint is still written as an empty string.
    EXPECT_TRUE(line.endsWith(
        QStringLiteral("\"ai_config\":{\"provider\":\"openai\",\"api_key\":\"k\",\"endpoint_url\":\"\",\"model\":\"m\",\"configured\":true}}")));
    const DatabaseWorkspaceOpenRequest decoded = protocol::decodeOpenRequest(line);
    EXPECT_EQ(decoded.profile.id, QStringLiteral("p1"));
    EXPECT_EQ(decoded.profile.password, QStringLiteral("s3cret"));
    EXPECT_EQ(decoded.deviceId, QStringLiteral("dev"));
    // Stops the test here when the settings are absent, since the next lines dereference the
    // optional.
    ASSERT_TRUE(decoded.aiConfig);
    EXPECT_EQ(decoded.aiConfig->model, QStringLiteral("m"));
    EXPECT_TRUE(decoded.aiConfig->configured);

    // A locale of nothing but spaces counts as none: its key is not written, and decoding then
    // yields an empty string.
    const QString plain = protocol::encodeOpenRequest({workspaceProfile(), std::nullopt, QString(), QStringLiteral("  ")});
    EXPECT_FALSE(plain.contains(QStringLiteral("locale")));
    EXPECT_EQ(protocol::decodeOpenRequest(plain).locale, QString());
}

TEST(WorkspaceProtocol, MalformedRequestsAreRefused)
{
    // Returns the profile ID on success, so a line that is wrongly accepted shows up as its ID
    // instead of a message starting with "format: ".
    auto decoded = [](const QString &line) {
        return textOrFailure([&] { return protocol::decodeOpenRequest(line).profile.id; });
    };
    // The three refusals go from the outside in: the top level is not an object, the profile is
    // not an object, and the ID is blank once trimmed.
    EXPECT_EQ(decoded("[1]"), "format: Invalid database workspace profile.");
    EXPECT_EQ(decoded("{\"profile\": 1}"), "format: Database workspace profile is required.");
    EXPECT_EQ(decoded("{\"profile\": {\"id\": \" \"}}"), "format: Database workspace profile ID is required.");
    // A non-text value in the assistant settings fails the decoding, in the reader's words.
    EXPECT_TRUE(decoded("{\"profile\": {\"id\": \"p\"}, \"ai_config\": {\"model\": 5}}").startsWith("format: "));
    EXPECT_TRUE(decoded("{\"profile\": {\"id\": \"p\"}, \"ai_config\": {\"provider\": 1}}").startsWith("format: "));
}

TEST(WorkspaceProtocol, EventLinesDecodeByTypeAndProfile)
{
    QList<DatabaseQueryHistoryRecord> history;
    // Record 0 is blank and the other 119 run from "SELECT 1" to "SELECT 119". The blank one is
    // dropped and the rest are cut to the first 100, so the decoded list starts with "SELECT 1".
    for (int i = 0; i < 120; ++i) {
        DatabaseQueryHistoryRecord record;
        record.sql = i == 0 ? QStringLiteral(" ") : QStringLiteral("SELECT %1").arg(i);
        history.append(record);
    }
    const QString line = protocol::encodeHistoryEvent(history, QStringLiteral("p1"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("TARVEX_DATABASE_EVENT:{\"type\":\"query_history_changed\",\"profile_id\":\"p1\",")));
    const auto decoded = protocol::decodeHistoryEvent(line);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 100);
    EXPECT_EQ(decoded->first().sql, QStringLiteral("SELECT 1"));
    // An event of another type gives an empty result and no failure, while the profile ID can be
    // read whatever the type is.
    EXPECT_EQ(protocol::decodeSchedulesEvent(line), std::nullopt);
    EXPECT_EQ(protocol::decodeEventProfileId(line), QStringLiteral("p1"));
    // A blank ID and a line without the prefix both give nothing, even when the JSON is well
    // formed. Only a prefixed line with broken JSON fails.
    EXPECT_EQ(protocol::decodeEventProfileId(QStringLiteral("TARVEX_DATABASE_EVENT:{\"profile_id\":\"  \"}")), std::nullopt);
    EXPECT_EQ(protocol::decodeEventProfileId(QStringLiteral("diagnostic {\"profile_id\":\"p1\"}")), std::nullopt);
    EXPECT_EQ(textOrFailure([] { return protocol::decodeEventProfileId("TARVEX_DATABASE_EVENT:{bad").value_or(""); }),
              "format: Invalid database workspace event.");

    // Missing fields take defaults, here "query" and "success" with no SQL, and metadata that is
    // an array is read as an empty object.
    const auto audit = protocol::decodeAuditEvent(
        QStringLiteral("TARVEX_DATABASE_EVENT:{\"type\":\"database_audit\",\"profile_id\":\"p1\",\"metadata\":[]}"));
    ASSERT_TRUE(audit);
    EXPECT_EQ(*audit, (DatabaseWorkspaceAuditEvent{"p1", "query", "success", std::nullopt, {}}));
    const DatabaseWorkspaceAuditEvent event{"p2", "ddl", "failure", "DROP TABLE t", QJsonObject{{"rows", 3}}};
    EXPECT_EQ(protocol::decodeAuditEvent(protocol::encodeAuditEvent(event)), event);
}

TEST(WorkspaceProtocol, AuditTextMasksPasswords)
{
    struct Case {
        DatabaseEngine engine;
        QString sql;
        QString expected;
        QString secret; // what the engine's error quoting the statement must not show
    };
    // The mask has to run to the real end of the secret. In 'p''w' the doubled quote belongs to
    // the literal, so the whole becomes '***', and the MongoDB value goes on past its escaped
    // quote. Redis marks a password with a leading >, which stays in place; the last case shows
    // that a > in PostgreSQL is an ordinary comparison.
    const QList<Case> cases = {
        {DatabaseEngine::mysql, "CREATE USER 'u'@'%' IDENTIFIED BY 'p''w'", "CREATE USER 'u'@'%' IDENTIFIED BY '***'", "p'w"},
        {DatabaseEngine::postgresql, "ALTER ROLE r LOGIN PASSWORD 'x'", "ALTER ROLE r LOGIN PASSWORD '***'", "'x'"},
        {DatabaseEngine::sqlServer, "CREATE LOGIN [u] WITH PASSWORD = 'x', CHECK_POLICY = ON",
         "CREATE LOGIN [u] WITH PASSWORD = '***', CHECK_POLICY = ON", "'x'"},
        {DatabaseEngine::oracle, "CREATE USER \"U\" IDENTIFIED BY \"pw\"", "CREATE USER \"U\" IDENTIFIED BY \"***\"", "pw"},
        {DatabaseEngine::redis, "ACL SETUSER \"u\" on resetpass \">pw\" \"-@all\"",
         "ACL SETUSER \"u\" on resetpass \">***\" \"-@all\"", ">pw"},
        {DatabaseEngine::redis, "ACL SETUSER bob on >plain ~*", "ACL SETUSER bob on >*** ~*", "plain"},
        {DatabaseEngine::mongodb, "db.createUser({\"user\":\"u\",\"pwd\":\"x\\\"y\",\"roles\":[]})",
         "db.createUser({\"user\":\"u\",\"pwd\":\"***\",\"roles\":[]})", "x\\\"y"},
        {DatabaseEngine::mongodb, "db.createUser({user: 'u', pwd: 'x'})", "db.createUser({user: 'u', pwd: '***'})", "'x'"},
        {DatabaseEngine::postgresql, "SELECT * FROM t WHERE a > 5", "SELECT * FROM t WHERE a > 5", ""},
    };
    for (const Case &c : cases) {
        // The statement is also quoted inside the error text, because masking only the SQL field
        // would leave the password readable in the metadata.
        const DatabaseWorkspaceAuditEvent masked =
            protocol::maskedAuditEvent(c.engine, {"p", "query", "failed", c.sql, QJsonObject{{"error", "near " + c.sql}}});
        EXPECT_EQ(masked.sql, c.expected);
        const QString error = masked.metadata.value("error").toString();
        // With no secret in the statement the error must come through unchanged, so masking may
        // not rewrite harmless text.
        if (c.secret.isEmpty())
            EXPECT_EQ(error, "near " + c.sql);
        else
            EXPECT_FALSE(error.contains(c.secret)) << error.toStdString();
    }
}

} // namespace
