/*
 * Turns the effective settings JSON into preferences, skills and limits, and writes preferences
 * back out for the service. Parsing starts in AiEffectiveSettings::fromJson, which passes each
 * section to the fromJson of its own type. Numbers and flags of a wrong type quietly fall back to
 * a default, but a text field of a wrong type throws FormatError and ends the whole parse.
 */
#include "features/assistant/ai_effective_settings.h"

#include "core/failure_kind.h"
#include "core/errors.h"

#include <QJsonArray>
#include <QVariant>

namespace {

// A text field: absent or null gives the fallback; any other non-text value is a fault.
QString aiText(const QJsonObject &json, const char *key, const QString &fallback = {})
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw FormatError(FailureKind::AiSettingsUnreadable,
                          QStringLiteral("The assistant setting \"%1\" is not text.").arg(QLatin1String(key)));
    return value.toString();
}

// An absent or wrongly typed section reads as an empty object, so its fields take their defaults
// instead of failing.
QJsonObject objectOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject{};
}

} // namespace

int ai_json::decimalInteger(const QJsonValue &value, int fallback)
{
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble()) {
        // The variant's type tells whether Qt holds the number as an integer. 200.5 arrives as a
        // double and gets the fallback rather than being cut to 200.
        const QVariant number = value.toVariant();
        if (number.typeId() != QMetaType::LongLong)
            return fallback;
        text = QString::number(number.toLongLong());
    } else
        return fallback;
    bool ok = false;
    // Numbers and text share this one range check: 3000000000 does not fit an int, so ok is false
    // and the fallback is returned.
    const int parsed = text.toInt(&ok, 10);
    return ok ? parsed : fallback;
}

AiAgentPreferences AiAgentPreferences::fromJson(const QJsonObject &json)
{
    AiAgentPreferences preferences;
    preferences.activeProvider = ai_provider::fromId(aiText(json, "active_provider"));
    preferences.defaultModel = aiText(json, "default_model");
    // The presence of the key decides, not its value. A null default_permission_mode gives
    // "ask_for_approval", and default_access_mode is not consulted.
    preferences.defaultPermissionMode = json.contains(QLatin1String("default_permission_mode"))
                                            ? aiText(json, "default_permission_mode", preferences.defaultPermissionMode)
                                            : aiText(json, "default_access_mode", preferences.defaultPermissionMode);
    // Only a literal true switches memory on; 1, "true" or an absent key leaves it off.
    preferences.memoryEnabled = json.value(QLatin1String("memory_enabled")) == QJsonValue(true);
    preferences.historyRetentionDays = ai_json::decimalInteger(json.value(QLatin1String("history_retention_days")), 30);
    preferences.contextConfig = objectOf(json.value(QLatin1String("context_config")));
    return preferences;
}

// The mode goes out under both keys that fromJson accepts, so a reader of either one gets the same
// value.
QJsonObject AiAgentPreferences::toApiJson() const
{
    return {{QStringLiteral("active_provider"), ai_provider::id(activeProvider)},
            {QStringLiteral("default_model"), defaultModel},
            {QStringLiteral("default_permission_mode"), defaultPermissionMode},
            {QStringLiteral("default_access_mode"), defaultPermissionMode},
            {QStringLiteral("memory_enabled"), memoryEnabled},
            {QStringLiteral("history_retention_days"), historyRetentionDays},
            {QStringLiteral("context_config"), contextConfig}};
}

// Without a model the copy keeps the current defaultModel. An empty string counts as a given model
// and clears it.
AiAgentPreferences AiAgentPreferences::withProvider(AiProviderType provider, const std::optional<QString> &model) const
{
    AiAgentPreferences copy = *this;
    copy.activeProvider = provider;
    if (model)
        copy.defaultModel = *model;
    return copy;
}

AiAgentLimits AiAgentLimits::fromJson(const QJsonObject &json)
{
    AiAgentLimits limits;
    limits.maxTerminalOutputLines = ai_json::decimalInteger(json.value(QLatin1String("max_terminal_output_lines")), 200);
    limits.maxRecentCommands = ai_json::decimalInteger(json.value(QLatin1String("max_recent_commands")), 20);
    return limits;
}

AiAgentSkill AiAgentSkill::fromJson(const QJsonObject &json)
{
    AiAgentSkill skill;
    skill.id = ai_json::decimalInteger(json.value(QLatin1String("id")), 0);
    skill.name = aiText(json, "name", skill.name);
    skill.slug = aiText(json, "slug");
    skill.description = aiText(json, "description");
    skill.skillType = aiText(json, "skill_type", skill.skillType);
    skill.promptTemplate = aiText(json, "prompt_template");
    skill.permissionLevel = aiText(json, "permission_level", skill.permissionLevel);
    skill.riskLevel = aiText(json, "risk_level", skill.riskLevel);
    // The reverse of memory_enabled: only a literal false switches a skill off, so an absent or
    // null flag leaves it on. The same holds for user_enabled.
    skill.enabled = json.value(QLatin1String("enabled")) != QJsonValue(false);
    skill.userEnabled = json.value(QLatin1String("user_enabled")) != QJsonValue(false);
    return skill;
}

bool AiAgentSkill::runnable() const
{
    // Both switches must be on and the type must be "prompt"; a template of nothing but spaces
    // counts as empty.
    return enabled && userEnabled && skillType == QLatin1String("prompt") && !promptTemplate.trimmed().isEmpty();
}

AiEffectiveSettings AiEffectiveSettings::fromJson(const QJsonObject &json)
{
    AiEffectiveSettings settings;
    settings.preferences = AiAgentPreferences::fromJson(objectOf(json.value(QLatin1String("preferences"))));
    // Entries that are not objects are skipped, and a value that is not an array gives no skills.
    for (const QJsonValue &skill : json.value(QLatin1String("skills")).toArray())
        if (skill.isObject())
            settings.skills << AiAgentSkill::fromJson(skill.toObject());
    settings.limits = AiAgentLimits::fromJson(objectOf(json.value(QLatin1String("limits"))));
    return settings;
}
