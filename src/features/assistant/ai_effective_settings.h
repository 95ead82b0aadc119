#pragma once

#include "features/assistant/ai_provider_config.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The user's assistant preferences ("preferences" of the effective settings).
struct AiAgentPreferences {
    AiProviderType activeProvider = AiProviderType::gemini;
    QString defaultModel;
    QString defaultPermissionMode = QStringLiteral("ask_for_approval");
    bool memoryEnabled = false;
    int historyRetentionDays = 30;
    // "terminal_output", "recent_commands", "host_metadata": false switches one off.
    QJsonObject contextConfig;

    static AiAgentPreferences fromJson(const QJsonObject &json);
    QJsonObject toApiJson() const;
    AiAgentPreferences withProvider(AiProviderType provider, const std::optional<QString> &model = std::nullopt) const;

    bool operator==(const AiAgentPreferences &) const = default;
};

struct AiAgentLimits {
    int maxTerminalOutputLines = 200;
    int maxRecentCommands = 20;

    static AiAgentLimits fromJson(const QJsonObject &json);
    bool operator==(const AiAgentLimits &) const = default;
};

// A skill the service offers.
struct AiAgentSkill {
    qint64 id = 0;
    QString name = QStringLiteral("Untitled skill");
    QString slug;
    QString description;
    QString skillType = QStringLiteral("prompt");
    QString promptTemplate;
    QString permissionLevel = QStringLiteral("read_only");
    QString riskLevel = QStringLiteral("safe");
    bool enabled = true;
    bool userEnabled = true;

    static AiAgentSkill fromJson(const QJsonObject &json);
    bool runnable() const;
    bool operator==(const AiAgentSkill &) const = default;
};

// GET "/ai/effective-settings".
struct AiEffectiveSettings {
    AiAgentPreferences preferences;
    QList<AiAgentSkill> skills;
    AiAgentLimits limits;

    static AiEffectiveSettings fromJson(const QJsonObject &json);
};

namespace ai_json {
// The value as decimal text parsed to an integer ("45" and 45 read 45; 45.0, 200.5 and words
// give the fallback).
int decimalInteger(const QJsonValue &value, int fallback);
} // namespace ai_json
