#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct CloudContext;

// What an owner shares with a project member: a host, a remote desktop or a database
// profile of the owner's, with the member's sealed copy of what they need to connect.
// Bodies are kept as the owner's app sent them (sealed fields never opened); an active
// grant puts the resource into the member's own list.
namespace project_grants {

struct Kind {
    QString name;          // "hosts": the stored kind and the member path's last segment
    QString memberSegment; // "/hosts", "/remote-desktop", "/databases"
    QString actionPrefix;  // "host-access", "remote-desktop-access", "database-access"
    QString resourceKey;   // "host_id", "remote_desktop_host_id", "database_profile_id"
    QString ownerTable;    // the owner's records it points at
    QString resource;      // the "data-changed" resource of the member's list
    QString label;         // "Host access"
};

const QList<Kind> &kinds();
const Kind &hostKind();

struct Grant {
    qint64 id = 0;
    const Kind *kind = nullptr;
    std::optional<qint64> projectId;
    std::optional<qint64> memberId;
    qint64 memberUserId = 0;
    qint64 ownerUserId = 0;
    qint64 resourceId = 0;
    QString status;
    QJsonObject body;
    QString createdAt;
    QString updatedAt;
    QString projectName;
};

std::optional<Grant> find(CloudContext &context, const Kind &kind, qint64 grantId);

// A member's grants of a kind, oldest first.
QList<Grant> ofMember(CloudContext &context, const Kind &kind, qint64 memberId);
// The grant as the app reads it: the body with the cloud's fields, a host grant's rights
// flattened into its "allow_*" keys, the resource's label and address. The member never
// gets the owner's sealed copy.
QJsonObject present(CloudContext &context, const Grant &grant, bool forOwner);

// A grant of a host without a project, for local admin's seeding; returns its id.
qint64 seedHostGrant(CloudContext &context, qint64 memberUserId);

// The records that active grants share with the account, as its lists show them.
QList<QJsonObject> sharedHosts(CloudContext &context, qint64 userId);
// The owner's host an active grant shares with the account, as its list shows it; none
// for a revoked or disabled grant.
std::optional<QJsonObject> sharedHost(CloudContext &context, qint64 userId, qint64 hostId);
QList<QJsonObject> sharedRemoteDesktops(CloudContext &context, qint64 userId);
QList<QJsonObject> sharedDatabases(CloudContext &context, qint64 userId);

} // namespace project_grants
