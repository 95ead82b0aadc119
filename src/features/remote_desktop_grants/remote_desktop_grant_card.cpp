/*
 * Turns one grant record into the card the page draws. Texts and fallbacks come from
 * remote_desktop_grant_texts, state colours and words from project_records, and the button set
 * from grantCardButtons. Nothing is stored: the card is built anew from the grant and the busy
 * action on each call.
 */
#include "features/remote_desktop_grants/remote_desktop_grant_card.h"

#include "features/projects/grant_cards.h"
#include "features/projects/project_records.h"
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/localization_scope.h"

AccessCard remoteDesktopGrantCard(const QJsonObject &grant, const std::optional<QString> &busyAction)
{
    namespace texts = remote_desktop_grant_texts;
    const QString status = texts::status(grant);
    const bool managed = texts::managed(grant);
    const QString label = texts::protocolLabel(grant);
    // Gives an empty string for an absent or null field and turns a number into text, so a port
    // stored as 3389 or "3389" reads the same.
    const auto value = [&grant](const char *key) {
        const QJsonValue v = grant.value(QLatin1String(key));
        return v.isUndefined() || v.isNull() ? QString() : v.isString() ? v.toString() : v.toVariant().toString();
    };
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    AccessCard card;
    // The id makes the key, as in "remote-desktop:17"; a grant without a readable id falls back to
    // its remote user name, as in "remote-desktop:dev1".
    card.key = QStringLiteral("remote-desktop:") + (id ? QString::number(*id) : texts::remoteUsername(grant));
    card.icon = LineIcon::Monitor;
    card.statusColor = project_records::accessStatusColor(status);
    card.title = texts::title(grant);
    const QColor badgeColor = managed ? QColor(0x63, 0x66, 0xF1) : QColor(0x51, 0xCF, 0x66);
    card.badge = RecordTag{managed ? l10n().managedAccountBadge() : l10n().existingAccountBadge(), badgeColor};
    const QString address =
        value("remote_username") + QLatin1Char('@') + value("hostname") + QLatin1Char(':') + value("port");
    // A managed RDP grant may read "dev1@box:3389 · RDP · Developer · Standard user"; an existing
    // account ends after the protocol, as its role and privilege are not shown.
    card.address =
        address + QStringLiteral(" · ") +
        (managed ? label + QStringLiteral(" · ") + texts::roleLabel(texts::role(grant)) + QStringLiteral(" · ") + texts::privilegeLabel(grant)
                 : label);
    card.status = project_records::friendlyAccessStatus(status);
    if (busyAction)
        card.busyWord = project_records::busyWord(*busyAction);
    card.statusTitle = texts::statusTitle(status);
    card.statusDescription = texts::statusDescription(grant);
    card.tiles.append({l10n().tileRemoteAccount(), texts::remoteUsername(grant)});
    // Privilege and permissions are shown for managed accounts only, so those cards have five
    // tiles and existing accounts have three.
    if (managed) {
        card.tiles.append({l10n().tileServerPrivilege(), texts::privilegeLabel(grant)});
        card.tiles.append({l10n().permissions(), texts::permissionSummary(texts::permissions(grant)), {}, true});
    }
    card.tiles.append({texts::tileCaption(3), label});
    const QString verified = value("last_verified_at");
    card.tiles.append({texts::tileCaption(4), verified.isEmpty() ? texts::notVerified() : verified});
    card.nextStep = texts::nextStep(grant);
    card.buttons = grantCardButtons(texts::buttons(grant), busyAction, id.has_value());
    return card;
}
