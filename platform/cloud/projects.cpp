/*
 * Stores projects, members, grants and audit events in SQL tables and builds the JSON the app
 * reads from them. The require functions turn a project id and an account id into a Membership or
 * throw, so code that calls one first can go on without its own access test. Member queries share
 * one column list and one row converter, and invitations are member rows whose user_id is still
 * NULL. Changes are announced through tellUser and tellMembers, while recordAudit writes the
 * capped events that auditLog later filters and pages. ensureSchema has to run before the other
 * functions touch the tables.
 */
#include "projects.h"

#include "audit_caps.h"
#include "cloud_context.h"

#include <QJsonDocument>
#include <QSqlRecord>
#include <QUrlQuery>

namespace {

// Applied where a limit is read from a URL. auditLog binds the limit it is given, so a query built
// in code has to keep within this range itself.
constexpr int kMaxAuditLimit = 500;

// memberFromRow reads these by position, from 0 for m.id to 10 for the count of active grants, so
// a new column belongs at the end. The aliases m and u must exist in each query that uses the
// list, and u must come from a LEFT JOIN or members without an account vanish.
const QString kMemberColumns = QStringLiteral(
    "m.id, m.project_id, m.user_id, m.role, m.invited_email, m.invited_name, m.created_at,"
    " u.name, u.email, u.public_key,"
    " (SELECT COUNT(*) FROM project_grants g WHERE g.member_id = m.id AND g.status = 'active')");

// A NULL user_id (column 2) decides the shape of the result: a pending member has only the
// invitation's fields, an active one also carries the account's name, address and key.
QJsonObject memberFromRow(const QSqlQuery &row)
{
    QJsonObject member{{QStringLiteral("id"), row.value(0).toLongLong()},
                       {QStringLiteral("project_id"), row.value(1).toLongLong()},
                       {QStringLiteral("role"), row.value(3).toString()},
                       {QStringLiteral("created_at"), row.value(6).toString()}};
    // A missing value leaves the key out instead of sending null, so readers test for the key. The
    // name is also left out when it is stored as empty text.
    if (!row.value(4).isNull())
        member.insert(QStringLiteral("invited_email"), row.value(4).toString());
    if (!row.value(5).isNull() && !row.value(5).toString().isEmpty())
        member.insert(QStringLiteral("invited_name"), row.value(5).toString());
    // Without an account the joined columns 7 to 9 are all NULL, so the record ends here, before
    // they would be sent as empty text.
    if (row.value(2).isNull()) {
        member.insert(QStringLiteral("status"), QStringLiteral("pending"));
        member.insert(QStringLiteral("sharing_status"), QStringLiteral("not_shared"));
        return member;
    }
    // A NULL key reads as an empty string, so both forms count as a vault that is not set up.
    const QString publicKey = row.value(9).toString();
    member.insert(QStringLiteral("status"), QStringLiteral("active"));
    member.insert(QStringLiteral("user_id"), row.value(2).toLongLong());
    member.insert(QStringLiteral("user_name"), row.value(7).toString());
    member.insert(QStringLiteral("user_email"), row.value(8).toString());
    member.insert(QStringLiteral("user_status"), QStringLiteral("active"));
    member.insert(QStringLiteral("user_vault_setup"), !publicKey.isEmpty());
    // The key stays present with JSON null when there is no public key, unlike the invitation
    // fields above, which are dropped.
    member.insert(QStringLiteral("user_public_key"), publicKey.isEmpty() ? QJsonValue() : QJsonValue(publicKey));
    // One active grant is enough for "shared"; grants in another status are not in the count.
    member.insert(QStringLiteral("sharing_status"),
                  row.value(10).toLongLong() > 0 ? QStringLiteral("shared") : QStringLiteral("not_shared"));
    return member;
}

// LIKE pattern of a search text: its own "%", "_" and "\" match only themselves.
QString likePattern(const QString &text)
{
    QString escaped = text;
    // The backslash has to be doubled first. Done last, it would also double the backslashes put
    // in front of "%" and "_", and those would become wildcards again. For example, 50%_a ends up
    // as %50\%\_a% with the outer wildcards.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

namespace projects {

// UTC with milliseconds in a fixed-width form, so stored times compare as text in the order they
// happened.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Can run at each start, since existing tables and indexes are left alone; for the same reason a
// column changed here does not reach a table that already exists. Tables come after the ones they
// refer to. UNIQUE (project_id, user_id) allows an account once per project, yet any number of
// open invitations, because SQL treats NULLs as distinct. The grant_id of an audit event has no
// foreign key, so events outlive the deletion of their grant.
void ensureSchema(CloudContext &context)
{
    context.db.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS projects (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " name TEXT NOT NULL, owner_user_id INTEGER NOT NULL REFERENCES users(id),"
                       " created_at TEXT NOT NULL)"),
        // An invitation is a member without an account until the invited address accepts it.
        QStringLiteral("CREATE TABLE IF NOT EXISTS project_members (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,"
                       " user_id INTEGER REFERENCES users(id), role TEXT NOT NULL, invited_email TEXT,"
                       " invited_name TEXT, created_at TEXT NOT NULL, UNIQUE (project_id, user_id))"),
        // Grants that local admin seeds have no project or member.
        QStringLiteral("CREATE TABLE IF NOT EXISTS project_grants (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " kind TEXT NOT NULL, project_id INTEGER REFERENCES projects(id) ON DELETE CASCADE,"
                       " member_id INTEGER REFERENCES project_members(id) ON DELETE CASCADE,"
                       " member_user_id INTEGER NOT NULL REFERENCES users(id), owner_user_id INTEGER,"
                       " resource_id INTEGER, status TEXT NOT NULL, body TEXT NOT NULL,"
                       " created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS project_grants_member ON project_grants (member_user_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS project_audit_events (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " project_id INTEGER REFERENCES projects(id) ON DELETE CASCADE, grant_id INTEGER,"
                       " actor_user_id INTEGER NOT NULL, device_id TEXT NOT NULL, event_type TEXT NOT NULL,"
                       " status TEXT NOT NULL, message TEXT NOT NULL, metadata TEXT NOT NULL, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS project_audit_project ON project_audit_events (project_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS project_audit_grant ON project_audit_events (grant_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS project_conversations (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,"
                       " first_user_id INTEGER NOT NULL, second_user_id INTEGER NOT NULL,"
                       " UNIQUE (project_id, first_user_id, second_user_id))"),
    });
}

void notFound()
{
    throw HttpError(HttpStatus::NotFound, QStringLiteral("Not found."));
}

// An open invitation does not count as membership: its user_id is NULL, which "=" never matches,
// so an invited account is refused until it has accepted.
Membership requireMember(CloudContext &context, qint64 projectId, qint64 userId)
{
    const auto row = context.db.row(
        QStringLiteral("SELECT m.id, m.role, p.name FROM project_members m"
                       " JOIN projects p ON p.id = m.project_id WHERE m.project_id = ? AND m.user_id = ?"),
        {projectId, userId});
    // A project that does not exist and one the account is outside of give the same answer.
    // notFound does not return, so the row is set from here on.
    if (!row)
        notFound();
    return {projectId, row->value(0).toLongLong(), row->value(1).toString(), row->value(2).toString()};
}

// Membership is tested before the role, which keeps the two refusals apart: an outsider gets 404
// and never reaches the 403 that would confirm the project exists.
Membership requireOwner(CloudContext &context, qint64 projectId, qint64 userId)
{
    Membership membership = requireMember(context, projectId, userId);
    if (!membership.isOwner())
        throw HttpError(HttpStatus::Forbidden, QStringLiteral("Only the project owner can do this."));
    return membership;
}

Membership requireAuditReader(CloudContext &context, qint64 projectId, qint64 userId)
{
    // The membership is fetched first for the same reason as in requireOwner. Roles are compared
    // as exact text, so a role other than "owner" or "admin" is refused.
    Membership membership = requireMember(context, projectId, userId);
    if (!membership.canReadAudit())
        throw HttpError(HttpStatus::Forbidden, QStringLiteral("Only the project owner and admins can read audit logs."));
    return membership;
}

// Both ids are in the WHERE clause, so a member id that belongs to another project gives none
// instead of that project's record.
std::optional<QJsonObject> member(CloudContext &context, qint64 projectId, qint64 memberId)
{
    QSqlQuery query = context.db.run(QStringLiteral("SELECT ") + kMemberColumns
                                         + QStringLiteral(" FROM project_members m LEFT JOIN users u ON u.id = m.user_id"
                                                          " WHERE m.project_id = ? AND m.id = ?"),
                                     {projectId, memberId});
    if (!query.next())
        return std::nullopt;
    return memberFromRow(query);
}

// Pending invitations are in the list too, since the LEFT JOIN keeps rows without an account.
// Ordering by id puts the members added first at the top.
QJsonArray members(CloudContext &context, qint64 projectId)
{
    QSqlQuery query = context.db.run(QStringLiteral("SELECT ") + kMemberColumns
                                         + QStringLiteral(" FROM project_members m LEFT JOIN users u ON u.id = m.user_id"
                                                          " WHERE m.project_id = ? ORDER BY m.id"),
                                     {projectId});
    QJsonArray list;
    while (query.next())
        list.append(memberFromRow(query));
    return list;
}

QList<qint64> memberUserIds(CloudContext &context, qint64 projectId)
{
    // Open invitations must be filtered out here: their NULL user_id would read as account 0.
    QSqlQuery query = context.db.run(
        QStringLiteral("SELECT user_id FROM project_members WHERE project_id = ? AND user_id IS NOT NULL"), {projectId});
    QList<qint64> ids;
    while (query.next())
        ids.append(query.value(0).toLongLong());
    return ids;
}

namespace {

// Invitation rows (member id, project id and name, role, the other account's address, when) as
// the app reads them.
QJsonArray invitationList(QSqlQuery query, const QString &addressKey, const QString &status)
{
    // Columns are taken by position, so both callers must select them in this same order. Only the
    // address in column 4 differs in meaning, which is why its key is a parameter.
    QJsonArray list;
    while (query.next())
        list.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                {QStringLiteral("project_id"), query.value(1).toLongLong()},
                                {QStringLiteral("project_name"), query.value(2).toString()},
                                {QStringLiteral("role"), query.value(3).toString()},
                                {addressKey, query.value(4).toString()},
                                {QStringLiteral("status"), status},
                                {QStringLiteral("created_at"), query.value(5).toString()}});
    return list;
}

} // namespace

// Invitations addressed to the account's e-mail that nobody accepted yet.
QJsonArray invitations(CloudContext &context, qint64 userId)
{
    // The account's address is looked up by id, so a caller cannot ask for the invitations of
    // another address. It is compared with invited_email exactly, letter case included, so both
    // must be stored in the same form.
    const auto user = context.accounts.user(userId);
    // The address under "invited_by" is that of the project's owner, found through owner_user_id;
    // the member row does not record who sent the invitation.
    return invitationList(
        context.db.run(QStringLiteral("SELECT m.id, p.id, p.name, m.role, o.email, m.created_at FROM project_members m"
                                      " JOIN projects p ON p.id = m.project_id JOIN users o ON o.id = p.owner_user_id"
                                      " WHERE m.user_id IS NULL AND m.invited_email = ? ORDER BY m.id"),
                       {user ? user->value(QStringLiteral("email")).toString() : QString()}),
        QStringLiteral("invited_by"), QStringLiteral("new"));
}

// The people the account invited to its projects who accepted.
QJsonArray acceptedInvitations(CloudContext &context, qint64 userId)
{
    // The inner join on users drops invitations that are still open, as they have no account to
    // join. The role test drops the owner's own member row, which would otherwise show up as
    // someone invited.
    return invitationList(
        context.db.run(QStringLiteral("SELECT m.id, p.id, p.name, m.role, u.email, m.created_at FROM project_members m"
                                      " JOIN projects p ON p.id = m.project_id JOIN users u ON u.id = m.user_id"
                                      " WHERE p.owner_user_id = ? AND m.role != 'owner' ORDER BY m.id"),
                       {userId}),
        QStringLiteral("email"), QStringLiteral("accepted"));
}

void tellUser(CloudContext &context, const Session &session, qint64 userId, const QStringList &resources)
{
    // Each resource goes out as an event of its own, so an empty list sends nothing.
    for (const QString &resource : resources) {
        const QJsonObject event{{QStringLiteral("type"), QStringLiteral("data-changed")},
                                {QStringLiteral("resource"), resource}};
        // The session that made the change is left out by its digest, which matters only when the
        // change is told to its own account. Devices of other accounts are all told.
        if (userId == session.userId)
            context.events.pushToOthers(userId, session.digest, event);
        else
            context.events.pushToUser(userId, event);
    }
}

void tellMembers(CloudContext &context, const Session &session, qint64 projectId, const QStringList &resources)
{
    // The members are read at the time of the call, so an account removed just before is no longer
    // among them and has to be told with tellUser. Three members and two resources make six
    // events.
    for (const qint64 userId : memberUserIds(context, projectId))
        tellUser(context, session, userId, resources);
}

void recordAudit(CloudContext &context, const AuditEvent &event)
{
    // The message is cut first and the metadata gets what remains of the event's byte budget. The
    // cut counts characters but the budget counts UTF-8 bytes, so the size is taken after
    // conversion: a message of 10 letters "é" uses up 20 bytes.
    const QString message = audit_caps::cutText(event.message, audit_caps::kMaxMessageChars);
    const QJsonObject metadata
        = audit_caps::capMetadata(event.metadata, audit_caps::kMaxEventBytes - message.toUtf8().size());
    // An absent project or grant is stored as NULL, not 0: the foreign key on project_id accepts
    // NULL, and auditLog leaves out "access_id" for it. Metadata is kept as compact JSON text,
    // which is the text that auditLog searches.
    context.db.insert(QStringLiteral("INSERT INTO project_audit_events (project_id, grant_id, actor_user_id, device_id,"
                                     " event_type, status, message, metadata, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {event.projectId ? QVariant(*event.projectId) : QVariant(),
                       event.grantId ? QVariant(*event.grantId) : QVariant(), event.actorUserId, event.deviceId,
                       event.eventType, event.status, message,
                       QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)), now()});
}

AuditQuery AuditQuery::fromUrl(const QUrlQuery &query)
{
    // Form encoding: "+" is a blank, "%2B" a plus.
    const auto formValue = [&query](const QString &key) {
        // The value is fetched still encoded, because after decoding a typed plus and a blank
        // would look alike. Plus signs become blanks first and percent codes are decoded last:
        // a+b%2Bc turns into "a b%2Bc" and then "a b+c".
        QString value = query.queryItemValue(key, QUrl::FullyEncoded);
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(value.toUtf8());
    };
    AuditQuery result;
    // Only the search text is trimmed. Event type and status are compared whole, so a stray blank
    // in them matches nothing.
    result.text = formValue(QStringLiteral("q")).trimmed();
    result.eventType = formValue(QStringLiteral("event_type"));
    result.status = formValue(QStringLiteral("status"));
    // Without the parameter the default of 100 stays. An empty value, or one too large for an int,
    // is not a number here and gives 400.
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool numeric = false;
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&numeric);
        if (!numeric)
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("\"limit\" must be a number."));
        // Numbers out of range are moved to the nearest bound instead of refused: 0 and -5 become
        // 1, and 9000 becomes 500.
        result.limit = std::clamp(limit, 1, kMaxAuditLimit);
    }
    return result;
}

// Builds the statement piece by piece from the filters that are set, then turns rows into entries
// until the row limit or the page size is reached. Access is not tested here, so the caller must
// have checked that the account may read this scope.
QJsonArray auditLog(CloudContext &context, const QString &scopeColumn, qint64 scopeId, const AuditQuery &query)
{
    // scopeColumn is one of the cloud's own names ("project_id", "grant_id"), never outside input.
    QString sql = QStringLiteral(
        "SELECT e.event_type, e.status, e.message, e.metadata, e.created_at, e.grant_id,"
        " a.email, a.name, mu.email, mu.name"
        " FROM project_audit_events e JOIN users a ON a.id = e.actor_user_id"
        " LEFT JOIN project_grants g ON g.id = e.grant_id LEFT JOIN users mu ON mu.id = g.member_user_id"
        " WHERE e.%1 = ?").arg(scopeColumn);
    // Values are bound by position, so each one must be appended in the order its "?" appears:
    // scope, event type, status, five search patterns, limit.
    QVariantList binds{scopeId};
    // Needs no bound value. Events without a grant drop out as well, because g.member_user_id is
    // then NULL and the comparison is not true.
    if (query.memberOnly)
        sql += QStringLiteral(" AND e.actor_user_id = g.member_user_id");
    if (!query.eventType.isEmpty()) {
        sql += QStringLiteral(" AND e.event_type = ?");
        binds.append(query.eventType);
    }
    if (!query.status.isEmpty()) {
        sql += QStringLiteral(" AND e.status = ?");
        binds.append(query.status);
    }
    if (!query.text.isEmpty()) {
        // The parentheses keep the OR terms together; without them a match in one column would
        // bring in events from outside the scope. The escape character must stay the one
        // likePattern uses.
        sql += QStringLiteral(" AND (e.message LIKE ? ESCAPE '\\' OR e.event_type LIKE ? ESCAPE '\\'"
                              " OR e.metadata LIKE ? ESCAPE '\\' OR a.email LIKE ? ESCAPE '\\'"
                              " OR a.name LIKE ? ESCAPE '\\')");
        const QString pattern = likePattern(query.text);
        // One pattern for each of the five LIKE terms above; a column added there needs another
        // round here.
        for (int i = 0; i < 5; ++i)
            binds.append(pattern);
    }
    // Ids grow with each insert, so they give newest first without comparing times.
    sql += QStringLiteral(" ORDER BY e.id DESC LIMIT ?");
    binds.append(query.limit);
    QSqlQuery rows = context.db.run(sql, binds);
    QJsonArray list;
    // Events written before they were capped may be large: a page ends before the app's
    // reply limit, newest first.
    qint64 bytes = 0;
    while (rows.next()) {
        // Text that does not parse as a JSON object gives empty metadata, and the event is still
        // listed.
        const QJsonObject metadata = QJsonDocument::fromJson(rows.value(3).toString().toUtf8()).object();
        QJsonObject entry{{QStringLiteral("event_type"), rows.value(0).toString()},
                          {QStringLiteral("status"), rows.value(1).toString()},
                          {QStringLiteral("message"), rows.value(2).toString()},
                          {QStringLiteral("metadata"), metadata},
                          {QStringLiteral("created_at"), rows.value(4).toString()},
                          {QStringLiteral("actor_email"), rows.value(6).toString()},
                          {QStringLiteral("actor_name"), rows.value(7).toString()}};
        if (!rows.value(5).isNull())
            entry.insert(QStringLiteral("access_id"), rows.value(5).toLongLong());
        // The grant's member is known only if the event has a grant that still exists, since both
        // joins are LEFT JOINs.
        if (!rows.value(8).isNull()) {
            entry.insert(QStringLiteral("member_email"), rows.value(8).toString());
            entry.insert(QStringLiteral("member_name"), rows.value(9).toString());
        }
        // These metadata values are repeated at the top level of the entry, where the app can read
        // them directly. Values that are not strings stay in the metadata alone.
        for (const char *key : {"host_label", "hostname", "operation", "sql_text"}) {
            const QJsonValue value = metadata.value(QLatin1String(key));
            if (value.isString())
                entry.insert(QLatin1String(key), value);
        }
        // Measured on the finished entry, so the repeated values count as well.
        bytes += QJsonDocument(entry).toJson(QJsonDocument::Compact).size();
        // The newest event is sent even if it alone exceeds the page, so a large event cannot make
        // the log look empty. Entries of 1.5 MiB and 1 MiB come to 2.5 MiB, so only the first is
        // sent. Stopping, rather than skipping to a smaller event, leaves no gap in the page.
        if (bytes > kMaxAuditPageBytes && !list.isEmpty())
            break;
        list.append(entry);
    }
    return list;
}

} // namespace projects
