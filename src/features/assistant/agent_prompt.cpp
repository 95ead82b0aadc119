/*
 * Turns a user's request into the complete text prompt for the assistant. build is the main path:
 * it first decides whether the message is mere small talk, then cuts recent commands and output
 * down to what the configuration and the caps allow, ranks the skills, picks the shell name and
 * joins everything line by line with the request last. Ranking combines word matches in a skill's
 * own text with a fixed table that ties request words to slugs. Nothing is kept between calls
 * except that table and the patterns, which are built on first use.
 */
#include "features/assistant/agent_prompt.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// One row ties words a user might type to the slugs that serve them. Both lists hold lower-case
// text, because they are searched as plain substrings in text that was lowered first.
struct SkillTopic {
    QStringList requestWords;
    QStringList slugWords;
    // When set, the slug must begin with the first slug word and further slug words are not looked
    // at, so such a row needs a non-empty slugWords.
    bool slugPrefix = false;
};

const QList<SkillTopic> &skillTopics()
{
    const auto words = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *word : list)
            out << QString::fromUtf8(word);
        return out;
    };
    // Built on the first call and shared afterwards. A trailing space is part of the match: "apt "
    // is found in "apt update" but not in "aptitude". A word may stand in several rows, as
    // "security" does.
    static const QList<SkillTopic> topics{
        {words({"tarvex", "this app", "app ", "product", "feature"}), words({"tarvex_"}), true},
        {words({"host", "add host", "edit host", "hostname", "machine", "connection settings", "test host"}), words({"host_setup"})},
        {words({"workspace", "tab", "tabs", "grid", "local terminal", "terminal layout", "terminal panel"}), words({"workspace_terminal"})},
        {words({"sftp", "file browser", "upload", "download", "remote path", "permission denied", "c:/"}), words({"sftp"})},
        {words({"team", "share", "sharing", "invite", "member", "role", "revoke"}), words({"team_sharing"})},
        {words({"port forward", "forwarding", "local forward", "remote forward", "dynamic forward", "tunnel"}), words({"port_forwarding"})},
        {words({"snippet", "runbook", "saved command", "command template"}), words({"snippets"})},
        {words({"ssh key", "known host", "known_hosts", "fingerprint", "passphrase", "private key"}), words({"keys_known_hosts"})},
        {words({"ai agent", "approval", "approve", "provider", "model", "memory", "history", "capability", "skill"}), words({"ai_agent_usage"})},
        {words({"web app", "web portal", "dashboard", "settings", "billing", "logs", "session", "message"}), words({"web_portal"})},
        {words({"vault", "security", "secret", "password", "api key", "encrypted", "credential"}), words({"vault_security"})},
        {words({"my network", "device", "active session", "online", "offline", "unreachable"}), words({"device_network"})},
        {words({"install", "upgrade", "package", "apt ", "yum ", "dnf "}), words({"package", "install"})},
        {words({"service", "restart", "systemctl", "status"}), words({"service", "restart"})},
        {words({"error", "failed", "not working", "diagnose", "debug"}), words({"error", "diagnostic"})},
        {words({"disk", "space", "storage", "cleanup"}), words({"disk", "cleanup"})},
        {words({"firewall", "ufw", "port", "security"}), words({"firewall", "security"})},
        {words({"docker", "container", "compose"}), words({"docker"})},
    };
    return topics;
}

bool containsAny(const QString &text, const QStringList &words)
{
    return std::any_of(words.begin(), words.end(), [&text](const QString &word) { return text.contains(word); });
}

} // namespace

// True only when the whole message is one of the listed words, followed at most by exclamation
// marks, full stops and spaces. "Thanks!!" qualifies, "ok restart nginx" does not, and a blank
// message is not casual either.
bool agent_prompt::isCasualMessage(const QString &text)
{
    static const QRegularExpression casual(
        QStringLiteral("^(hi|hello|hey|yo|thanks|thank you|ok|okay|cool|great|test)[!. ]*$"));
    const QString lower = text.trimmed().toLower();
    return !lower.isEmpty() && casual.match(lower).hasMatch();
}

bool agent_prompt::contextAllowed(const QJsonObject &config, const QString &key)
{
    // A missing key reads as an undefined value, which differs from false, so a source is allowed
    // until it is switched off. The number 0 or the string "false" does not switch it off.
    return config.value(key) != QJsonValue(false);
}

QString agent_prompt::shellLanguageForContext(const std::optional<TerminalAiContext> &context)
{
    if (!context)
        return QStringLiteral("bash");
    // Either field may be unset and then counts as empty. The space keeps the end of one from
    // running into the start of the other.
    const QString os = (context->remoteOs.value_or(QString()) + QLatin1Char(' ') + context->remoteOsVersion.value_or(QString())).toLower();
    return os.contains(QLatin1String("windows")) ? QStringLiteral("powershell") : QStringLiteral("bash");
}

// The request must already be in lower case; only the slug is lowered here.
bool agent_prompt::requestSuggestsSkill(const QString &lowerRequest, const AiAgentSkill &skill)
{
    const QString slug = skill.slug.toLower();
    for (const SkillTopic &topic : skillTopics()) {
        if (!containsAny(lowerRequest, topic.requestWords))
            continue;
        const bool slugMatches = topic.slugPrefix ? slug.startsWith(topic.slugWords.first()) : containsAny(slug, topic.slugWords);
        // A row whose slug words do not fit is passed over rather than ending the search. For the
        // request "security" and the slug "firewall_rules", the vault row opens first without a
        // slug match, then the firewall row returns true.
        if (slugMatches)
            return true;
    }
    return false;
}

// Scores each skill against the request, drops those at zero and returns the rest, best first. For
// "restart nginx" and a skill with the slug "service_restart" whose text lacks "nginx", the word
// "restart" gives 3 and the topic table 8, so it scores 11.
QList<AiAgentSkill> agent_prompt::rankSkillsForRequest(const QString &request, const QList<AiAgentSkill> &skills,
                                                       bool fallback)
{
    // Underscore, dot, slash and hyphen stay inside a token, so "/etc/nginx.conf" is looked up
    // whole. Other characters outside a-z and 0-9 split, accented letters included.
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9_./-]+"));
    const QString lower = request.toLower();
    const QStringList tokens = lower.split(separators, Qt::SkipEmptyParts);
    QList<std::pair<int, AiAgentSkill>> ranked;
    for (const AiAgentSkill &skill : skills) {
        int score = 0;
        const QString text = QStringList{skill.name, skill.slug, skill.description, skill.promptTemplate}
                                 .join(QLatin1Char(' '))
                                 .toLower();
        // Tokens of one or two characters are ignored, since they would turn up inside unrelated
        // words. Tokens are not made unique, so a word typed twice counts twice.
        for (const QString &token : tokens)
            if (token.size() >= 3 && text.contains(token))
                score += 3;
        if (requestSuggestsSkill(lower, skill))
            score += 8;
        // This point alone lifts such a skill above zero whatever the request says, so it stays in
        // the list, below skills with a word or topic match.
        if (skill.slug.contains(QLatin1String("diagnostic")) || skill.slug.contains(QLatin1String("explain")))
            score += 1;
        if (score > 0)
            ranked.append({score, skill});
    }
    // Stable, so skills with equal scores keep the order the caller gave them.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<AiAgentSkill> result;
    // Without the fallback, a ranking in which nothing scored comes back as an empty list.
    if (!ranked.isEmpty() || !fallback) {
        for (const auto &[score, skill] : ranked)
            result << skill;
        return result;
    }
    // Takes at most four skills, in the caller's order and by slug alone.
    for (const AiAgentSkill &skill : skills) {
        if (result.size() == 4)
            break;
        if (skill.slug.contains(QLatin1String("diagnostic")) || skill.slug.contains(QLatin1String("explain"))
            || skill.slug.contains(QLatin1String("summarize")))
            result << skill;
    }
    return result;
}

namespace {

// The end of the output within the cap, from a line's start.
QString newestOutput(const QString &output)
{
    if (output.size() <= agent_prompt::kMaxOutputChars)
        return output;
    // The cut falls at an arbitrary character, so the tail usually starts in the middle of a line.
    // Dropping up to the first line break removes that fragment. A tail with no line break is kept
    // as it is, because there is no later line to start from.
    const QString tail = output.right(agent_prompt::kMaxOutputChars);
    const qsizetype lineStart = tail.indexOf(QLatin1Char('\n'));
    return lineStart < 0 ? tail : tail.mid(lineStart + 1);
}

// The latest commands that fit the cap together, oldest of them first.
QStringList newestCommands(const QStringList &commands)
{
    QStringList kept;
    qsizetype used = 0;
    for (qsizetype i = commands.size() - 1; i >= 0; --i) {
        // The 3 covers the "- " and the line break that build adds to each command. A newest
        // command of 8190 characters thus counts 8193, over the cap of 8192, and nothing is kept.
        used += commands[i].size() + 3;
        // Stops at the first command that does not fit instead of trying older, shorter ones, so
        // the kept commands are an unbroken run up to the latest.
        if (used > agent_prompt::kMaxCommandsChars)
            break;
        kept.prepend(commands[i]);
    }
    return kept;
}

} // namespace

QString agent_prompt::build(const Inputs &inputs)
{
    // Small talk keeps terminal data out of the prompt whatever the configuration allows: commands
    // and output are left empty here, and the host block is skipped further down.
    const bool casual = isCasualMessage(inputs.request);
    const bool outputAllowed = contextAllowed(inputs.contextConfig, QStringLiteral("terminal_output"));
    const bool commandsAllowed = contextAllowed(inputs.contextConfig, QStringLiteral("recent_commands"));
    const bool hostAllowed = contextAllowed(inputs.contextConfig, QStringLiteral("host_metadata"));
    const QStringList commands = commandsAllowed && !casual ? newestCommands(inputs.recentCommands) : QStringList();
    const QString output = outputAllowed && !casual ? newestOutput(inputs.recentOutput) : QString();
    // For small talk the fallback is off, so a list in which no skill scored stays empty.
    const QList<AiAgentSkill> skills = rankSkillsForRequest(inputs.request, inputs.runnableSkills, !casual);
    const QString shell = shellLanguageForContext(inputs.context);

    // This part is the same for each request apart from the shell name and the permission mode.
    QStringList lines{
        QStringLiteral("You are Tarvex AI Agent, an expert system administrator working beside the user inside a live terminal session."),
        QString(),
        QStringLiteral("Mission:"),
        QStringLiteral("- Help the user understand, repair, configure, and operate servers safely."),
        QStringLiteral("- Use terminal and host context only when it is relevant to the user request."),
        QStringLiteral("- If the user sends a greeting or casual message, answer conversationally and do not diagnose the terminal."),
        QStringLiteral("- Automatically apply the relevant admin skills/capabilities listed below. Do not ask the user to choose a skill."),
        QStringLiteral("- Be practical: give the next useful step, not generic documentation."),
        QString(),
        QStringLiteral("Hard safety rules:"),
        QStringLiteral("- You cannot run commands yourself."),
        QStringLiteral("- Never claim that you executed, installed, restarted, deleted, or changed anything."),
        QStringLiteral("- If a command is useful, put it in a fenced `") + shell
            + QStringLiteral("` code block so Tarvex can offer an Insert action."),
        QStringLiteral("- Do not include shell prompts such as \"$\" or \"#\"."),
        QStringLiteral("- Prefer one safe step at a time for risky work."),
        QStringLiteral("- For changes that install packages, edit configs, restart services, change firewall rules, remove files, reboot, or affect users, clearly say that approval is required before the command is inserted or run."),
        QStringLiteral("- For destructive commands, explain the risk and provide a safer check command first."),
        QStringLiteral("- Never ask for passwords, private keys, API keys, or secrets."),
        QString(),
        QStringLiteral("Current permission mode: ") + ai_access_mode::label(inputs.accessMode),
        QStringLiteral("Command handoff policy: suggest commands only; the app/user decides whether to insert them."),
        QString(),
    };
    if (!skills.isEmpty()) {
        lines << QStringLiteral("Available admin capabilities selected for this request:");
        // Up to six skills are named, but only the first three bring their full template below,
        // which limits how many templates can lengthen the prompt.
        for (const AiAgentSkill &skill : skills.mid(0, 6))
            lines << QStringLiteral("- ") + skill.name + QStringLiteral(": ")
                         + (skill.description.isEmpty() ? skill.slug : skill.description) + QStringLiteral(" (permission: ")
                         + skill.permissionLevel + QStringLiteral(", risk: ") + skill.riskLevel + QStringLiteral(")");
        lines << QString() << QStringLiteral("Capability instructions to apply:");
        for (const AiAgentSkill &skill : skills.mid(0, 3))
            lines << QStringLiteral("### ") + skill.name << skill.promptTemplate.trimmed() << QString();
    } else {
        lines << QStringLiteral("No matching admin capability was selected. Answer from terminal context only and do not invent Tarvex commands.")
              << QString();
    }
    // Written even when nothing follows under it; the sections below add themselves only when they
    // have content.
    lines << QStringLiteral("Allowed context:");
    if (hostAllowed && inputs.context && !casual)
        lines << inputs.context->toSystemPrompt();
    if (!commands.isEmpty()) {
        lines << QString() << QStringLiteral("Recent commands:");
        for (const QString &command : commands)
            lines << QStringLiteral("- ") + command;
    }
    // Tested after trimming, so output made only of blanks does not leave an empty section.
    if (!output.trimmed().isEmpty())
        lines << QString() << QStringLiteral("Recent terminal output:") << output.trimmed();
    lines << QString() << QStringLiteral("Response style:") << QStringLiteral("- Start with the direct answer.")
          << QStringLiteral("- For greetings, respond briefly and ask what the user wants to do.")
          << QStringLiteral("- If action is needed, include a short plan and then command block(s).")
          << QStringLiteral("- Keep commands specific to the detected OS/shell.")
          << QStringLiteral("- If the OS or package manager is uncertain, ask one clarifying question or provide a safe detection command.")
          << QStringLiteral("- Use concise explanations; the user is in an operational terminal.") << QString()
          << QStringLiteral("User request:") << inputs.request;
    return lines.join(QLatin1Char('\n'));
}
