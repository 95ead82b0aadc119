/*
 * Turns the assistant's access mode and a tab's surroundings into text: wire values, menu labels,
 * a JSON object and a system prompt. fromHost copies the host's facts into a context once, and
 * toJson and toSystemPrompt read only that copy, so a later change to the host does not reach
 * them. The prompt joins system and version through osText, while the JSON keeps them apart.
 */
#include "features/terminal/terminal_ai_state.h"

#include "core/json_read.h"

#include <QStringList>

QString ai_access_mode::wireValue(AiAccessMode mode)
{
    // askForApproval leaves the switch for the last return, which also catches a number outside
    // the enum, so the fallback is the mode that asks.
    switch (mode) {
    case AiAccessMode::approveForMe: return QStringLiteral("approve_for_me");
    case AiAccessMode::fullAccess: return QStringLiteral("full_access");
    case AiAccessMode::askForApproval: break;
    }
    return QStringLiteral("ask_for_approval");
}

AiAccessMode ai_access_mode::fromValue(const QString &value)
{
    // Comparing against wireValue keeps the spellings in one place. The match is exact:
    // "full_access" gives fullAccess, but "Full access" ends at askForApproval. A new mode must
    // join this list, or its text reads back as askForApproval.
    for (AiAccessMode mode : {AiAccessMode::askForApproval, AiAccessMode::approveForMe, AiAccessMode::fullAccess})
        if (wireValue(mode) == value)
            return mode;
    return AiAccessMode::askForApproval;
}

QString ai_access_mode::label(AiAccessMode mode)
{
    switch (mode) {
    case AiAccessMode::approveForMe: return QStringLiteral("Approve for me");
    case AiAccessMode::fullAccess: return QStringLiteral("Full access");
    case AiAccessMode::askForApproval: break;
    }
    return QStringLiteral("Ask for approval");
}

TerminalAiContext TerminalAiContext::fromHost(const Host &host, const QString &tabId, const QString &connectionType,
                                              const std::optional<QString> &sessionId,
                                              std::optional<qint64> workspaceId)
{
    TerminalAiContext context;
    // An id below 1 stays unset, so a host with id 0 goes out with a null host_id.
    if (host.id >= 1)
        context.hostId = host.id;
    context.hostLabel = host.label;
    context.hostname = host.hostname;
    // Port and username come from the SSH settings whatever connectionType says.
    context.port = host.connections().ssh.port;
    context.username = host.connections().ssh.username;
    context.connectionType = connectionType;
    context.remoteOs = host.remoteOs;
    context.remoteOsVersion = host.remoteOsVersion;
    context.isTeamHost = host.isTeamHost;
    context.projectName = host.projectName;
    context.tabId = tabId;
    context.terminalSessionId = sessionId;
    context.workspaceId = workspaceId;
    return context;
}

QJsonObject TerminalAiContext::toJson() const
{
    // Only the optionals can become null; an empty hostname is still written as an empty string.
    return {{QStringLiteral("host_id"), json::orNull(hostId)},
            {QStringLiteral("host_label"), hostLabel},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("port"), port},
            {QStringLiteral("username"), username},
            {QStringLiteral("connection_type"), connectionType},
            {QStringLiteral("terminal_type"), terminalType},
            {QStringLiteral("remote_os"), json::orNull(remoteOs)},
            {QStringLiteral("remote_os_version"), json::orNull(remoteOsVersion)},
            {QStringLiteral("is_team_host"), isTeamHost},
            {QStringLiteral("project_name"), json::orNull(projectName)},
            {QStringLiteral("tab_id"), tabId},
            {QStringLiteral("terminal_session_id"), json::orNull(terminalSessionId)},
            {QStringLiteral("workspace_id"), json::orNull(workspaceId)}};
}

QString TerminalAiContext::osText() const
{
    QStringList parts;
    // " Linux " and "6.1" give "Linux 6.1"; a blank version leaves "Linux" without a trailing
    // space; with neither, the result is empty and toSystemPrompt shows "unknown".
    for (const std::optional<QString> &part : {remoteOs, remoteOsVersion})
        if (part && !part->trimmed().isEmpty())
            parts << part->trimmed();
    return parts.join(QLatin1Char(' '));
}

QString TerminalAiContext::toSystemPrompt() const
{
    const auto orUnknown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("unknown") : text; };
    QStringList lines{QStringLiteral("You are helping inside a Tarvex terminal tab."),
                      QStringLiteral("Answer for the actual terminal environment below."),
                      QStringLiteral("Prefer commands and paths that match the remote OS and shell conventions."),
                      QStringLiteral("Do not suggest commands for another OS unless the user asks."),
                      QString(),
                      QStringLiteral("Terminal context:"),
                      QStringLiteral("- Host label: ") + orUnknown(hostLabel),
                      QStringLiteral("- Hostname: ") + orUnknown(hostname),
                      QStringLiteral("- Port: ") + QString::number(port),
                      QStringLiteral("- Username: ") + orUnknown(username),
                      QStringLiteral("- Connection type: ") + connectionType,
                      QStringLiteral("- Terminal type: ") + terminalType,
                      QStringLiteral("- Remote OS: ") + orUnknown(osText())};
    // A team host with project "Ops" reads "- Team host: Ops", one without a project reads "yes",
    // and other hosts get no such line.
    if (isTeamHost)
        lines << QStringLiteral("- Team host: ") + projectName.value_or(QStringLiteral("yes"));
    return lines.join(QLatin1Char('\n'));
}
