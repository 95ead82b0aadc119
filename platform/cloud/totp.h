#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Time-based one-time passwords (RFC 6238 over RFC 4226 HOTP, HMAC-SHA1, 30 s steps).
namespace totp {

constexpr qint64 kStepSeconds = 30;

QByteArray newSecret();
// The seed as authenticator apps take it (RFC 4648 base32, no padding).
QString toBase32(const QByteArray &bytes);
// Ignores case, blanks and padding; empty for a text that is not base32.
QByteArray fromBase32(const QString &text);
QString code(const QByteArray &secret, qint64 step, int digits = 6);
// The step (within one step either side of now) whose code matches, if any.
std::optional<qint64> matchingStep(const QByteArray &secret, const QString &code, qint64 unixSeconds);

} // namespace totp
