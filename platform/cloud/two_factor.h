#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct CloudContext;

struct TwoFactorSetup {
    QString secretBase32;
    QStringList recoveryCodes;
};

// Turns two-factor sign-in on with a new TOTP seed and ten recovery codes.
TwoFactorSetup enableTwoFactor(CloudContext &context, qint64 userId);

// The end of every first sign-in step (password, Google, SSO): a login challenge when the
// account has two-factor sign-in, else the finished sign-in {"token", "user"}.
QJsonObject signInOrChallenge(CloudContext &context, qint64 userId, const QString &deviceId, const QString &platform);
