/*
 * Ties one-time tokens to the app session that asked for them: issue stores the session's digest
 * in the token, and liveSession looks that session up again when the token comes back.
 */
#include "web_form_token.h"

#include "cloud_context.h"

namespace {

const QString kSessionKey = QStringLiteral("session");

} // namespace

namespace web_form_token {

QString issue(CloudContext &context, const QString &purpose, const Session &session, int lifetimeSeconds)
{
    return context.tokens.issue(purpose, session.userId, session.deviceId, {{kSessionKey, session.digest}},
                                lifetimeSeconds);
}

std::optional<Session> liveSession(CloudContext &context, const OneTimeTokens::Entry &entry)
{
    const auto session = context.accounts.sessionByDigest(entry.data.value(kSessionKey).toString());
    // Checked at the time of use, so a token issued before a sign-out or revocation is worth
    // nothing afterwards.
    if (!session || session->revoked)
        return std::nullopt;
    return session;
}

Session consume(CloudContext &context, const QString &purpose, const QUrlQuery &form, const QString &expired)
{
    // The token is spent before the session is checked, so a refused form can't be sent again with
    // it.
    const auto entry = context.tokens.consume(purpose, form.queryItemValue(QStringLiteral("form_token"), QUrl::FullyDecoded));
    const auto session = entry ? liveSession(context, *entry) : std::nullopt;
    if (!session)
        throw HttpError(HttpStatus::Forbidden, expired);
    return *session;
}

} // namespace web_form_token
