/*
 * Turns one grant record into the card that the member access page draws. The JSON is read through
 * the text and permission helpers, which put defaults in place of a missing status, label or role.
 * The status then picks the colour, titles, next step and buttons, while the permission map fills
 * the tiles.
 */
#include "features/database_grants/database_grant_card.h"

#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/projects/grant_cards.h"
#include "features/projects/project_records.h"

AccessCard databaseGrantCard(const QJsonObject &grant, const std::optional<QString> &busyAction)
{
    const QString status = database_grant_texts::status(grant);
    const QJsonObject permissions = database_grants::grantPermissions(grant);
    // Optional: without an id the key below uses the account name, and the buttons are told that
    // there is none.
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    const QString account = database_grant_texts::accountName(grant);
    // A role the app does not know yet is shown as stored.
    const QString role = database_grant_texts::role(grant);
    // Checked against the known roles first because roleLabel() gives the viewer label for a name
    // it does not know, which would misstate what the member holds.
    const QString roleText = database_grants::roles().contains(role) ? database_grants::roleLabel(role) : role;
    AccessCard card;
    // An id of 7 gives "databases:7"; the prefix is the same when the account name stands in for
    // the id.
    card.key = QStringLiteral("databases:") + (id ? QString::number(*id) : account);
    card.icon = LineIcon::Database;
    card.statusColor = project_records::accessStatusColor(status);
    card.title = database_grant_texts::label(grant);
    card.address = database_grants::engineName(grant.value(QStringLiteral("database_engine")).toString()) +
                   QStringLiteral(" · ") + account;
    card.status = project_records::friendlyAccessStatus(status);
    if (busyAction)
        card.busyWord = project_records::busyWord(*busyAction);
    card.statusTitle = database_grant_texts::statusTitle(status);
    card.statusDescription = database_grant_texts::statusDescription(status);
    // Captions are matched to values by position, so this list and the tiles below must change
    // together: at(0) is the account, at(5) the assistant.
    const QStringList captions = database_grant_texts::tileCaptions();
    // Data access and database objects bind on the server (the account's privileges); import,
    // export and the assistant only in the member's app.
    card.tiles = {{captions.at(0), account},
                  {captions.at(1), roleText},
                  {captions.at(2), database_grants::dataAccessSummary(permissions)},
                  {captions.at(3), database_grants::objectsSummary(permissions)},
                  {captions.at(4), database_grants::importExportSummary(permissions), {}, true},
                  {captions.at(5), database_grants::assistantSummary(permissions), {}, true}};
    card.nextStep = database_grant_texts::nextStep(status);
    card.buttons = grantCardButtons(database_grant_texts::buttons(status), busyAction, id.has_value());
    return card;
}
