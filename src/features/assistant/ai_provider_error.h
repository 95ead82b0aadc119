#pragma once

#include "core/errors.h"

// A provider request that failed on the way (no answer, cut, too large, sent elsewhere,
// refused before sending). Its message is ours, never the transport's: no address, query
// or key; its failure kind names the provider.
class AiProviderError : public AppError {
public:
    enum class Kind { Unreachable, TimedOut, AnswerCut, TooLarge, Redirected, InsecureKeyAddress };

    AiProviderError(Kind kind, const QString &providerLabel);
    Kind kind() const { return _kind; }
    const QString &providerLabel() const { return _provider; }

private:
    Kind _kind;
    QString _provider;
};
