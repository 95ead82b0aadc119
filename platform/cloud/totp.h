#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Time-based one-time passwords (RFC 6238 over RFC 4226 HOTP, HMAC-SHA1, 30 s steps).
namespace totp {

constexpr qint64 kStepSeconds = 30;

QByteArray newSecret();
QString toBase32(const QByteArray &bytes);
QString code(const QByteArray &secret, qint64 step, int digits = 6);
// The step (within one step either side of now) whose code matches, if any.
std::optional<qint64> matchingStep(const QByteArray &secret, const QString &code, qint64 unixSeconds);

} // namespace totp
