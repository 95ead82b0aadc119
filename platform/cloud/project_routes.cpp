/*
 * Registers the HTTP routes for projects, their members, invitations, conversations and audit
 * logs. A handler first resolves the session, then checks the caller's place in the project where
 * one is named, and only then reads or changes rows. Changes to projects and members are followed
 * by a notice to the accounts concerned, so their apps can reload. Helpers report bad input by
 * throwing HttpError from inside respond. A member id in a path is the id of a membership row, not
 * of a user, and such a row has no user id until its invitation is accepted.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "projects.h"
#include "record_routes.h"

#include <QUrlQuery>

namespace {

// Compared with QString::size, which counts UTF-16 units, so a character outside the basic plane,
// such as many emoji, counts as two.
constexpr int kMaxProjectNameLength = 100;

// Shared by creating and renaming, so both keep the same rules. Trimming comes first: a name of
// spaces only is refused as empty, and surrounding spaces do not count towards the limit. 100
// units pass, 101 do not.
QString projectName(const QJsonObject &body)
{
    const QString name = requiredText(body, QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Name is required."));
    if (name.size() > kMaxProjectNameLength)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"name\" is too long."));
    return name;
}

// Joining on the caller's membership does two jobs: it limits the list to their projects and
// supplies their own role in each.
QJsonArray projectsOf(CloudContext &context, qint64 userId)
{
    // The subquery counts membership rows under its own alias, so it covers the whole project and
    // not just the caller's row. Unaccepted invitations are rows as well and are counted.
    QSqlQuery query = context.db.run(
        QStringLiteral("SELECT p.id, p.name, m.role, p.created_at,"
                       " (SELECT COUNT(*) FROM project_members c WHERE c.project_id = p.id)"
                       " FROM projects p JOIN project_members m ON m.project_id = p.id AND m.user_id = ?"
                       " ORDER BY p.id"),
        {userId});
    QJsonArray list;
    while (query.next())
        list.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                {QStringLiteral("name"), query.value(1).toString()},
                                {QStringLiteral("my_role"), query.value(2).toString()},
                                {QStringLiteral("created_at"), query.value(3).toString()},
                                {QStringLiteral("member_count"), query.value(4).toLongLong()}});
    return list;
}

// Asks for both ids, so a member of another project is not found. Callers read the result by
// position: 1 is the user id, null before acceptance, and 2 is the role.
std::optional<QSqlRecord> memberRow(CloudContext &context, qint64 projectId, qint64 memberId)
{
    return context.db.row(QStringLiteral("SELECT id, user_id, role FROM project_members WHERE project_id = ? AND id = ?"),
                          {projectId, memberId});
}

} // namespace

// "/projects": projects the account belongs to, their members and audit logs. Who may do
// what is decided in projects.h; grants live in project_grant_routes.cpp.
void registerProjectRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;
    // Comes before the routes, whose handlers query these tables. The handlers keep a reference to
    // context, so it has to live as long as the server can call them.
    projects::ensureSchema(context);

    context.http.route(apiPath("/projects"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            return jsonListReply(projectsOf(context, context.accounts.requireSession(request).userId));
        });
    });

    context.http.route(apiPath("/projects"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QString name = projectName(jsonBody(request));
            qint64 id = 0;
            // Both rows or neither: projectsOf finds projects through their members, so a project
            // without its owner's membership would show up in nobody's list. The id of the first
            // insert is needed by the second and, through the captured variable, by the reply.
            context.db.transaction([&] {
                id = context.db.insert(
                    QStringLiteral("INSERT INTO projects (name, owner_user_id, created_at) VALUES (?, ?, ?)"),
                    {name, session.userId, projects::now()});
                context.db.insert(QStringLiteral("INSERT INTO project_members (project_id, user_id, role, created_at)"
                                                 " VALUES (?, ?, 'owner', ?)"),
                                  {id, session.userId, projects::now()});
            });
            // Sent once the transaction is done, so an app that reloads on this notice finds the
            // new project. Only the creator belongs to it yet, hence one user and not all members.
            projects::tellUser(context, session, session.userId, {QStringLiteral("projects")});
            // Built without another query: a new project has just its owner, so the role and a
            // count of 1 are known.
            return jsonReply({{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                              {QStringLiteral("my_role"), QStringLiteral("owner")}, {QStringLiteral("member_count"), 1}},
                             HttpStatus::Created);
        });
    });

    context.http.route(apiPath("/projects/invitations"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            return jsonListReply(projects::invitations(context, context.accounts.requireSession(request).userId));
        });
    });

    context.http.route(apiPath("/projects/invitations/accepted"), Method::Get,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            return jsonListReply(
                projects::acceptedInvitations(context, context.accounts.requireSession(request).userId));
        });
    });

    // The web app's conversations are not part of the local cloud: nothing is ever unread.
    context.http.route(apiPath("/messages/unread"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            // The result is not used, but the call still turns away a request without a session,
            // as on the other routes.
            context.accounts.requireSession(request);
            return jsonReply({{QStringLiteral("unread_count"), 0}});
        });
    });

    context.http.route(apiPath("/projects/<arg>"), Method::Put,
                       [&context](qint64 projectId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // The update below matches on the project id alone, so this check is what keeps others
            // from renaming the project. It also runs before the body is read, so a caller who is
            // not the owner is refused whatever they send.
            projects::requireOwner(context, projectId, session.userId);
            const QString name = projectName(jsonBody(request));
            context.db.run(QStringLiteral("UPDATE projects SET name = ? WHERE id = ?"), {name, projectId});
            projects::tellMembers(context, session, projectId, {QStringLiteral("projects")});
            return jsonReply({{QStringLiteral("id"), projectId}, {QStringLiteral("name"), name}});
        });
    });

    context.http.route(apiPath("/projects/<arg>"), Method::Delete,
                       [&context](qint64 projectId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            projects::requireOwner(context, projectId, session.userId);
            // Counts all rows but the owner's, including invitations nobody has accepted. An owner
            // with one open invitation gives 1 and gets a conflict; an owner alone gives 0 and may
            // delete.
            const auto others = context.db.row(
                QStringLiteral("SELECT COUNT(*) FROM project_members WHERE project_id = ? AND role != 'owner'"),
                {projectId});
            if (others && others->value(0).toLongLong() > 0)
                throw HttpError(HttpStatus::Conflict,
                                QStringLiteral("Remove all members and invitations before deleting the project."));
            context.db.run(QStringLiteral("DELETE FROM projects WHERE id = ?"), {projectId});
            // Nobody but the owner was left in the project, so there is no other member to tell.
            projects::tellUser(context, session, session.userId, {QStringLiteral("projects")});
            return jsonReply({});
        });
    });

    context.http.route(apiPath("/projects/<arg>/members"), Method::Get,
                       [&context](qint64 projectId, const QHttpServerRequest &request) {
        return respond([&] {
            // Any role may read the member list; being in the project is enough.
            projects::requireMember(context, projectId, context.accounts.requireSession(request).userId);
            return jsonListReply(projects::members(context, projectId));
        });
    });

    // {"role": "admin" | "member"}: the owner's choice for anybody but the owner.
    context.http.route(apiPath("/projects/<arg>/members/<arg>"), Method::Put,
                       [&context](qint64 projectId, qint64 memberId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            projects::requireOwner(context, projectId, session.userId);
            const QString role = requiredText(jsonBody(request), QStringLiteral("role"));
            // Leaves "owner" out on purpose of the check: together with the test of the current
            // role below, this route can neither create a second owner nor demote the present one.
            if (role != QLatin1String("admin") && role != QLatin1String("member"))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("A member's role is \"admin\" or \"member\"."));
            // requireOwner vouches only for the project in the path. This lookup ties the member
            // to that project; the update further down matches on the member id alone and would
            // otherwise reach into other projects.
            const auto row = memberRow(context, projectId, memberId);
            if (!row)
                projects::notFound();
            if (row->value(2).toString() == QLatin1String("owner"))
                throw HttpError(HttpStatus::Conflict, QStringLiteral("The owner's role cannot change."));
            context.db.run(QStringLiteral("UPDATE project_members SET role = ? WHERE id = ?"), {role, memberId});
            projects::tellMembers(context, session, projectId, {QStringLiteral("projects")});
            // Read again after the update, so the reply carries the new role in the same form that
            // projects::member gives.
            return jsonReply(*projects::member(context, projectId, memberId));
        });
    });

    // The owner removes anybody but themself; a member removes only themself (leaving).
    context.http.route(apiPath("/projects/<arg>/members/<arg>"), Method::Delete,
                       [&context](qint64 projectId, qint64 memberId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // Membership is enough to get this far because members may leave by themselves; the
            // caller's own member id is kept for the comparison below.
            const projects::Membership viewer = projects::requireMember(context, projectId, session.userId);
            const auto row = memberRow(context, projectId, memberId);
            if (!row)
                projects::notFound();
            // Checked before the caller's rights, so the owner's row is protected from everybody,
            // the owner included.
            if (row->value(2).toString() == QLatin1String("owner"))
                throw HttpError(HttpStatus::Conflict,
                                QStringLiteral("The owner cannot leave the project. Delete the project instead."));
            // Compares membership ids, not user ids. A member whose row is 7 may delete 7 but gets
            // a refusal for 8, and an admin is held to the same rule; the owner may delete either.
            if (!viewer.isOwner() && memberId != viewer.memberId)
                throw HttpError(HttpStatus::Forbidden, QStringLiteral("Only the project owner can do this."));
            const QVariant removedUser = row->value(1);
            // Done before the delete, while the leaving account still has its row in the project.
            // Afterwards the member rows no longer name it, which is also why its user id is saved
            // above.
            projects::tellMembers(context, session, projectId, {QStringLiteral("projects")});
            // The member's grants go with the membership, and so do the records they put in its lists.
            context.db.run(QStringLiteral("DELETE FROM project_members WHERE id = ?"), {memberId});
            // What the grants shared leaves the removed account's lists, on every device of it
            // (the one that left too: its own lists did not change by its request).
            if (!removedUser.isNull()) {
                // These names match the resource field of the three entries in
                // project_grants::kinds(). A new kind of grant needs its name here as well, or the
                // removed account is not told to reload that list.
                for (const char *resource : {"hosts", "remoteDesktop", "databases"})
                    context.events.pushToUser(removedUser.toLongLong(),
                                              {{QStringLiteral("type"), QStringLiteral("data-changed")},
                                               {QStringLiteral("resource"), QLatin1String(resource)}});
            }
            return jsonReply({});
        });
    });

    // A conversation between the caller and a member with an account; the messages live in
    // the web app, the local cloud only names the conversation.
    context.http.route(apiPath("/messages/projects/<arg>/members/<arg>"), Method::Post,
                       [&context](qint64 projectId, qint64 memberId, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            projects::requireMember(context, projectId, session.userId);
            const auto row = memberRow(context, projectId, memberId);
            if (!row)
                projects::notFound();
            // Without an account there is no second party, and the null would turn into user id 0
            // below.
            if (row->value(1).isNull())
                throw HttpError(HttpStatus::Conflict, QStringLiteral("This invitation has not been accepted yet."));
            // Storing the smaller id first gives a pair one form whoever starts: user 9 writing to
            // 4 and user 4 writing to 9 both yield (4, 9).
            const qint64 first = std::min(session.userId, row->value(1).toLongLong());
            const qint64 second = std::max(session.userId, row->value(1).toLongLong());
            context.db.run(QStringLiteral("INSERT OR IGNORE INTO project_conversations (project_id, first_user_id,"
                                          " second_user_id) VALUES (?, ?, ?)"),
                           {projectId, first, second});
            // Looked up rather than taken from the insert, because an ignored insert creates no
            // row and so has no new id to return.
            const auto conversation = context.db.row(
                QStringLiteral("SELECT id FROM project_conversations WHERE project_id = ? AND first_user_id = ?"
                               " AND second_user_id = ?"),
                {projectId, first, second});
            return jsonReply({{QStringLiteral("conversation"),
                               QJsonObject{{QStringLiteral("id"), conversation->value(0).toLongLong()}}}});
        });
    });

    context.http.route(apiPath("/projects/<arg>/audit-logs"), Method::Get,
                       [&context](qint64 projectId, const QHttpServerRequest &request) {
        return respond([&] {
            // Stricter than the member list: the caller has to pass the audit reader check, not
            // merely belong to the project.
            projects::requireAuditReader(context, projectId, context.accounts.requireSession(request).userId);
            // The column name and the id from the path restrict the log to this project; the
            // request's query string only shapes what is read within it.
            return jsonListReply(projects::auditLog(context, QStringLiteral("project_id"), projectId,
                                                    projects::AuditQuery::fromUrl(request.query())));
        });
    });
}
