#include "features/assistant/ai_provider_error.h"

#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"

namespace {

QString englishText(AiProviderError::Kind kind, const QString &provider)
{
    using Kind = AiProviderError::Kind;
    switch (kind) {
    case Kind::Unreachable: return provider + QStringLiteral(" could not be reached.");
    case Kind::TimedOut: return provider + QStringLiteral(" did not answer in time.");
    case Kind::AnswerCut: return provider + QStringLiteral(" ended its answer before it was complete.");
    case Kind::TooLarge: return provider + QStringLiteral(" sent an answer that is too large.");
    case Kind::Redirected: return provider + QStringLiteral(" redirected the request to another address; it was not followed.");
    case Kind::InsecureKeyAddress: break;
    }
    if (provider != QLatin1String("Ollama"))
        return QStringLiteral("The ") + provider + QStringLiteral(" API key is sent only over HTTPS or to this machine.");
    return QStringLiteral("The Ollama API key is sent only over HTTPS or to this machine.");
}

} // namespace

AiProviderError::AiProviderError(Kind kind, const QString &providerLabel)
    : AppError(englishText(kind, providerLabel)), _kind(kind), _provider(providerLabel)
{
}

QString assistantFailureText(const std::exception &failure)
{
    if (const auto *provider = dynamic_cast<const AiProviderError *>(&failure)) {
        const QString &label = provider->providerLabel();
        switch (provider->kind()) {
        case AiProviderError::Kind::Unreachable: return l10n().aiProviderUnreachable(label);
        case AiProviderError::Kind::TimedOut: return l10n().aiProviderTimedOut(label);
        case AiProviderError::Kind::AnswerCut: return l10n().aiProviderAnswerCut(label);
        case AiProviderError::Kind::TooLarge: return l10n().aiProviderAnswerTooLarge(label);
        case AiProviderError::Kind::Redirected: return l10n().aiProviderRedirected(label);
        case AiProviderError::Kind::InsecureKeyAddress:
            return label == QLatin1String("Ollama") ? l10n().aiOllamaKeyNeedsSecureAddress()
                                                    : l10n().aiProviderKeyNeedsSecureAddress(label);
        }
    }
    return failureText(failure);
}
