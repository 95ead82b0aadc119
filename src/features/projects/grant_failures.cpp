/*
 * Decides whether a failure comes from a saved login and, if so, replaces its text with one
 * sentence about that credential. An exception is judged by its type first, then by its failure
 * kind, and by the words of its message only when neither settles it. Plain text has just its
 * words to go by. Failures that do not match keep their own text.
 */
#include "features/projects/grant_failures.h"

#include "cloud/api_exception.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"

#include <QStringList>

namespace grant_failures {

QString savedCredentialError(const QString &kind)
{
    return l10n().savedCredentialFailed(kind, kind);
}

bool isCredentialFailure(const QString &text)
{
    // The words of the SSH client, the vault, the saved-credential checks and the
    // database servers' own login refusals.
    static const QStringList kWords{QStringLiteral("authentication"), QStringLiteral("login failed"),
                                    QStringLiteral("password"),       QStringLiteral("access denied for user"),
                                    QStringLiteral("vault"),          QStringLiteral("credential")};
    // Only the text is lowered, so the words in the list have to be lower case themselves. "Login
    // failed for user" matches through "login failed".
    const QString lower = text.toLower();
    for (const QString &word : kWords) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

bool isCredentialFailure(const std::exception &error)
{
    // Comes before the word search, so that a server or connection error that happens to mention a
    // password keeps its own text.
    if (dynamic_cast<const ApiException *>(&error) || dynamic_cast<const NetworkError *>(&error) ||
        dynamic_cast<const TimeoutError *>(&error))
        return false;
    if (const auto *app = dynamic_cast<const AppError *>(&error)) {
        switch (app->failureKind()) {
        case FailureKind::SshAuthenticationFailed:
        case FailureKind::SshAuthenticationRefused:
        case FailureKind::SshAuthenticationMethodsMissing:
        case FailureKind::SshKeyWrongPassphrase:
        case FailureKind::SshKeyUnsupported:
        case FailureKind::VaultCouldNotDecrypt:
        case FailureKind::VaultCryptoFailed:
        case FailureKind::UnlockVaultForSavedLogin:
        case FailureKind::RdSavedAuthenticationMissing:
        case FailureKind::RdNoSavedAccountToShare:
            return true;
        case FailureKind::Unexpected:
            // No kind of its own (a database server's refusal): its words tell.
            break;
        // A newly added kind lands here and is not treated as a credential failure until it is
        // listed above.
        default:
            // A failure with its own sentence says more than the saved-credential one.
            return false;
        }
    }
    // Reached by AppError of kind Unexpected and by exceptions of other types, such as a plain
    // std::runtime_error.
    return isCredentialFailure(QString::fromUtf8(error.what()));
}

QString shownText(const std::exception &error, const QString &kind)
{
    return isCredentialFailure(error) ? savedCredentialError(kind) : failureText(error);
}

QString shownText(const QString &text, const QString &kind)
{
    return isCredentialFailure(text) ? savedCredentialError(kind) : text;
}

} // namespace grant_failures
