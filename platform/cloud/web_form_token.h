#pragma once

#include "accounts.h"
#include "one_time_tokens.h"

#include <QString>
#include <QUrlQuery>
#include <optional>

struct CloudContext;

// One-time tokens of the web portal (its hand-off links and its forms), bound to the app
// session that asked for them: a page opens and a form saves only while that session lives
// (signing out or revoking the device ends it).
namespace web_form_token {

// A form's token lives half an hour unless told otherwise.
QString issue(CloudContext &context, const QString &purpose, const Session &session, int lifetimeSeconds = 30 * 60);
// The session a token was issued to, while it lives (not signed out, device not revoked).
std::optional<Session> liveSession(CloudContext &context, const OneTimeTokens::Entry &entry);
// The live session the form's token was issued to; a missing, used, expired or orphaned
// token is refused with 403 and `expired` as its message.
Session consume(CloudContext &context, const QString &purpose, const QUrlQuery &form, const QString &expired);

} // namespace web_form_token
