#include "web_form_token.h"

#include "cloud_context.h"

namespace {

constexpr int kFormSeconds = 30 * 60;
const QString kSessionKey = QStringLiteral("session");

} // namespace

namespace web_form_token {

QString issue(CloudContext &context, const QString &purpose, const Session &session)
{
    return context.tokens.issue(purpose, session.userId, session.deviceId, {{kSessionKey, session.digest}}, kFormSeconds);
}

Session consume(CloudContext &context, const QString &purpose, const QUrlQuery &form, const QString &expired)
{
    const auto entry = context.tokens.consume(purpose, form.queryItemValue(QStringLiteral("form_token"), QUrl::FullyDecoded));
    const auto session = entry ? context.accounts.sessionByDigest(entry->data.value(kSessionKey).toString()) : std::nullopt;
    if (!session || session->revoked)
        throw HttpError(HttpStatus::Forbidden, expired);
    return *session;
}

} // namespace web_form_token
