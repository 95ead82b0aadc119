/*
 * Maps each AI provider to its id, label and default model, and builds a provider's configuration
 * from its decrypted or otherwise supplied secret JSON. The stored fields keep their text as
 * given; trimming and defaults are applied only when effectiveModel or effectiveEndpoint is asked.
 */
#include "features/assistant/ai_provider_config.h"

#include "core/failure_kind.h"
#include "core/errors.h"

QString ai_provider::id(AiProviderType provider)
{
    switch (provider) {
    case AiProviderType::openai: return QStringLiteral("openai");
    case AiProviderType::ollama: return QStringLiteral("ollama");
    // Gemini leaves the switch and takes the final return, which also serves a value outside the
    // enumeration.
    case AiProviderType::gemini: break;
    }
    return QStringLiteral("gemini");
}

QString ai_provider::label(AiProviderType provider)
{
    switch (provider) {
    case AiProviderType::openai: return QStringLiteral("OpenAI");
    case AiProviderType::ollama: return QStringLiteral("Ollama");
    case AiProviderType::gemini: break;
    }
    return QStringLiteral("Gemini");
}

AiProviderType ai_provider::fromId(const QString &id)
{
    // Searches with id() itself, so the two directions cannot drift apart. The match is exact:
    // "OpenAI" or an empty id gives gemini.
    for (AiProviderType provider : kAll)
        if (ai_provider::id(provider) == id)
            return provider;
    return AiProviderType::gemini;
}

QString ai_provider::defaultModel(AiProviderType provider)
{
    switch (provider) {
    case AiProviderType::openai: return QStringLiteral("gpt-4o-mini");
    case AiProviderType::ollama: return QStringLiteral("llama3.2");
    case AiProviderType::gemini: break;
    }
    return QStringLiteral("gemini-flash-latest");
}

AiProviderConfig AiProviderConfig::blank(AiProviderType provider)
{
    AiProviderConfig config;
    config.provider = provider;
    return config;
}

AiProviderConfig AiProviderConfig::fromSecretJson(AiProviderType provider, const QJsonObject &secret)
{
    const auto text = [&secret](const char *key) {
        const QJsonValue value = secret.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return QString();
        // Absent and null fields read as empty text, but a number or object throws, so no partly
        // read configuration is returned.
        if (!value.isString())
            throw FormatError(FailureKind::AiSettingsUnreadable,
                              QStringLiteral("The provider configuration field \"%1\" is not text.").arg(QLatin1String(key)));
        return value.toString();
    };
    AiProviderConfig config = blank(provider);
    config.apiKey = text("api_key");
    config.endpointUrl = text("endpoint_url");
    config.model = text("model");
    // Ollama counts as configured by its endpoint, the others by their API key. An Ollama entry
    // with a blank endpoint is therefore not configured, although effectiveEndpoint still returns
    // the local address for it.
    config.configured = provider == AiProviderType::ollama ? !config.endpointUrl.trimmed().isEmpty()
                                                           : !config.apiKey.trimmed().isEmpty();
    config.backendConfigured = true;
    return config;
}

QString AiProviderConfig::effectiveModel() const
{
    // A model of only spaces counts as unset, so "  " with openai gives "gpt-4o-mini".
    const QString trimmed = model.trimmed();
    return trimmed.isEmpty() ? ai_provider::defaultModel(provider) : trimmed;
}

QString AiProviderConfig::effectiveEndpoint() const
{
    const QString trimmed = endpointUrl.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("http://127.0.0.1:11434") : trimmed;
}
