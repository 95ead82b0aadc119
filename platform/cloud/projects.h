#pragma once

#include "accounts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <optional>

struct CloudContext;

// Projects, their members and what is recorded about them: the one place that says who
// may see or change what. An account outside a project learns nothing of it (404); a
// member without the right role is refused (403).
namespace projects {

// The signed-in account's place in a project.
struct Membership {
    qint64 projectId = 0;
    qint64 memberId = 0;
    QString role;
    QString projectName;

    bool isOwner() const { return role == QLatin1String("owner"); }
    bool canReadAudit() const { return isOwner() || role == QLatin1String("admin"); }
};

void ensureSchema(CloudContext &context);

// 404: what an account outside a project is told about anything in it.
[[noreturn]] void notFound();

// 404 unless the account is an accepted member of the project.
Membership requireMember(CloudContext &context, qint64 projectId, qint64 userId);
// As requireMember, then 403 unless the account owns the project.
Membership requireOwner(CloudContext &context, qint64 projectId, qint64 userId);
// As requireMember, then 403 unless the account owns or administers the project.
Membership requireAuditReader(CloudContext &context, qint64 projectId, qint64 userId);

// A member record of the project as the app reads it; none when the project has no such member.
std::optional<QJsonObject> member(CloudContext &context, qint64 projectId, qint64 memberId);
QJsonArray members(CloudContext &context, qint64 projectId);
// Invitations addressed to the account's e-mail that nobody accepted yet.
QJsonArray invitations(CloudContext &context, qint64 userId);
QJsonArray acceptedInvitations(CloudContext &context, qint64 userId);
// The accounts of the project's accepted members.
QList<qint64> memberUserIds(CloudContext &context, qint64 projectId);

// Tells every accepted member's devices (the writing session's aside) that the resources changed.
void tellMembers(CloudContext &context, const Session &session, qint64 projectId, const QStringList &resources);
// Tells one account's devices, the writing session's aside.
void tellUser(CloudContext &context, const Session &session, qint64 userId, const QStringList &resources);

// One audit event of a project; grantId and projectId may be absent (a grant that local
// admin made without a project).
struct AuditEvent {
    std::optional<qint64> projectId;
    std::optional<qint64> grantId;
    qint64 actorUserId = 0;
    QString deviceId;
    QString eventType;
    QString status;
    QString message;
    QJsonObject metadata;
};
// Stores the event capped (audit_caps).
void recordAudit(CloudContext &context, const AuditEvent &event);

// The filters of an audit log query: "q", "event_type", "status", "limit" (1..500, 100 by default).
struct AuditQuery {
    QString text;
    QString eventType;
    QString status;
    int limit = 100;
    // Only what the grant's member did, not the owner's changes of the grant.
    bool memberOnly = false;

    static AuditQuery fromUrl(const QUrlQuery &query);
};
// What one page of an audit log may take, well under the 4 MiB the app reads.
constexpr qint64 kMaxAuditPageBytes = 2 * 1024 * 1024;
// Newest first, up to the query's limit and kMaxAuditPageBytes. Scope: a project's events,
// or one grant's.
QJsonArray auditLog(CloudContext &context, const QString &scopeColumn, qint64 scopeId, const AuditQuery &query);

QString now();

} // namespace projects
