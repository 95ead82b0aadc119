#pragma once

#include <QJsonObject>
#include <QString>

// The model providers, in the order `load` looks for a fallback.
enum class AiProviderType { gemini, openai, ollama };

namespace ai_provider {
inline constexpr AiProviderType kAll[] = {AiProviderType::gemini, AiProviderType::openai, AiProviderType::ollama};
// "gemini", "openai", "ollama".
QString id(AiProviderType provider);
// "Gemini", "OpenAI", "Ollama".
QString label(AiProviderType provider);
// Exact match; gemini for anything else.
AiProviderType fromId(const QString &id);
QString defaultModel(AiProviderType provider);
} // namespace ai_provider

// One provider's configuration. The API key is a secret: it exists in plain form only
// here, in memory, after the vault opened it, and is never logged or reported.
struct AiProviderConfig {
    AiProviderType provider = AiProviderType::gemini;
    QString apiKey;
    QString endpointUrl;
    QString model;
    bool configured = false;
    bool backendConfigured = false;
    // Empty, "vault_locked", "decrypt_failed" or "missing_encrypted_config".
    QString decryptError;

    static AiProviderConfig blank(AiProviderType provider);
    // From the opened {"api_key", "endpoint_url", "model"}; a present value that is not
    // text throws.
    static AiProviderConfig fromSecretJson(AiProviderType provider, const QJsonObject &secret);

    QString effectiveModel() const;
    QString effectiveEndpoint() const;

    bool operator==(const AiProviderConfig &) const = default;
};
