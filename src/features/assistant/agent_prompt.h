#pragma once

#include "features/assistant/ai_effective_settings.h"
#include "features/terminal/terminal_ai_state.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The agent prompt around a request: role and rules, the tab's approval mode, the skills
// that fit, the context the preferences allow, then the request.
namespace agent_prompt {

struct Inputs {
    QString request;
    AiAccessMode accessMode = AiAccessMode::askForApproval;
    std::optional<TerminalAiContext> context;
    QJsonObject contextConfig;
    QList<AiAgentSkill> runnableSkills;
    // What the transcript gave, already limited by the settings' counts.
    QStringList recentCommands;
    QString recentOutput;
};

// What of the terminal one prompt carries at most, newest kept: the output's last
// kMaxOutputChars (whole lines) and the latest commands within kMaxCommandsChars.
constexpr qsizetype kMaxOutputChars = 32 * 1024;
constexpr qsizetype kMaxCommandsChars = 8 * 1024;

QString build(const Inputs &inputs);

bool isCasualMessage(const QString &text);
// False only when the configuration holds the JSON literal false for the key.
bool contextAllowed(const QJsonObject &config, const QString &key);
// "powershell" for a Windows host, else "bash".
QString shellLanguageForContext(const std::optional<TerminalAiContext> &context);
QList<AiAgentSkill> rankSkillsForRequest(const QString &request, const QList<AiAgentSkill> &skills, bool fallback);
bool requestSuggestsSkill(const QString &lowerRequest, const AiAgentSkill &skill);

} // namespace agent_prompt
