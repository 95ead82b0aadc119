#pragma once

#include <QString>
#include <exception>

// How the grant cards and dialogs word a failed action, alike for every kind of grant.
namespace grant_failures {

// "Saved <kind> authentication failed. Edit and successfully test the <kind>
// connection before trying again." Only for a failure of the owner's saved sign-in or of the vault.
QString savedCredentialError(const QString &kind);
// Whether a failure's text says the saved sign-in was refused or could not be opened.
bool isCredentialFailure(const QString &text);
// The same for a caught failure, by its type and failure kind: the cloud's and the
// network's failures never are; an SSH login refused, a key that does not open, the
// vault's failures and a saved sign-in that is missing or locked in the vault are; another
// failure with a kind of its own is not. Only a failure without a kind is judged by its words. Every grant kind's actions use this one rule.
bool isCredentialFailure(const std::exception &error);
// What the owner reads of a failure: the saved-credential message for a
// credential failure, else the failure's own text.
QString shownText(const std::exception &error, const QString &kind);
QString shownText(const QString &text, const QString &kind);

} // namespace grant_failures
