#pragma once

#include <QJsonArray>

struct CloudContext;

// Hosts shared with a project member. The projects themselves are not kept here yet:
// local admin grants a host to a member and reads what the member's app reported.
namespace host_access {
// Returns the grant's id, the member's "team_host_access_id".
qint64 grant(CloudContext &context, qint64 memberId);
// The grant's runtime audit events, oldest first.
QJsonArray runtimeAudit(CloudContext &context, qint64 accessId);
} // namespace host_access
