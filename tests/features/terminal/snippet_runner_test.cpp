/*
 * Checks which snippets a host's menu offers and how a run of one ends: ready bytes, a declined
 * prompt or a refusal. The second test puts six runs through one runner whose audit goes to the
 * recorder, so the events it reads at the end follow the order of those runs.
 */
#include "audit_recorder.h"
#include "features/terminal/snippet_runner.h"

namespace {

Snippet snippet(qint64 id, const char *name, const char *os, const char *command = "uptime")
{
    Snippet result;
    result.id = id;
    result.name = QString::fromUtf8(name);
    result.os = QString::fromUtf8(os);
    result.command = QString::fromUtf8(command);
    return result;
}

QStringList names(const QList<Snippet> &snippets)
{
    QStringList result;
    for (const Snippet &s : snippets)
        result << s.name;
    return result;
}

} // namespace

TEST(SnippetRunnerTest, MenuFitsTheHostsSystem)
{
    const QList<Snippet> snippets{snippet(1, "zeta", "all"), snippet(2, "beta", "linux"), snippet(3, "Alpha", "all"),
                                  snippet(4, "win", "windows"), snippet(5, "Apt", "linux"), snippet(6, "brew", "macos")};
    Host host;
    host.remoteOs = QStringLiteral("linux");
    // Snippets for the host's own system come before those for "all", and each group is sorted by
    // name; one sort over both would start with Alpha.
    EXPECT_EQ(names(SnippetRunner::forMenu(snippets, host)), (QStringList{"Apt", "beta", "Alpha", "zeta"}));
    // With no known system only the "all" snippets are left.
    host.remoteOs = std::nullopt;
    EXPECT_EQ(names(SnippetRunner::forMenu(snippets, host)), (QStringList{"Alpha", "zeta"}));
}

TEST(SnippetRunnerTest, OutcomesAndAudit)
{
    AuditRecorder recorder;
    SnippetRunner runner(recorder.audit);
    const Host shared = AuditRecorder::sharedHost();
    QStringList asked;
    // Both callbacks log the name, so the test can tell whether the prompt was shown at all, not
    // just how it was answered.
    const SnippetRunner::Confirm yes = [&](const Snippet &s) -> QCoro::Task<bool> {
        asked << s.name;
        co_return true;
    };
    const SnippetRunner::Confirm no = [&](const Snippet &s) -> QCoro::Task<bool> {
        asked << s.name;
        co_return false;
    };
    using Kind = SnippetRunner::Outcome::Kind;

    // Trailing blanks and line breaks go; exactly one "\n" is sent.
    const auto ready = runTask(runner.run(snippet(1, "disk", "all", "df -h \n\n  "), shared, QStringLiteral("s-9"), yes));
    EXPECT_EQ(ready.kind, Kind::Ready);
    EXPECT_EQ(ready.bytes, QByteArray("df -h\n"));

    Snippet confirmed = snippet(2, "restart", "all", "systemctl restart nginx");
    confirmed.confirmBeforeRun = true;
    EXPECT_EQ(runTask(runner.run(confirmed, shared, std::nullopt, no)).kind, Kind::Declined);
    // The first run is missing here because its snippet did not ask for confirmation, so its
    // callback was never called.
    EXPECT_EQ(asked, QStringList{"restart"});

    // Any restricted line stops the whole snippet.
    const auto blocked =
        runTask(runner.run(snippet(3, "fw", "all", "echo start\nsudo ufw disable\n"), shared, std::nullopt, yes));
    EXPECT_EQ(blocked.kind, Kind::Blocked);
    // ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(blocked.blocked);
    EXPECT_EQ(blocked.blocked->matched, QStringLiteral("ufw"));
    EXPECT_TRUE(blocked.bytes.isEmpty());

    // A command that is blank once trimmed has nothing to send, even with a callback that would
    // agree.
    EXPECT_EQ(runTask(runner.run(snippet(4, "locked", "all", "  \n"), shared, std::nullopt, yes)).kind, Kind::Unavailable);

    Host noSnippets = shared;
    noSnippets.allowSnippets = false;
    EXPECT_EQ(runTask(runner.run(snippet(5, "any", "all"), noSnippets, std::nullopt, yes)).kind, Kind::NotAllowed);
    // An own host is not asked for the right and reports nothing.
    Host own = noSnippets;
    own.isTeamHost = false;
    EXPECT_EQ(runTask(runner.run(snippet(6, "any", "all"), own, std::nullopt, yes)).kind, Kind::Ready);

    // The first, third and fifth runs are the ones audited; the declined, blank and own-host runs
    // add nothing.
    const auto events = recorder.events(3);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].value("event_type"), QStringLiteral("snippet_executed"));
    const QJsonObject executed = events[0].value("metadata").toObject();
    EXPECT_EQ(executed.value("command"), QStringLiteral("df -h"));
    EXPECT_EQ(executed.value("session_id"), QStringLiteral("s-9"));
    EXPECT_EQ(executed.value("snippet_id"), 1);
    EXPECT_EQ(executed.value("source"), QStringLiteral("snippet"));
    // Only the line that matched is recorded, not the "echo start" before it.
    EXPECT_EQ(events[1].value("metadata").toObject().value("command"), QStringLiteral("sudo ufw disable"));
    EXPECT_EQ(events[1].value("metadata").toObject().value("policy"), QStringLiteral("command_restrictions"));
    EXPECT_EQ(events[2].value("metadata").toObject().value("policy"), QStringLiteral("snippets"));
    EXPECT_EQ(events[2].value("message"), QStringLiteral("Snippets are not allowed for this shared host."));
}
