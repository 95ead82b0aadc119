/*
 * Supplies the sign-in forms' fixed wording as inline functions, so several sources can include
 * the header and no QString is built before it is asked for.
 */
#pragma once

#include <QString>

// The sign-in screen's fixed English texts that have no catalogue entry.
namespace login_texts {

inline QString twoFactorSubtitle() { return QStringLiteral("Enter your 2FA code"); }
inline QString ssoSubtitle() { return QStringLiteral("Login with SSO"); }
inline QString ssoButton() { return QStringLiteral("Login with SSO"); }
// Takes the place of ssoButton() on the same button while a sign-in runs, when a click cancels it.
inline QString cancelSso() { return QStringLiteral("Cancel SSO sign-in"); }
inline QString cancelGoogle() { return QStringLiteral("Cancel Google sign-in"); }
inline QString useSsoInstead() { return QStringLiteral("Use single sign-on (SSO) instead"); }
inline QString usePasswordInstead() { return QStringLiteral("Use username and password instead."); }
// SsoForm::friendlySsoError shows this instead of the failure text when an existing account must
// be converted first.
inline QString ssoConversionHint()
{
    return QStringLiteral("Sign in to your existing account first, then confirm the move to company SSO inside Tarvex.");
}
inline QString twoFactorIntro()
{
    return QStringLiteral("Use your authenticator app or a saved recovery code to finish signing in.");
}
inline QString recoveryCodeLabel() { return QStringLiteral("Recovery Code"); }
inline QString recoveryCodeHint() { return QStringLiteral("XXXX-XXXX-XXXX"); }
inline QString signInAgain() { return QStringLiteral("Sign in again to continue."); }
inline QString enterRecoveryCode() { return QStringLiteral("Enter a recovery code"); }

} // namespace login_texts
