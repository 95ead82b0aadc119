/*
 * Records audit events against a local responder and checks which ones are posted, what each body
 * holds and how a failed post is handled. AuditRecorder supplies the audit object, the responder,
 * the posted events and the reports of failures. Most tests see one record through with runTask
 * before the next starts, while the ordering test starts three at once and leaves it to the audit
 * to keep them in line.
 */
#include "audit_recorder.h"

#include "core/async.h"

#include <QElapsedTimer>

TEST(TeamRuntimeAuditTest, WhatIsSentAndWhatIsNot)
{
    AuditRecorder recorder;
    // Both copies differ from the shared host in one field: one is no team host, the other has no
    // access id. Neither is posted, so the first of the three events read back is the one recorded
    // after them.
    Host own = AuditRecorder::sharedHost();
    own.isTeamHost = false;
    Host noGrant = AuditRecorder::sharedHost();
    noGrant.teamHostAccessId = std::nullopt;
    runTask(recorder.audit.record(own, QStringLiteral("terminal_opened"), QStringLiteral("SSH terminal opened")));
    runTask(recorder.audit.record(noGrant, QStringLiteral("terminal_opened"), QStringLiteral("SSH terminal opened")));

    const Host shared = AuditRecorder::sharedHost();
    // A message of blanks alone is left out of the event, and the caller's host_label joins the
    // host_id and hostname in the metadata. No status is given, so it becomes info.
    runTask(recorder.audit.record(shared, QStringLiteral("terminal_opened"), QStringLiteral("   "),
                                  {{QStringLiteral("host_label"), QStringLiteral("renamed")}}));
    // A message with text in it keeps its outer blanks; they are not trimmed off.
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
    // The 500 makes the post fail. record still completes, and the failure shows up as a single
    // report with the event type, status and host id.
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
    // The call passed no metadata of its own.
    EXPECT_EQ(context.value("has_metadata"), false);
    EXPECT_EQ(context.value("host_id").toLongLong(), 7);
}

TEST(TeamRuntimeAuditTest, TypedSecretsNeverReachTheOwnersLog)
{
    AuditRecorder recorder;
    const Host shared = AuditRecorder::sharedHost();
    // Only the password after -p is replaced; the flag, the user and the database name stay
    // readable.
    runTask(recorder.audit.record(shared, QStringLiteral("snippet_executed"), QStringLiteral("Snippet executed"),
                                  {{QStringLiteral("command"), QStringLiteral("mysql -uroot -pS3cret shop")}}));
    // Assignments are masked in the message and in the elements of a metadata array alike, keeping
    // the variable name and the rest of the command.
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

// Events recorded one after another reach the owner's log in that order: each is sent once
// the one before it was answered, however slowly the cloud answers (the member's typed
// lines, read in the order recorded).
TEST(TeamRuntimeAuditTest, EachEventIsSentOnceTheOneBeforeWasAnswered)
{
    AuditRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    recorder.cloud.handler = [&](const HttpResponder::Request &request) {
        arrivals << clock.elapsed();
        HttpResponder::Answer answer;
        // Only the first event is answered late, which gives a later one the chance to overtake
        // it.
        if (request.body.contains("first"))
            answer.delayMs = 300;
        return answer;
    };
    const Host shared = AuditRecorder::sharedHost();
    // detach starts each task without waiting for it, so the second and third are recorded while
    // the first is still unanswered.
    for (const char *command : {"first", "second", "third"})
        detach(recorder.audit.record(shared, QStringLiteral("command_entered"), QStringLiteral("Command entered"),
                                     {{QStringLiteral("command"), QString::fromLatin1(command)}}),
               QStringLiteral("test"), QStringLiteral("test.record"));
    QStringList commands;
    for (const QJsonObject &event : recorder.events(3))
        commands << event.value("metadata").toObject().value("command").toString();
    EXPECT_EQ(commands, (QStringList{"first", "second", "third"}));
    ASSERT_EQ(arrivals.size(), 3);
    // The first answer is held back for 300 ms after its request arrived, so a second request that
    // waited for it cannot arrive sooner.
    EXPECT_GE(arrivals[1] - arrivals[0], 300) << "sent before the first was answered";
    EXPECT_TRUE(recorder.reports.isEmpty());
}
