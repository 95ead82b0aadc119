/*
 * Turns a grant's state into the row of buttons on its card. The flags in GrantButtons become an
 * ordered list of action names, lookOf gives each name its icon and labels, and grantCardButtons
 * adds the running and enabled state. grantBusyAction supplies the running action that it expects.
 */
#include "features/projects/grant_cards.h"

#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

namespace {

struct ButtonLook {
    LineIcon icon;
    QString label;
    QString running;
};

ButtonLook lookOf(const QString &action)
{
    const AppLocalizations &t = l10n();
    if (action == QLatin1String("enable"))
        return {LineIcon::Play, t.share(), t.sharingEllipsis()};
    if (action == QLatin1String("disable"))
        return {LineIcon::Pause, t.unshare(), t.unsharingEllipsis()};
    if (action == QLatin1String("edit"))
        return {LineIcon::Pencil, t.edit(), t.savingEllipsis()};
    if (action == QLatin1String("audit"))
        return {LineIcon::List, t.audit(), t.audit()};
    if (action == QLatin1String("revoke"))
        return {LineIcon::Trash, t.revoke(), t.revokingEllipsis()};
    // Reached by "verify" and by any name not listed above, so a new action needs its own branch
    // or it will look like verify.
    return {LineIcon::ShieldCheck, t.verifyAccess(), t.verifyingEllipsis()};
}

} // namespace

QStringList GrantButtons::actions() const
{
    QStringList list;
    if (share)
        list.append(QStringLiteral("enable"));
    if (verify)
        list.append(QStringLiteral("verify"));
    if (edit)
        list.append(QStringLiteral("edit"));
    list.append(QStringLiteral("audit"));
    if (unshare)
        list.append(QStringLiteral("disable"));
    list.append(QStringLiteral("revoke"));
    return list;
}

QList<AccessCardButton> grantCardButtons(const GrantButtons &shown, const std::optional<QString> &busyAction,
                                         bool hasId)
{
    QList<AccessCardButton> buttons;
    for (const QString &action : shown.actions()) {
        const ButtonLook look = lookOf(action);
        const bool running = busyAction && *busyAction == action;
        AccessCardButton button;
        button.action = action;
        button.icon = look.icon;
        button.label = running ? look.running : look.label;
        // With share and edit offered and "edit" running, the row is enable, edit, audit, revoke:
        // all four are disabled and only edit shows its running label. A running action that is
        // not among those shown still disables the row.
        button.enabled = hasId && !busyAction;
        button.danger = action == QLatin1String("revoke");
        button.primary = action == QLatin1String("enable") || action == QLatin1String("verify");
        buttons.append(button);
    }
    return buttons;
}

std::optional<QString> grantBusyAction(const MemberAccessPage &page, const QString &list, const QJsonObject &grant)
{
    const auto busy = page.busy(list);
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    // Both values are optional and are tested before use; a grant without an id never counts as
    // busy.
    if (busy && id && busy->id == *id)
        return busy->action;
    return std::nullopt;
}
