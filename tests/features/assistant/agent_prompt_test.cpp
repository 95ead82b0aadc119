/*
 * Pins down the text that agent_prompt builds: a fixed opening, the chosen skills, the allowed
 * terminal context, a fixed closing and the user's request at the very end. One test compares a
 * whole prompt character by character, and the others check single rules such as what a casual
 * message leaves out, how skills are ranked and how much terminal text may be carried. The fixed
 * parts are repeated here as literals, so a change of wording in the builder has to be made here
 * as well.
 */
#include "features/assistant/agent_prompt.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Leaves permission and risk at their defaults, which the exact-text test expects to read as
// read_only and safe.
AiAgentSkill promptSkill(const QString &name, const QString &slug, const QString &description = {},
                         const QString &prompt = QStringLiteral("Do it carefully."))
{
    AiAgentSkill skill;
    skill.name = name;
    skill.slug = slug;
    skill.description = description;
    skill.promptTemplate = prompt;
    return skill;
}

// The expected opening. The shell becomes the label of the code fence and the mode the permission
// line; both are filled in by one arg call, so a percent sign in the first value would not be
// taken for a placeholder.
QString head(const QString &shell, const QString &mode)
{
    return QStringLiteral(
               "You are Tarvex AI Agent, an expert system administrator working beside the user inside a live terminal session.\n"
               "\n"
               "Mission:\n"
               "- Help the user understand, repair, configure, and operate servers safely.\n"
               "- Use terminal and host context only when it is relevant to the user request.\n"
               "- If the user sends a greeting or casual message, answer conversationally and do not diagnose the terminal.\n"
               "- Automatically apply the relevant admin skills/capabilities listed below. Do not ask the user to choose a skill.\n"
               "- Be practical: give the next useful step, not generic documentation.\n"
               "\n"
               "Hard safety rules:\n"
               "- You cannot run commands yourself.\n"
               "- Never claim that you executed, installed, restarted, deleted, or changed anything.\n"
               "- If a command is useful, put it in a fenced `%1` code block so Tarvex can offer an Insert action.\n"
               "- Do not include shell prompts such as \"$\" or \"#\".\n"
               "- Prefer one safe step at a time for risky work.\n"
               "- For changes that install packages, edit configs, restart services, change firewall rules, remove files, reboot, or affect users, clearly say that approval is required before the command is inserted or run.\n"
               "- For destructive commands, explain the risk and provide a safer check command first.\n"
               "- Never ask for passwords, private keys, API keys, or secrets.\n"
               "\n"
               "Current permission mode: %2\n"
               "Command handoff policy: suggest commands only; the app/user decides whether to insert them.\n")
        .arg(shell, mode);
}

// Ends right after the request heading, so the request text must follow with nothing in between.
const QString kTail = QStringLiteral(
    "\n"
    "Response style:\n"
    "- Start with the direct answer.\n"
    "- For greetings, respond briefly and ask what the user wants to do.\n"
    "- If action is needed, include a short plan and then command block(s).\n"
    "- Keep commands specific to the detected OS/shell.\n"
    "- If the OS or package manager is uncertain, ask one clarifying question or provide a safe detection command.\n"
    "- Use concise explanations; the user is in an operational terminal.\n"
    "\n"
    "User request:\n");

TerminalAiContext windowsContext()
{
    Host host;
    host.label = QStringLiteral("win");
    host.hostname = QStringLiteral("w.local");
    // The operating system is what makes the expected fence label powershell; without a context
    // the label is bash.
    host.remoteOs = QStringLiteral("Windows Server 2022");
    return TerminalAiContext::fromHost(host, QStringLiteral("t"), QStringLiteral("ssh"), std::nullopt, std::nullopt);
}

TEST(AgentPrompt, ExactTextWithContextCommandsOutputAndSkills)
{
    agent_prompt::Inputs inputs;
    inputs.request = QStringLiteral("restart nginx please");
    inputs.accessMode = AiAccessMode::fullAccess;
    inputs.context = windowsContext();
    // The blanks around the template are deliberate: the expected text holds it trimmed.
    inputs.runnableSkills = {promptSkill(QStringLiteral("Services"), QStringLiteral("service_restart"), QStringLiteral("Restart things"),
                                         QStringLiteral("  Check status first.  "))};
    inputs.recentCommands = {QStringLiteral("ls"), QStringLiteral("systemctl status nginx")};
    // Also trimmed, from a newline, blanks and a trailing newline down to the single word failed.
    inputs.recentOutput = QStringLiteral("\n  failed  \n");
    // Fixes the order of the parts as well as their words. The context comes from toSystemPrompt
    // itself, so this comparison checks where it stands and not how it is phrased.
    const QString expected = head(QStringLiteral("powershell"), QStringLiteral("Full access"))
                             + QStringLiteral("\n"
                                              "Available admin capabilities selected for this request:\n"
                                              "- Services: Restart things (permission: read_only, risk: safe)\n"
                                              "\n"
                                              "Capability instructions to apply:\n"
                                              "### Services\n"
                                              "Check status first.\n"
                                              "\n"
                                              "Allowed context:\n")
                             + windowsContext().toSystemPrompt()
                             + QStringLiteral("\n\nRecent commands:\n- ls\n- systemctl status nginx\n\nRecent terminal output:\nfailed\n")
                             + kTail + inputs.request;
    EXPECT_EQ(agent_prompt::build(inputs), expected);
}

TEST(AgentPrompt, CasualRequestsAndContextSwitches)
{
    agent_prompt::Inputs inputs;
    inputs.request = QStringLiteral("Thanks!");
    inputs.context = windowsContext();
    inputs.recentCommands = {QStringLiteral("ls")};
    inputs.recentOutput = QStringLiteral("out");
    inputs.runnableSkills = {promptSkill(QStringLiteral("Diag"), QStringLiteral("explain_error"))};
    const QString casual = agent_prompt::build(inputs);
    // Context, commands and output were all supplied, yet the closing part follows the context
    // heading directly: a casual message carries none of them.
    EXPECT_TRUE(casual.endsWith(QStringLiteral("Allowed context:\n") + kTail + QStringLiteral("Thanks!")));
    EXPECT_TRUE(casual.contains(QStringLiteral("- Diag: explain_error"))); // scores 1 by its slug, no fallback
    // An opening "ok" does not make a message casual when a real request follows it.
    EXPECT_FALSE(agent_prompt::isCasualMessage(QStringLiteral("ok then restart nginx")));
    // Surrounding blanks, capitals and repeated exclamation marks do not matter.
    EXPECT_TRUE(agent_prompt::isCasualMessage(QStringLiteral("  Hello!! ")));

    inputs.request = QStringLiteral("what now");
    inputs.runnableSkills = {};
    // A JSON false switches the output off, but the string "false" does not count as a switch, so
    // the commands stay in.
    inputs.contextConfig = QJsonDocument::fromJson(R"({"terminal_output":false,"recent_commands":"false"})").object();
    const QString gated = agent_prompt::build(inputs);
    EXPECT_FALSE(gated.contains(QStringLiteral("Recent terminal output:")));
    EXPECT_TRUE(gated.contains(QStringLiteral("Recent commands:\n- ls")));
    // With no skill to list, a sentence that tells the model not to invent commands takes the
    // place of the list.
    EXPECT_TRUE(gated.contains(QStringLiteral("No matching admin capability was selected. Answer from terminal context only and do not invent Tarvex commands.\n\nAllowed context:")));
    EXPECT_EQ(agent_prompt::shellLanguageForContext(std::nullopt), QStringLiteral("bash"));
}

TEST(AgentPrompt, RankingScoresTopicsAndFallback)
{
    const AiAgentSkill hostSetup = promptSkill(QStringLiteral("Host setup"), QStringLiteral("host_setup"), {}, QStringLiteral("add host records"));
    const AiAgentSkill docker = promptSkill(QStringLiteral("Containers"), QStringLiteral("docker_ops"));
    const AiAgentSkill diag = promptSkill(QStringLiteral("Diag"), QStringLiteral("run_diagnostic"));
    // "add host for me": "add" (3), "host" (3) and "for" are in the text; the hosts row adds 8.
    EXPECT_EQ(agent_prompt::rankSkillsForRequest(QStringLiteral("add host for me"), {docker, hostSetup}, true),
              QList<AiAgentSkill>{hostSetup});
    // The order follows the score and not the input: diag is passed first but comes out second.
    // Host setup shares no word with the request and is dropped.
    EXPECT_EQ(agent_prompt::rankSkillsForRequest(QStringLiteral("docker compose is broken"), {diag, docker, hostSetup}, true),
              (QList<AiAgentSkill>{docker, diag}));
    QList<AiAgentSkill> many;
    // Six skills that "zz" does not match. With the fallback on, four of them are returned; with
    // it off, none.
    for (int i = 0; i < 6; ++i)
        many << promptSkill(QStringLiteral("S%1").arg(i), QStringLiteral("summarize_%1").arg(i));
    EXPECT_EQ(agent_prompt::rankSkillsForRequest(QStringLiteral("zz"), many, true).size(), 4);
    EXPECT_TRUE(agent_prompt::rankSkillsForRequest(QStringLiteral("zz"), many, false).isEmpty());

    // One row of the table: a request, the slug of a skill, and whether the request should suggest
    // that skill.
    struct Topic {
        const char *request;
        const char *slug;
        bool expected;
    };
    // The first two rows use the same request and the same two words in the slug, but only
    // tarvex_help matches, so the order within the slug counts. The last row makes sure that a
    // docker request does not also draw in disk usage.
    const Topic topics[] = {
        {"how does this app work", "tarvex_help", true},   {"how does this app work", "help_tarvex_", false},
        {"open a new tab", "workspace_terminal", true},    {"sftp upload fails", "sftp_files", true},
        {"invite a member", "team_sharing", true},         {"set up a tunnel", "port_forwarding", true},
        {"save a snippet", "snippets", true},              {"known_hosts mismatch", "keys_known_hosts", true},
        {"which model is used", "ai_agent_usage", true},   {"open the dashboard", "web_portal", true},
        {"unlock the vault", "vault_security", true},      {"device is offline", "device_network", true},
        {"apt install nginx", "package_manager", true},    {"restart nginx", "service_restart", true},
        {"it failed", "explain_error", true},              {"disk is full", "disk_usage", true},
        {"ufw rules", "firewall_check", true},             {"docker ps", "docker_ops", true},
        {"docker ps", "disk_usage", false},
    };
    // Name and template are the same for every row, so the slug alone decides. The streamed text
    // names the failing row, which the bare comparison of two booleans would not.
    for (const Topic &topic : topics)
        EXPECT_EQ(agent_prompt::requestSuggestsSkill(QString::fromUtf8(topic.request), promptSkill(QStringLiteral("n"), QString::fromUtf8(topic.slug))),
                  topic.expected)
            << topic.request << " / " << topic.slug;
}

} // namespace

// However much the terminal held, a prompt carries its newest output and commands within
// the caps.
TEST(AgentPrompt, TerminalContextIsBoundedNewestFirst)
{
    agent_prompt::Inputs inputs;
    inputs.request = QStringLiteral("why did the deploy fail?");
    QStringList lines;
    // Each line is about 2,415 characters long, so the loop stops after 205 lines, at a little
    // over 482 * 1024 characters.
    for (int i = 1; lines.join('\n').size() < 482 * 1024; ++i)
        lines << QStringLiteral("output line %1 ").arg(i) + QString(2400, QLatin1Char('.'));
    inputs.recentOutput = lines.join('\n');
    // A hundred commands of some 210 characters come to about 21,000 characters, enough for the
    // oldest to be cut.
    for (int i = 1; i <= 100; ++i)
        inputs.recentCommands << QStringLiteral("command-%1 ").arg(i) + QString(200, QLatin1Char('x'));
    const QString prompt = agent_prompt::build(inputs);
    // The extra 8 * 1024 leaves room for the fixed text around the two capped parts.
    EXPECT_LT(prompt.size(), agent_prompt::kMaxOutputChars + agent_prompt::kMaxCommandsChars + 8 * 1024);
    EXPECT_TRUE(prompt.contains(QStringLiteral("output line %1 ").arg(lines.size())));
    EXPECT_FALSE(prompt.contains(QStringLiteral("output line 1 ")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("- command-100 ")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("- command-1 ")));
    // The cut falls on the terminal text and never reaches the request.
    EXPECT_TRUE(prompt.endsWith(inputs.request));
}
