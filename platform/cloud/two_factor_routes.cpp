/*
 * Adds the second step of a sign-in. signInOrChallenge either finishes the sign-in or issues a
 * challenge that holds the user, device and platform; the client sends that challenge back with a
 * TOTP code or a recovery code to one of two routes. Both routes look the challenge up without
 * using it, register the attempt, check the code, and only then remove the challenge and build the
 * sign-in reply. The seed is stored sealed and the recovery codes as digests, so enableTwoFactor's
 * result is the one place here where they leave in plain form.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "totp.h"
#include "two_factor.h"

#include <QDateTime>
#include <QRegularExpression>
#include <sodium.h>

namespace {

const QString kChallenge = QStringLiteral("login-challenge");
constexpr int kChallengeSeconds = 5 * 60;
// Given to countFailure after each wrong code. Both routes count on the same challenge entry, so
// switching from TOTP to recovery codes brings no fresh tries.
constexpr int kMaxTries = 5;
constexpr int kRecoveryCodeCount = 10;

QString newRecoveryCode()
{
    QByteArray bytes(8, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    // Eight bytes are 64 bits, or 13 base32 letters; the first 12 are kept, which makes 60 random
    // bits in three groups of four.
    const QString letters = totp::toBase32(bytes).left(12);
    return letters.mid(0, 4) + QLatin1Char('-') + letters.mid(4, 4) + QLatin1Char('-') + letters.mid(8, 4);
}

// Recovery codes are compared without case, blanks or hyphens.
QString canonicalRecoveryCode(const QString &code)
{
    // Whatever is not an ASCII letter or digit goes, so "abcd-efgh 2345" and "ABCDEFGH2345" give
    // the same digest. Storing and checking must both pass through here, or no stored code would
    // match.
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]"));
    return QString(code).remove(separators).toUpper();
}

// The pending challenge of a second-factor request, or 401 when it expired or was used up.
OneTimeTokens::Entry requireChallenge(CloudContext &context, const QJsonObject &body)
{
    // peek leaves the challenge in place, so a mistyped code can be corrected without signing in
    // again from the start.
    const auto entry = context.tokens.peek(kChallenge, optionalText(body, QStringLiteral("loginChallenge")));
    if (!entry)
        throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Your sign-in has expired. Please sign in again."));
    return *entry;
}

// Call only after a code was accepted, as nothing is checked here. The user and the device come
// from the challenge, not from the request, so the sign-in ends on the device it was begun for;
// only the platform may be given anew by the body.
QJsonObject finishChallenge(CloudContext &context, const OneTimeTokens::Entry &entry, const QJsonObject &body)
{
    context.tokens.remove(entry);
    QString platform = optionalText(body, QStringLiteral("platform"));
    if (platform.isEmpty())
        platform = entry.data.value(QStringLiteral("platform")).toString();
    return context.accounts.signInReply(entry.userId, entry.deviceId, platform);
}

bool acceptTotp(CloudContext &context, qint64 userId, const QString &code)
{
    const auto row = context.db.row(QStringLiteral("SELECT totp_secret_sealed, totp_last_step FROM users WHERE id = ?"),
                                    {userId});
    // No seed means two-factor sign-in is off; the caller answers as for a wrong code.
    if (!row || row->value(0).isNull())
        return false;
    const auto secret = context.key.open(row->value(0).toString());
    // A seed that does not open is a server fault, so it throws instead of counting as a wrong
    // guess by the user.
    if (!secret)
        throw std::runtime_error("two-factor seed does not open with server.key");
    const auto step = totp::matchingStep(*secret, code, QDateTime::currentSecsSinceEpoch());
    // A code is good once: a step at or before the last accepted one is a replay.
    if (!step || *step <= row->value(1).toLongLong())
        return false;
    // Saved before the sign-in is finished. After step 100 is stored, the codes of steps 99 and
    // 100 are refused though still inside the time window, and 101 is accepted.
    context.db.run(QStringLiteral("UPDATE users SET totp_last_step = ? WHERE id = ?"), {*step, userId});
    return true;
}

// The DELETE is check and use in one statement: of two requests with the same code, only one finds
// the row. The user id in the condition keeps a code from working for another account.
bool useRecoveryCode(CloudContext &context, qint64 userId, const QString &code)
{
    const QString digest = context.key.digest(canonicalRecoveryCode(code));
    return context.db
               .run(QStringLiteral("DELETE FROM recovery_codes WHERE user_id = ? AND digest = ?"), {userId, digest})
               .numRowsAffected()
        > 0;
}

} // namespace

TwoFactorSetup enableTwoFactor(CloudContext &context, qint64 userId)
{
    const QByteArray secret = totp::newSecret();
    TwoFactorSetup setup{totp::toBase32(secret), {}};
    for (int i = 0; i < kRecoveryCodeCount; ++i)
        setup.recoveryCodes.append(newRecoveryCode());
    // Seed and recovery codes change together, so a failure halfway can't leave a new seed with
    // the old codes. Calling this again replaces both, and earlier authenticator entries and codes
    // stop working. The last step returns to 0 because it belonged to the old seed.
    context.db.transaction([&] {
        context.db.run(QStringLiteral("UPDATE users SET totp_secret_sealed = ?, totp_last_step = 0 WHERE id = ?"),
                       {context.key.seal(secret), userId});
        context.db.run(QStringLiteral("DELETE FROM recovery_codes WHERE user_id = ?"), {userId});
        for (const QString &code : std::as_const(setup.recoveryCodes))
            context.db.run(QStringLiteral("INSERT INTO recovery_codes (user_id, digest) VALUES (?, ?)"),
                           {userId, context.key.digest(canonicalRecoveryCode(code))});
    });
    return setup;
}

QJsonObject signInOrChallenge(CloudContext &context, qint64 userId, const QString &deviceId, const QString &platform)
{
    const auto row = context.db.row(QStringLiteral("SELECT totp_secret_sealed FROM users WHERE id = ?"), {userId});
    // A null seed is the mark for two-factor sign-in being off.
    if (row && !row->value(0).isNull()) {
        const QString challenge = context.tokens.issue(kChallenge, userId, deviceId,
                                                       {{QStringLiteral("platform"), platform}}, kChallengeSeconds);
        return {{QStringLiteral("requiresTwoFactor"), true}, {QStringLiteral("loginChallenge"), challenge}};
    }
    return context.accounts.signInReply(userId, deviceId, platform);
}

void registerTwoFactorRoutes(CloudContext &context)
{
    // The table must exist before a route touches it. Its primary key allows a digest once per
    // user, so a used code leaves no second row behind.
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS recovery_codes ("
                                            "user_id INTEGER NOT NULL REFERENCES users(id), digest TEXT NOT NULL,"
                                            " PRIMARY KEY (user_id, digest))")});
    using Method = QHttpServerRequest::Method;

    context.http.route(apiPath("/auth/2fa"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const auto entry = requireChallenge(context, body);
            const QString account = QString::number(entry.userId);
            // Keyed by account, not by challenge, and shared with the recovery route, so guesses
            // made under different challenges fall under the same key. It comes before the code is
            // checked.
            context.limits.attempt(guesses::kTwoFactor, account);
            if (!acceptTotp(context, entry.userId, optionalText(body, QStringLiteral("code")))) {
                context.tokens.countFailure(entry, kMaxTries);
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid two-factor code."));
            }
            context.limits.succeeded(guesses::kTwoFactor, account);
            return jsonReply(finishChallenge(context, entry, body));
        });
    });

    context.http.route(apiPath("/auth/2fa/recovery"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const auto entry = requireChallenge(context, body);
            const QString account = QString::number(entry.userId);
            context.limits.attempt(guesses::kTwoFactor, account);
            // From here on the recovery code is spent, even if building the reply below fails.
            if (!useRecoveryCode(context, entry.userId, optionalText(body, QStringLiteral("recoveryCode")))) {
                context.tokens.countFailure(entry, kMaxTries);
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid recovery code."));
            }
            context.limits.succeeded(guesses::kTwoFactor, account);
            return jsonReply(finishChallenge(context, entry, body));
        });
    });
}
