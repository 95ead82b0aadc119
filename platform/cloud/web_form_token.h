#pragma once

#include <QString>
#include <QUrlQuery>

struct CloudContext;
struct Session;

// One-time tokens of the web portal's forms, bound to the app session that opened the page:
// a form saves only while that session lives (signing out or revoking the device ends it).
namespace web_form_token {

QString issue(CloudContext &context, const QString &purpose, const Session &session);
// The live session the form's token was issued to; a missing, used, expired or orphaned
// token is refused with 403 and `expired` as its message.
Session consume(CloudContext &context, const QString &purpose, const QUrlQuery &form, const QString &expired);

} // namespace web_form_token
