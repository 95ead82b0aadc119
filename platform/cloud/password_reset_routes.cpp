/*
 * Resets a forgotten password in three requests: the first mails a code, the second trades the
 * code for a token, the third trades the token for a new password. The email address links the
 * first two steps; from then on the token alone carries the user id. Guess limits are charged
 * before the account lookup, so known and unknown addresses spend them alike.
 */
#include "cloud_context.h"
#include "cloud_routes.h"

namespace {

// 900 seconds, counted from the moment the code was accepted.
constexpr int kResetTokenSeconds = 15 * 60;

} // namespace

// Forgotten password: a mailed six-digit code buys a reset token, which sets a new password.
void registerPasswordResetRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;

    // Answers alike whether or not the address has an account.
    context.http.route(apiPath("/auth/forgot-password"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QString email = requiredEmail(jsonBody(request));
            context.limits.spendCode(email);
            if (context.accounts.userIdByEmail(email)) {
                const QString code = context.codes.issue(QStringLiteral("reset"), email);
                context.mail(email, QStringLiteral("password reset code ") + code);
            }
            return jsonReply({{QStringLiteral("message"),
                               QStringLiteral("If an account exists for this email, a reset code was sent.")}});
        });
    });

    context.http.route(apiPath("/auth/reset-password/verify-code"), Method::Post,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const QString email = requiredEmail(body);
            const QString code = requiredText(body, QStringLiteral("code"));
            context.limits.attempt(guesses::kEmailCode, email);
            const auto userId = context.accounts.userIdByEmail(email);
            // The account test comes first, so without an account no code is checked, and both
            // cases give the same error.
            if (!userId || !context.codes.verify(QStringLiteral("reset"), email, code))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid or expired reset code."));
            // Reached only with a right code; a wrong one has thrown above and its attempt stays
            // counted.
            context.limits.succeeded(guesses::kEmailCode, email);
            const QString token = context.tokens.issue(QStringLiteral("password-reset"), *userId, {}, {},
                                                       kResetTokenSeconds);
            return jsonReply({{QStringLiteral("resetToken"), token}});
        });
    });

    // A new password ends every session of the account. Answers once the password is hashed.
    context.http.route(apiPath("/auth/reset-password"), Method::Post,
                       [&context](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // Shared, because the hashing callback answers after this handler has returned.
        auto reply = std::make_shared<DeferredReply>(std::move(responder));
        reply->begin([&] {
            const QJsonObject body = jsonBody(request);
            const QString password = optionalText(body, QStringLiteral("password"));
            // Checked before the token is consumed, so a password that is too short does not cost
            // the user the token.
            if (password.size() < 6)
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Password must be at least 6 characters."));
            const auto entry = context.tokens.consume(QStringLiteral("password-reset"),
                                                      optionalText(body, QStringLiteral("token")));
            if (!entry)
                throw HttpError(HttpStatus::BadRequest,
                                QStringLiteral("This reset link is invalid or has expired. Request a new code."));
            const qint64 userId = entry->userId;
            // The user id is captured by value, since entry is gone by the time the hash is ready.
            context.passwords.hash(password, [&context, reply, userId](auto hash) {
                reply->send([&] {
                    // hashed() throws when hashing failed, so the old password and the sessions
                    // then stay as they were.
                    context.accounts.setPasswordHash(userId, hashed(hash));
                    context.accounts.closeAllSessions(userId);
                    return jsonReply({{QStringLiteral("message"), QStringLiteral("Password updated.")}});
                });
            });
        });
    });
}
