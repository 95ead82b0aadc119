/*
 * Turns a failed provider request into an AppError carrying a failure kind, an English sentence
 * and the provider's label. The constructor asks two helpers for the first two, and both switch
 * over the same kinds, so a new Kind needs an entry in each. For example, TimedOut with "Gemini"
 * gives AiProviderTimedOut and "Gemini did not answer in time."
 */
#include "features/assistant/ai_provider_error.h"

#include "core/failure_kind.h"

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
    // Leaves the switch for the HTTPS sentence below, as would a value outside the enum.
    case Kind::InsecureKeyAddress: break;
    }
    if (provider != QLatin1String("Ollama"))
        return QStringLiteral("The ") + provider + QStringLiteral(" API key is sent only over HTTPS or to this machine.");
    return QStringLiteral("The Ollama API key is sent only over HTTPS or to this machine.");
}

FailureKind providerFailureKind(AiProviderError::Kind kind, const QString &provider)
{
    using Kind = AiProviderError::Kind;
    switch (kind) {
    case Kind::Unreachable: return FailureKind::AiProviderUnreachable;
    case Kind::TimedOut: return FailureKind::AiProviderTimedOut;
    case Kind::AnswerCut: return FailureKind::AiProviderAnswerCut;
    case Kind::TooLarge: return FailureKind::AiProviderAnswerTooLarge;
    case Kind::Redirected: return FailureKind::AiProviderRedirected;
    case Kind::InsecureKeyAddress: break;
    }
    // Compares with the label, capital included: the id "ollama" would get the general kind.
    return provider == QLatin1String("Ollama") ? FailureKind::AiOllamaKeyNeedsSecureAddress
                                               : FailureKind::AiProviderKeyNeedsSecureAddress;
}

} // namespace

// The base is built before the members, so the helpers read the parameters, not _kind and
// _provider.
AiProviderError::AiProviderError(Kind kind, const QString &providerLabel)
    : AppError(providerFailureKind(kind, providerLabel), englishText(kind, providerLabel), {providerLabel}), _kind(kind),
      _provider(providerLabel)
{
}
