#pragma once

#include <QHttpServerResponse>
#include <QString>

struct CloudContext;
struct Session;

// The web portal's "activated" page (local stand-in), where inviting happens: an owner
// invites an e-mail address to one of their projects (a pending member), and the account
// of an invited address accepts (an active member). Each page carries a one-time form token bound to the session.
namespace invitation_page {

QHttpServerResponse page(CloudContext &context, const Session &session, const QString &notice = {});
// The posted form ("application/x-www-form-urlencoded"): "action" invite or accept.
QHttpServerResponse save(CloudContext &context, const QByteArray &formBody);

} // namespace invitation_page
