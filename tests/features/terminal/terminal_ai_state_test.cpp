/*
 * Pins down the text and JSON that a terminal tab's context produces for the AI, and the string
 * forms of the access modes. One helper builds a fully populated host; the first test uses it as
 * is, the second strips fields from its own copy. The access mode checks stand apart and need no
 * host.
 */
#include "features/terminal/terminal_ai_state.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

Host aiTestHost()
{
    Host host;
    // Zero stands for a host without an id: the JSON test expects host_id to be null, not 0.
    host.id = 0;
    host.label = QStringLiteral("web-1");
    host.hostname = QStringLiteral("10.0.0.5");
    host.port = 2222;
    host.username = QStringLiteral("deploy");
    host.remoteOs = QStringLiteral("Ubuntu");
    // The padding is deliberate: the prompt must show "Ubuntu 24.04", so the version has to be
    // trimmed before it is joined to the OS name.
    host.remoteOsVersion = QStringLiteral("  24.04 ");
    return host;
}

TEST(TerminalAiContext, SystemPromptHasTheFixedWording)
{
    const TerminalAiContext context =
        TerminalAiContext::fromHost(aiTestHost(), QStringLiteral("tab-1"), QStringLiteral("ssh"), std::nullopt, 7);
    // Compares the whole string, so a changed word, a reordered line or a trailing newline fails.
    // No team line appears for this host.
    EXPECT_EQ(context.toSystemPrompt(),
              QStringLiteral("You are helping inside a Tarvex terminal tab.\n"
                             "Answer for the actual terminal environment below.\n"
                             "Prefer commands and paths that match the remote OS and shell conventions.\n"
                             "Do not suggest commands for another OS unless the user asks.\n"
                             "\n"
                             "Terminal context:\n"
                             "- Host label: web-1\n"
                             "- Hostname: 10.0.0.5\n"
                             "- Port: 2222\n"
                             "- Username: deploy\n"
                             "- Connection type: ssh\n"
                             "- Terminal type: ssh\n"
                             "- Remote OS: Ubuntu 24.04"));
}

TEST(TerminalAiContext, UnknownPartsTeamLineAndJson)
{
    Host host = aiTestHost();
    // An empty label and a reset optional must both print as "unknown".
    host.label.clear();
    host.remoteOs.reset();
    host.remoteOsVersion.reset();
    host.isTeamHost = true;
    const TerminalAiContext context =
        TerminalAiContext::fromHost(host, QStringLiteral("tab-2"), QStringLiteral("ssh"), QStringLiteral("s-1"), std::nullopt);
    // Indexes count the four instruction lines, the blank line and the heading (0 to 5), so the
    // host label is 6 and the remote OS 12.
    const QStringList lines = context.toSystemPrompt().split(QLatin1Char('\n'));
    EXPECT_EQ(lines[6], QStringLiteral("- Host label: unknown"));
    EXPECT_EQ(lines[12], QStringLiteral("- Remote OS: unknown"));
    EXPECT_EQ(lines.last(), QStringLiteral("- Team host: yes"));
    const QJsonObject json = context.toJson();
    EXPECT_EQ(json.size(), 14);
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves the key is present.
    EXPECT_TRUE(json.value(QStringLiteral("host_id")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("workspace_id")).isNull());
    EXPECT_EQ(json.value(QStringLiteral("terminal_session_id")).toString(), QStringLiteral("s-1"));
    EXPECT_EQ(json.value(QStringLiteral("terminal_type")).toString(), QStringLiteral("ssh"));
}

TEST(AiAccessMode, WireValuesAndLabels)
{
    EXPECT_EQ(ai_access_mode::fromValue(QStringLiteral("full_access")), AiAccessMode::fullAccess);
    // Matching is case-sensitive, and a value that does not match falls back to asking for
    // approval instead of granting full access.
    EXPECT_EQ(ai_access_mode::fromValue(QStringLiteral("Full_Access")), AiAccessMode::askForApproval);
    EXPECT_EQ(ai_access_mode::wireValue(AiAccessMode::approveForMe), QStringLiteral("approve_for_me"));
    EXPECT_EQ(ai_access_mode::label(AiAccessMode::approveForMe), QStringLiteral("Approve for me"));
}

} // namespace
