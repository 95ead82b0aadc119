/*
 * Builds the project invitations page and handles the forms posted from it. page() issues one
 * token and puts it in each form; save() consumes that token, takes the user from the session it
 * gives back, runs invite() or accept() by the action field and renders the page again with the
 * outcome as its notice. Both actions work on project_members: a row with an invited address and
 * no user_id is pending, and accepting it fills in the user_id. Refusals leave as a thrown
 * HttpError.
 */
#include "invitation_page.h"

#include "cloud_context.h"
#include "projects.h"
#include "stand_in_pages.h"
#include "web_form_token.h"

#include <QUrlQuery>

namespace {

// Shared by page() and save(), since a token has to be consumed under the purpose it was issued
// for.
const QString kInvitationFormPurpose = QStringLiteral("web-invitation-form");

// Only the value is escaped, so the name must be a fixed word that needs no escaping. Both places
// are filled in one pass, which leaves a "%1" inside the value as it is.
QString hidden(const QString &name, const QString &value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(name, value.toHtmlEscaped());
}

// Gives one form per invitation, or an empty string when there are none. The member_id field
// carries the invitation's id back to accept().
QString acceptForms(CloudContext &context, qint64 userId, const QString &token)
{
    QString html;
    for (const QJsonValue &value : projects::invitations(context, userId)) {
        const QJsonObject invitation = value.toObject();
        // The label is put together first and escaped as a whole, so markup in a project name
        // shows as plain text.
        html += QStringLiteral("<form method=\"post\" action=\"/web/activated\"><p>%1</p>%2%3%4"
                               "<button type=\"submit\">Accept</button></form>")
                    .arg(QStringLiteral("Project \"%1\" from %2")
                             .arg(invitation.value(QStringLiteral("project_name")).toString(),
                                  invitation.value(QStringLiteral("invited_by")).toString())
                             .toHtmlEscaped(),
                         hidden(QStringLiteral("form_token"), token), hidden(QStringLiteral("action"), QStringLiteral("accept")),
                         hidden(QStringLiteral("member_id"),
                                QString::number(invitation.value(QStringLiteral("id")).toInteger())));
    }
    return html;
}

// Offers the projects this user owns and gives an empty string when there are none, so the page
// then has no invite form. The list does not replace the owner check in invite(), because a posted
// project_id need not come from it.
QString inviteForm(CloudContext &context, qint64 userId, const QString &token)
{
    QSqlQuery owned = context.db.run(
        QStringLiteral("SELECT id, name FROM projects WHERE owner_user_id = ? ORDER BY id"), {userId});
    QString options;
    // The id goes in first and the name last, so a "%2" in a project name is not taken for a place
    // still to be filled.
    while (owned.next())
        options += QStringLiteral("<option value=\"%1\">%2</option>")
                       .arg(owned.value(0).toLongLong())
                       .arg(owned.value(1).toString().toHtmlEscaped());
    if (options.isEmpty())
        return {};
    return QStringLiteral("<form method=\"post\" action=\"/web/activated\"><h3>Invite a member</h3>%1%2"
                          "<label>Project<select name=\"project_id\">%3</select></label>"
                          "<label>E-mail<input type=\"email\" name=\"email\"></label>"
                          "<button type=\"submit\">Invite</button></form>")
        .arg(hidden(QStringLiteral("form_token"), token), hidden(QStringLiteral("action"), QStringLiteral("invite")),
             options);
}

QString invite(CloudContext &context, qint64 userId, const QUrlQuery &form)
{
    // A missing project_id reads as an empty string, which fails the conversion just as text does.
    bool numeric = false;
    const qint64 projectId = form.queryItemValue(QStringLiteral("project_id")).toLongLong(&numeric);
    if (!numeric)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Choose a project."));
    const projects::Membership owner = projects::requireOwner(context, projectId, userId);
    // requiredEmail() takes a JSON body, so the form field is wrapped in one. Full decoding turns
    // an escape such as %2B back into the "+" of the address.
    const QString email = requiredEmail(
        QJsonObject{{QStringLiteral("email"), form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed()}});
    // An address is known either as the invited address of a row, pending or accepted, or as the
    // e-mail of a member's account, which may differ from the one invited. The LEFT JOIN keeps
    // pending rows in the result, as their null user_id matches no user.
    const bool known = context.db
                           .row(QStringLiteral("SELECT 1 FROM project_members m LEFT JOIN users u ON u.id = m.user_id"
                                               " WHERE m.project_id = ? AND (m.invited_email = ? OR u.email = ?)"),
                                {projectId, email, email})
                           .has_value();
    if (known)
        throw HttpError(HttpStatus::Conflict, QStringLiteral("%1 is already a member or invited.").arg(email));
    context.db.insert(QStringLiteral("INSERT INTO project_members (project_id, role, invited_email, created_at)"
                                     " VALUES (?, 'member', ?, ?)"),
                      {projectId, email, projects::now()});
    const QJsonObject changed{{QStringLiteral("type"), QStringLiteral("data-changed")},
                              {QStringLiteral("resource"), QStringLiteral("projects")}};
    context.events.pushToUser(userId, changed);
    // An address can be invited before it has an account; the event is then sent to the owner
    // only.
    if (const auto invited = context.accounts.userIdByEmail(email))
        context.events.pushToUser(*invited, changed);
    return QStringLiteral("Invited %1 to \"%2\".").arg(email, owner.projectName);
}

QString accept(CloudContext &context, qint64 userId, const QUrlQuery &form)
{
    const qint64 memberId = form.queryItemValue(QStringLiteral("member_id")).toLongLong();
    const auto user = context.accounts.user(userId);
    const QString email = user ? user->value(QStringLiteral("email")).toString() : QString();
    // The row must still be pending and carry this account's e-mail, so an id that is unknown,
    // already accepted or meant for another address gets the same answer. A member_id that is not
    // a number becomes 0 and is looked up like any other.
    const auto invitation = context.db.row(
        QStringLiteral("SELECT m.project_id, p.name FROM project_members m JOIN projects p ON p.id = m.project_id"
                       " WHERE m.id = ? AND m.user_id IS NULL AND m.invited_email = ?"),
        {memberId, email});
    if (!invitation)
        throw HttpError(HttpStatus::NotFound, QStringLiteral("This invitation is not for this account."));
    const qint64 projectId = invitation->value(0).toLongLong();
    // The account may already be in the project through another row, for example one made for an
    // earlier address. Accepting this one too would leave two rows for one user.
    if (context.db.row(QStringLiteral("SELECT 1 FROM project_members WHERE project_id = ? AND user_id = ?"),
                       {projectId, userId}))
        throw HttpError(HttpStatus::Conflict, QStringLiteral("You are already a member of this project."));
    // The invited_email stays in the row, so invite() still finds this member by that address
    // after the account's e-mail changes.
    context.db.run(QStringLiteral("UPDATE project_members SET user_id = ? WHERE id = ?"), {userId, memberId});
    // The members are read after the update, when the new member's row already holds the user_id.
    for (const qint64 member : projects::memberUserIds(context, projectId))
        context.events.pushToUser(member, {{QStringLiteral("type"), QStringLiteral("data-changed")},
                                           {QStringLiteral("resource"), QStringLiteral("projects")}});
    return QStringLiteral("You joined \"%1\".").arg(invitation->value(1).toString());
}

} // namespace

namespace invitation_page {

// A notice takes the place of the "Signed in as" text. The forms on one page share a single token,
// so posting one of them spends it for the others too.
QHttpServerResponse page(CloudContext &context, const Session &session, const QString &notice)
{
    const qint64 userId = session.userId;
    const auto user = context.accounts.user(userId);
    const QString token = web_form_token::issue(context, kInvitationFormPurpose, session);
    const QString email = user ? user->value(QStringLiteral("email")).toString() : QString();
    const QString text = notice.isEmpty() ? QStringLiteral("Signed in as %1.").arg(email) : notice;
    return htmlReply(standInPage(kWebPortalTitle, QStringLiteral("Project invitations"), text,
                                 acceptForms(context, userId, token) + inviteForm(context, userId, token)));
}

QHttpServerResponse save(CloudContext &context, const QByteArray &formBody)
{
    const QUrlQuery form = formFields(formBody);
    // The user comes from the token's session and not from a form field. Consuming comes before
    // the action is looked at, so a form with an unknown action has spent its token as well.
    const Session session = web_form_token::consume(context, kInvitationFormPurpose, form,
                                                     QStringLiteral("This page has expired. Open it again from the app."));
    const QString action = form.queryItemValue(QStringLiteral("action"));
    QString notice;
    if (action == QLatin1String("invite"))
        notice = invite(context, session.userId, form);
    else if (action == QLatin1String("accept"))
        notice = accept(context, session.userId, form);
    else
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Unknown action."));
    // Rendering after the change lists the invitations as they now stand and gives the next form a
    // fresh token.
    return page(context, session, notice);
}

} // namespace invitation_page
