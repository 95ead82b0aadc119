#include "audit_recorder.h"

TEST(TeamRuntimeAuditTest, WhatIsSentAndWhatIsNot)
{
    AuditRecorder recorder;
    Host own = AuditRecorder::sharedHost();
    own.isTeamHost = false;
    Host noGrant = AuditRecorder::sharedHost();
    noGrant.teamHostAccessId = std::nullopt;
    runTask(recorder.audit.record(own, QStringLiteral("terminal_opened"), QStringLiteral("SSH terminal opened")));
    runTask(recorder.audit.record(noGrant, QStringLiteral("terminal_opened"), QStringLiteral("SSH terminal opened")));

    const Host shared = AuditRecorder::sharedHost();
    runTask(recorder.audit.record(shared, QStringLiteral("terminal_opened"), QStringLiteral("   "),
                                  {{QStringLiteral("host_label"), QStringLiteral("renamed")}}));
    runTask(recorder.audit.record(shared, QStringLiteral("terminal_disconnected"), QStringLiteral(" spaced "), {},
                                  QStringLiteral("success")));
    runTask(recorder.audit.policyBlocked(shared, QStringLiteral("snippets")));

    const auto events = recorder.events(3);
    ASSERT_EQ(events.size(), 3);
    EXPECT_FALSE(events[0].contains("message"));
    EXPECT_EQ(events[0].value("status"), QStringLiteral("info"));
    EXPECT_EQ(events[0].value("metadata").toObject(),
              (QJsonObject{{"host_id", 7}, {"host_label", "renamed"}, {"hostname", "web.example"}}));
    EXPECT_EQ(events[1].value("message"), QStringLiteral(" spaced "));
    EXPECT_EQ(events[1].value("status"), QStringLiteral("success"));
    EXPECT_EQ(events[2].value("event_type"), QStringLiteral("policy_blocked"));
    EXPECT_EQ(events[2].value("status"), QStringLiteral("blocked"));
    EXPECT_EQ(events[2].value("message"), QStringLiteral("snippets is not allowed for this shared host."));
    EXPECT_EQ(events[2].value("metadata").toObject().value("policy"), QStringLiteral("snippets"));
    EXPECT_TRUE(recorder.reports.isEmpty());
}

TEST(TeamRuntimeAuditTest, AFailedPostIsReportedAndSwallowed)
{
    AuditRecorder recorder;
    recorder.cloud.handler = [](const HttpResponder::Request &) {
        return HttpResponder::Answer{500, R"({"message":"down"})"};
    };
    runTask(recorder.audit.record(AuditRecorder::sharedHost(), QStringLiteral("command_entered"),
                                  QStringLiteral("Command entered")));
    ASSERT_EQ(recorder.reports.size(), 1);
    EXPECT_EQ(recorder.reports[0].first, QStringLiteral("teamRuntimeAudit.record"));
    const QVariantMap context = recorder.reports[0].second;
    EXPECT_EQ(context.value("event_type"), QStringLiteral("command_entered"));
    EXPECT_EQ(context.value("status"), QStringLiteral("info"));
    EXPECT_EQ(context.value("has_metadata"), false);
    EXPECT_EQ(context.value("host_id").toLongLong(), 7);
}

TEST(TeamRuntimeAuditTest, TypedSecretsNeverReachTheOwnersLog)
{
    AuditRecorder recorder;
    const Host shared = AuditRecorder::sharedHost();
    runTask(recorder.audit.record(shared, QStringLiteral("snippet_executed"), QStringLiteral("Snippet executed"),
                                  {{QStringLiteral("command"), QStringLiteral("mysql -uroot -pS3cret shop")}}));
    runTask(recorder.audit.record(shared, QStringLiteral("ai_diagnostic_started"),
                                  QStringLiteral("export API_TOKEN=abc123 && deploy"),
                                  {{QStringLiteral("commands"), QJsonArray{QStringLiteral("PGPASSWORD=hunter2 psql shop")}}}));
    const auto events = recorder.events(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value("metadata").toObject().value("command"), QStringLiteral("mysql -uroot -p[redacted] shop"));
    EXPECT_EQ(events[1].value("message"), QStringLiteral("export API_TOKEN=[redacted] && deploy"));
    EXPECT_EQ(events[1].value("metadata").toObject().value("commands").toArray().first(),
              QStringLiteral("PGPASSWORD=[redacted] psql shop"));
}
