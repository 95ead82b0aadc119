/*
 * Manages the grants that give project members access to resources the project's owner holds,
 * along with the log of their use. A change goes through the same stages: session and ownership,
 * merging the sent body, the size check, the write, and then word to the devices and an audit
 * entry. Cloud-set keys are stripped from each sent grant body, so status and verification time
 * change only through the code that sets them. Only the status "active" counts as shared when a
 * host's arrival or loss is pushed to the member.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "project_grants.h"
#include "projects.h"
#include "record_routes.h"

#include <QJsonDocument>

namespace {

using project_grants::Grant;
using project_grants::Kind;

constexpr int kMaxStatusLength = 40;

// Keys that only the cloud sets on a grant.
const QStringList kGrantCloudKeys{QStringLiteral("id"),         QStringLiteral("project_id"),
                                  QStringLiteral("member_id"),  QStringLiteral("member_user_id"),
                                  QStringLiteral("status"),     QStringLiteral("created_at"),
                                  QStringLiteral("updated_at"), QStringLiteral("host_label"),
                                  QStringLiteral("success"),    QStringLiteral("last_verified_at")};

// Callers that need "status", "success" or the like read them from the sent body, as the result no
// longer has them.
QJsonObject withoutCloudKeys(QJsonObject body)
{
    for (const QString &key : kGrantCloudKeys)
        body.remove(key);
    return body;
}

// A host grant's edit sends its rights as top-level "allow_*" keys; they are kept in
// "capabilities", where the create body has them.
QJsonObject foldCapabilities(const Kind &kind, QJsonObject body, QJsonObject capabilities)
{
    if (kind.name != QLatin1String("hosts"))
        return body;
    // A sent "capabilities" object replaces the starting set whole; top-level "allow_*" keys are
    // then laid over it. With a stored {"allow_a": true} and a sent "allow_b": false, the result
    // holds both.
    if (body.value(QStringLiteral("capabilities")).isObject())
        capabilities = body.value(QStringLiteral("capabilities")).toObject();
    for (auto it = body.begin(); it != body.end();) {
        if (it.key().startsWith(QLatin1String("allow_"))) {
            capabilities.insert(it.key(), it.value());
            // erase() returns the next position, so the iterator advances by hand only in the
            // other branch.
            it = body.erase(it);
        } else {
            ++it;
        }
    }
    if (!capabilities.isEmpty())
        body.insert(QStringLiteral("capabilities"), capabilities);
    return body;
}

// A missing or blank status gives the fallback. The length is taken after trimming: 40 UTF-16
// units pass, 41 are refused.
QString statusOf(const QJsonObject &body, const QString &fallback)
{
    const QString status = optionalText(body, QStringLiteral("status")).trimmed();
    if (status.size() > kMaxStatusLength)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"status\" is too long."));
    return status.isEmpty() ? fallback : status;
}

QString grantBodyText(const QJsonObject &body)
{
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A grant's body is capped as a record, and one member's grants of a kind as a list.
void checkGrantSize(CloudContext &context, const Kind &kind, qint64 memberId, const QJsonObject &body, qint64 replacedId)
{
    checkRecordSize(body);
    // The cast to BLOB makes LENGTH count bytes, the unit of the new body's size below. The row
    // being replaced is left out so it is not counted twice: with grants of 300 and 500 bytes,
    // replacing the second by 600 checks 300 plus 600. The sum gives a row even when nothing
    // matches, so the result is read without a test.
    const auto stored = context.db.row(QStringLiteral("SELECT COALESCE(SUM(LENGTH(CAST(body AS BLOB))), 0) FROM project_grants"
                                                      " WHERE kind = ? AND member_id = ? AND id != ?"),
                                       {kind.name, memberId, replacedId});
    checkListRoom(stored->value(0).toLongLong(), grantBodyText(body).toUtf8().size());
}

// The grant of a project that the caller owns; 404 for anybody outside the project, 403 for
// its other members.
Grant ownedGrant(CloudContext &context, const Kind &kind, qint64 grantId, qint64 userId)
{
    const auto grant = project_grants::find(context, kind, grantId);
    // A grant without a project has no owner to check against and counts as not found. The
    // dereferences below rely on notFound() not returning.
    if (!grant || !grant->projectId)
        projects::notFound();
    projects::requireOwner(context, *grant->projectId, userId);
    return *grant;
}

// Stores only the status, the body and a new update time; changes to other fields of the grant are
// not written. Callers load the grant again afterwards to show the stored row.
void save(CloudContext &context, const Grant &grant)
{
    context.db.run(QStringLiteral("UPDATE project_grants SET status = ?, body = ?, updated_at = ? WHERE id = ?"),
                   {grant.status, grantBodyText(grant.body), projects::now(), grant.id});
}

// The record of what the owner did, and word to the member's devices (their lists) and the
// owner's other devices.
void announce(CloudContext &context, const Session &session, const Grant &grant, const QString &event,
              const QString &message, bool ok)
{
    // Works from the grant passed in, which lets deleteGrant() announce a grant whose row is
    // already gone.
    const QJsonObject shown = project_grants::present(context, grant, true);
    QJsonObject metadata{{QStringLiteral("access_kind"), grant.kind->name}};
    // Names are copied into the entry as text, so it can be read without the grant. Keys that are
    // absent or not text are skipped.
    for (const char *key : {"host_label", "hostname", "remote_username", "database_label", "database_username"}) {
        if (shown.value(QLatin1String(key)).isString())
            metadata.insert(QLatin1String(key), shown.value(QLatin1String(key)));
    }
    projects::recordAudit(context, {grant.projectId, grant.id, session.userId, session.deviceId, event,
                                    ok ? QStringLiteral("success") : QStringLiteral("error"),
                                    grant.kind->label + QLatin1Char(' ') + message, metadata});
    projects::tellUser(context, session, grant.memberUserId, {grant.kind->resource, QStringLiteral("projects")});
    projects::tellUser(context, session, session.userId, {QStringLiteral("projects")});
}

// A host entering or leaving the member's list is named to the member's devices: their app
// closes its tabs on a host it lost at once, as it does for any host whose access went.
void tellHostAccess(CloudContext &context, const Grant &grant, bool wasShared, bool isShared)
{
    // Kinds are compared by address, so a grant must point at the very object hostKind() returns.
    // Only a change is pushed: disabling an active grant sends "host-access-revoked", while
    // enabling one that is already active sends nothing.
    if (grant.kind != &project_grants::hostKind() || wasShared == isShared)
        return;
    const QString label = project_grants::present(context, grant, true).value(QStringLiteral("host_label")).toString();
    context.events.pushToUser(grant.memberUserId,
                              QJsonObject{{QStringLiteral("type"), isShared ? QStringLiteral("host-access-granted")
                                                                            : QStringLiteral("host-access-revoked")},
                                          {QStringLiteral("hostId"), grant.resourceId},
                                          {QStringLiteral("hostLabel"), label}});
}

QHttpServerResponse listGrants(CloudContext &context, const Kind &kind, qint64 projectId, qint64 memberId,
                               const Session &session)
{
    const projects::Membership viewer = projects::requireMember(context, projectId, session.userId);
    // Tested before the member is looked up, so a member asking about another id gets 403 whether
    // or not that id exists.
    if (!viewer.isOwner() && viewer.memberId != memberId)
        throw HttpError(HttpStatus::Forbidden, QStringLiteral("Only the project owner can read other members' access."));
    if (!projects::member(context, projectId, memberId))
        projects::notFound();
    QJsonArray list;
    // The flag tells present() whether the viewer is the owner.
    for (const Grant &grant : project_grants::ofMember(context, kind, memberId))
        list.append(project_grants::present(context, grant, viewer.isOwner()));
    return jsonListReply(list);
}

// Creates a grant, or sets up an existing one again, for a member who has joined. The checks run
// from the project to the member to the resource, and nothing is written until the size check has
// passed.
QHttpServerResponse createGrant(CloudContext &context, const Kind &kind, qint64 projectId, qint64 memberId,
                                const QHttpServerRequest &request)
{
    const Session session = context.accounts.requireSession(request);
    projects::requireOwner(context, projectId, session.userId);
    const auto member = context.db.row(
        QStringLiteral("SELECT user_id, role FROM project_members WHERE project_id = ? AND id = ?"), {projectId, memberId});
    if (!member)
        projects::notFound();
    // An open invitation has no user id yet. It has to be caught here, because toLongLong() would
    // turn the NULL into 0 in the insert below.
    if (member->value(0).isNull())
        throw HttpError(HttpStatus::Conflict, QStringLiteral("This invitation has not been accepted yet."));
    if (member->value(1).toString() == QLatin1String("owner"))
        throw HttpError(HttpStatus::Conflict, QStringLiteral("The owner already has this resource."));
    const QJsonObject sent = jsonBody(request);
    const auto resourceId = optionalInteger(sent, kind.resourceKey);
    if (!resourceId)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"%1\" is required.").arg(kind.resourceKey));
    // Only what the owner holds can be shared.
    if (!RecordTable(context.db, kind.ownerTable).get(session.userId, *resourceId))
        throw HttpError(HttpStatus::BadRequest,
                        QStringLiteral("Field \"%1\" names no record of this account.").arg(kind.resourceKey));
    // Read from the sent body, since withoutCloudKeys() drops "status" on the next line.
    const QString status = statusOf(sent, QStringLiteral("active"));
    QJsonObject body = foldCapabilities(kind, withoutCloudKeys(sent), {});
    // The owner's app records a managed account only after its set-up checked the new
    // account on the machine: that check is its first verification. A shared existing
    // account was not checked.
    if (status == QLatin1String("active") && body.value(QStringLiteral("managed_account")) != QJsonValue(false))
        body.insert(QStringLiteral("last_verified_at"), projects::now());

    // A member holds one grant of a resource: the flows post again for the same member and
    // resource ("Run Setup"), and that replaces the grant.
    std::optional<qint64> existing;
    // Stays false for a new grant, so an active first grant is pushed to the member as gained.
    // Setting up an active grant again goes from true to true and pushes nothing.
    bool wasShared = false;
    if (const auto row = context.db.row(QStringLiteral("SELECT id, status FROM project_grants WHERE kind = ? AND member_id = ?"
                                                       " AND resource_id = ?"),
                                        {kind.name, memberId, *resourceId})) {
        existing = row->value(0).toLongLong();
        wasShared = row->value(1).toString() == QLatin1String("active");
    }
    // 0 stands for no grant to leave out of the sum.
    checkGrantSize(context, kind, memberId, body, existing.value_or(0));
    qint64 id = 0;
    if (existing) {
        id = *existing;
        // The id, the creation time and the owner stay, but the body is replaced whole. Keys
        // missing from the new request are lost, unlike in editGrant(), which merges.
        context.db.run(QStringLiteral("UPDATE project_grants SET status = ?, body = ?, updated_at = ? WHERE id = ?"),
                       {status, grantBodyText(body), projects::now(), id});
    } else {
        id = context.db.insert(
            QStringLiteral("INSERT INTO project_grants (kind, project_id, member_id, member_user_id, owner_user_id,"
                           " resource_id, status, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {kind.name, projectId, memberId, member->value(0).toLongLong(), session.userId, *resourceId, status,
             grantBodyText(body), projects::now(), projects::now()});
    }
    // Loaded back so that the messages and the reply show the stored row.
    const Grant grant = *project_grants::find(context, kind, id);
    tellHostAccess(context, grant, wasShared, grant.status == QLatin1String("active"));
    // The event tells a repeat from a first set-up, and any status other than "active" is logged
    // as an error.
    announce(context, session, grant, existing ? QStringLiteral("access_updated") : QStringLiteral("access_created"),
             existing ? QStringLiteral("set up again.") : QStringLiteral("created."),
             status == QLatin1String("active"));
    return jsonReply(project_grants::present(context, grant, true), HttpStatus::Created);
}

// verify, enable, disable and rotate-key record what the owner's app did on the machine.
QHttpServerResponse grantAction(CloudContext &context, const Kind &kind, const QString &action, qint64 grantId,
                                const QHttpServerRequest &request)
{
    const Session session = context.accounts.requireSession(request);
    // Ownership is settled before the body is read, so others learn nothing from its validation.
    Grant grant = ownedGrant(context, kind, grantId, session.userId);
    // Must be taken before the branches below overwrite the status, as tellHostAccess() compares
    // the two.
    const bool wasShared = grant.status == QLatin1String("active");
    const QJsonObject sent = jsonBody(request);
    const QJsonValue error = sent.value(QStringLiteral("error"));
    // Only text that is not blank counts as a failure; null, a missing key or "  " does not.
    const bool failed = error.isString() && !error.toString().trimmed().isEmpty();
    bool ok = !failed;
    QString message;
    if (action == QLatin1String("verify")) {
        // A verification goes by "success" rather than "error", and a missing "success" counts as
        // failed.
        ok = sent.value(QStringLiteral("success")).toBool(false);
        grant.status = ok ? QStringLiteral("active") : QStringLiteral("verification_failed");
        // A failed verification keeps the time of the last good one. The merge below cannot
        // overwrite this value, since the key is stripped from the sent body.
        if (ok)
            grant.body.insert(QStringLiteral("last_verified_at"), projects::now());
        message = ok ? QStringLiteral("verified.") : QStringLiteral("verification failed.");
    } else if (action == QLatin1String("enable") || action == QLatin1String("disable")) {
        const bool enable = action == QLatin1String("enable");
        // A failed enable or disable leaves the grant in a state that is not "active", so a host
        // that was shared is pushed to the member as lost.
        grant.status = failed ? QStringLiteral("failed_needs_cleanup")
                              : (enable ? QStringLiteral("active") : QStringLiteral("disabled"));
        message = enable ? QStringLiteral("enabled.") : QStringLiteral("disabled.");
    } else {
        // Only rotate-key gets here, as the routes register no other action. The new key object
        // reaches the stored body through the merge below.
        if (!sent.value(QStringLiteral("managed_key")).isObject())
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"managed_key\" must be an object."));
        grant.status = QStringLiteral("active");
        message = QStringLiteral("key rotated.");
    }
    const QJsonObject changes = withoutCloudKeys(sent);
    // The merge is shallow: a sent key replaces the stored value whole, and keys not sent are
    // kept.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        grant.body.insert(it.key(), it.value());
    // Set after the merge so that it wins over a sent "provisioning_error". Without a failure it
    // stores null, which clears the error of an earlier action.
    grant.body.insert(QStringLiteral("provisioning_error"), failed ? error : QJsonValue());
    checkGrantSize(context, kind, grant.memberId.value_or(0), grant.body, grant.id);
    save(context, grant);
    grant = *project_grants::find(context, kind, grantId);
    tellHostAccess(context, grant, wasShared, grant.status == QLatin1String("active"));
    // The action is copied because replace() changes the string in place: "rotate-key" is logged
    // as "access_rotate_key".
    announce(context, session, grant, QStringLiteral("access_") + QString(action).replace(QLatin1Char('-'), QLatin1Char('_')),
             message, ok);
    return jsonReply(project_grants::present(context, grant, true));
}

QHttpServerResponse editGrant(CloudContext &context, const Kind &kind, qint64 grantId, const QHttpServerRequest &request)
{
    const Session session = context.accounts.requireSession(request);
    Grant grant = ownedGrant(context, kind, grantId, session.userId);
    // Starts from the stored capabilities, so an edit that sends one "allow_*" key leaves the
    // other rights as they are.
    const QJsonObject changes =
        foldCapabilities(kind, withoutCloudKeys(jsonBody(request)), grant.body.value(QStringLiteral("capabilities")).toObject());
    for (auto it = changes.begin(); it != changes.end(); ++it)
        grant.body.insert(it.key(), it.value());
    // Measures the merged body, as a small edit can still push the whole grant over the cap.
    checkGrantSize(context, kind, grant.memberId.value_or(0), grant.body, grant.id);
    save(context, grant);
    grant = *project_grants::find(context, kind, grantId);
    // An edit never changes the status, so there is no gain or loss of a host to push.
    announce(context, session, grant, QStringLiteral("access_updated"), QStringLiteral("updated."), true);
    return jsonReply(project_grants::present(context, grant, true));
}

QHttpServerResponse deleteGrant(CloudContext &context, const Kind &kind, qint64 grantId, const QHttpServerRequest &request)
{
    const Session session = context.accounts.requireSession(request);
    // Loaded before the delete, because the messages below still need the member, the resource and
    // the old status.
    const Grant grant = ownedGrant(context, kind, grantId, session.userId);
    context.db.run(QStringLiteral("DELETE FROM project_grants WHERE id = ?"), {grantId});
    // Deleting a grant that was not active pushes nothing, since the host was not shared.
    tellHostAccess(context, grant, grant.status == QLatin1String("active"), false);
    announce(context, session, grant, QStringLiteral("access_revoked"), QStringLiteral("revoked."), true);
    return jsonReply({});
}

// What a member did with a database shared with them; only that member may write it.
QHttpServerResponse databaseRuntimeAudit(CloudContext &context, qint64 grantId, const QHttpServerRequest &request)
{
    const Session session = context.accounts.requireSession(request);
    // Relies on the order of kinds(): position 2 has to stay the database kind, here and in the
    // audit log route.
    const auto grant = project_grants::find(context, project_grants::kinds().at(2), grantId);
    // Anyone but the member gets 404, the project's owner included.
    if (!grant || grant->memberUserId != session.userId)
        projects::notFound();
    const QJsonObject body = jsonBody(request);
    QString operation = optionalText(body, QStringLiteral("operation")).trimmed();
    if (operation.isEmpty())
        operation = QStringLiteral("query");
    const QJsonValue metadataValue = body.value(QStringLiteral("metadata"));
    // A missing or null "metadata" is accepted and becomes an empty object below.
    if (!metadataValue.isUndefined() && !metadataValue.isNull() && !metadataValue.isObject())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"metadata\" must be an object."));
    // Charged per user and grant, after the metadata check, so a request refused there costs
    // nothing.
    context.limits.spendAuditEvent(session.userId, grant->id);
    QJsonObject metadata = metadataValue.toObject();
    // Inserted after the sent metadata is taken over, so "operation" and "sql_text" replace keys
    // of the same name in it.
    metadata.insert(QStringLiteral("operation"), operation);
    // The app sends the statement as "sql"; the log lists it as "sql_text".
    const QString sql = body.contains(QStringLiteral("sql")) ? optionalText(body, QStringLiteral("sql"))
                                                             : optionalText(body, QStringLiteral("sql_text"));
    metadata.insert(QStringLiteral("sql_text"), sql);
    // The operation doubles as the event name, and a request without a status is logged as
    // "success".
    projects::recordAudit(context, {grant->projectId, grant->id, session.userId, session.deviceId, operation,
                                    statusOf(body, QStringLiteral("success")), QString(), metadata});
    return jsonReply({}, HttpStatus::Created);
}

} // namespace

// The three kinds of grant under a member ("/projects/<p>/members/<m>/hosts", ...) and
// their actions ("/projects/host-access/<id>/verify", ...). Only the project's owner
// creates or changes grants; a member reads only their own, without the owner's copy.
void registerProjectGrantRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;
    for (const Kind &kind : project_grants::kinds()) {
        // The handlers keep this pointer after the function returns, so kinds() has to hand out
        // objects that live as long as the routes.
        const Kind *k = &kind;
        // The two <arg> places fill the handler's projectId and memberId in that order.
        const QString memberPath = QStringLiteral("/api/projects/<arg>/members/<arg>") + kind.memberSegment;
        const QString grantPath = QStringLiteral("/api/projects/") + kind.actionPrefix + QStringLiteral("/<arg>");

        context.http.route(memberPath, Method::Get,
                           [&context, k](qint64 projectId, qint64 memberId, const QHttpServerRequest &request) {
            return respond([&] {
                return listGrants(context, *k, projectId, memberId, context.accounts.requireSession(request));
            });
        });
        context.http.route(memberPath, Method::Post,
                           [&context, k](qint64 projectId, qint64 memberId, const QHttpServerRequest &request) {
            return respond([&] { return createGrant(context, *k, projectId, memberId, request); });
        });

        QStringList actions{QStringLiteral("verify"), QStringLiteral("enable"), QStringLiteral("disable")};
        // Offered for hosts alone, which is why the last branch of grantAction() deals only with
        // host grants.
        if (k == &project_grants::hostKind())
            actions << QStringLiteral("rotate-key");
        for (const QString &action : actions) {
            // The action is captured by value, since the list it comes from ends with this loop
            // pass.
            context.http.route(grantPath + QLatin1Char('/') + action, Method::Post,
                               [&context, k, action](qint64 grantId, const QHttpServerRequest &request) {
                return respond([&] { return grantAction(context, *k, action, grantId, request); });
            });
        }
        context.http.route(grantPath, Method::Put, [&context, k](qint64 grantId, const QHttpServerRequest &request) {
            return respond([&] { return editGrant(context, *k, grantId, request); });
        });
        context.http.route(grantPath, Method::Delete, [&context, k](qint64 grantId, const QHttpServerRequest &request) {
            return respond([&] { return deleteGrant(context, *k, grantId, request); });
        });
        context.http.route(grantPath + QStringLiteral("/audit-logs"), Method::Get,
                           [&context, k](qint64 grantId, const QHttpServerRequest &request) {
            return respond([&] {
                const auto grant = project_grants::find(context, *k, grantId);
                if (!grant || !grant->projectId)
                    projects::notFound();
                // The reader is checked against the grant's project, so the grant has to be found
                // first.
                projects::requireAuditReader(context, *grant->projectId, context.accounts.requireSession(request).userId);
                projects::AuditQuery query = projects::AuditQuery::fromUrl(request.query());
                // A database grant's log is what the member ran; the owner's changes of the
                // grant stay in the project's log, not among the member's statements.
                query.memberOnly = k == &project_grants::kinds().at(2);
                return jsonListReply(projects::auditLog(context, QStringLiteral("grant_id"), grantId, query));
            });
        });
    }

    // Registered once, outside the loop, because only database grants take reports from the
    // member.
    context.http.route(QStringLiteral("/api/projects/database-access/<arg>/runtime-audit"), Method::Post,
                       [&context](qint64 grantId, const QHttpServerRequest &request) {
        return respond([&] { return databaseRuntimeAudit(context, grantId, request); });
    });
}
