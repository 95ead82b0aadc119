/*
 * Builds the card the access page shows for one host grant, from the grant's JSON record. card()
 * first settles the status and whether the account is managed, then derives texts, tiles, next
 * step and buttons from those two values, so the parts of a card agree with each other. Flags are
 * read with two different defaults: a missing terminal, SFTP or managed flag counts as on, a
 * missing forwarding or policy flag as off. The functions keep no state of their own; the busy
 * action and the set of locally failed ids come in as arguments.
 */
#include "features/host_access/host_access_card.h"

#include "features/access_grants/access_texts.h"
#include "features/projects/project_records.h"
#include "l10n/localization_scope.h"

namespace host_access_card {

namespace {

const QColor kManagedBadge(QStringLiteral("#6366F1"));
const QColor kExistingBadge(QStringLiteral("#51CF66"));

// Compares with the JSON literal true, so a missing key, null, 1 or the text "true" reads as off
// and a right is shown only when the record grants it outright.
bool isTrue(const QJsonObject &grant, const char *key)
{
    return grant.value(QLatin1String(key)) == QJsonValue(true);
}

// A missing key yields an undefined value, which differs from false, so the flag counts as on;
// only a literal false turns it off.
bool notFalse(const QJsonObject &grant, const char *key)
{
    return grant.value(QLatin1String(key)) != QJsonValue(false);
}

QString joinedOr(const QStringList &parts, const QString &none)
{
    return parts.isEmpty() ? none : parts.join(QStringLiteral(", "));
}

struct StatusTexts {
    QString title;
    QString description;
};

// Draft, pending and statuses unknown to this list share the last branch, so a new server status
// shows the not-set-up texts instead of an empty card.
StatusTexts statusTexts(const QString &status, bool managed)
{
    const AppLocalizations &t = l10n();
    StatusTexts texts;
    if (status == QLatin1String("active"))
        texts = {t.accessReadyTitle(), t.accessReadyDescription()};
    else if (status == QLatin1String("disabled"))
        texts = {t.accessUnsharedTitle(), t.accessUnsharedDescription()};
    else if (status == QLatin1String("provisioning_failed"))
        texts = {t.accessSetupNotFinishedTitle(), t.accessSetupFailedDescription()};
    else if (status == QLatin1String("verification_failed"))
        texts = {t.accessNeedsRepairTitle(), t.accessNeedsRepairDescription()};
    else if (status == QLatin1String("failed_needs_cleanup"))
        texts = {t.accessNeedsCleanupTitle(), t.accessNeedsCleanupDescription()};
    else
        texts = {t.accessNotSetupTitle(), t.accessSetupDescription()};
    // An existing account keeps the title picked above but gets its own description, which depends
    // only on whether it is disabled.
    if (!managed)
        texts.description = status == QLatin1String("disabled") ? t.existingAccountUnsharedDescription()
                                                                 : t.existingAccountSharedDescription();
    return texts;
}

} // namespace

QString status(const QJsonObject &grant, const QSet<qint64> &locallyFailed)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    // The local mark wins over the record: id 7 stored as "active" but present in the set shows as
    // "verification_failed" until the mark is removed.
    if (id && locallyFailed.contains(*id))
        return QStringLiteral("verification_failed");
    const QJsonValue value = grant.value(QStringLiteral("status"));
    return value.isString() ? value.toString() : QStringLiteral("draft");
}

bool managed(const QJsonObject &grant)
{
    return notFalse(grant, "managed_account");
}

bool needsSetup(bool managed, const QString &status)
{
    // An existing account in one of these statuses fails the managed test below, so buttons()
    // offers it verification instead of setup.
    static const QStringList setup{QStringLiteral("draft"), QStringLiteral("pending"), QStringLiteral("provisioning_failed"),
                                   QStringLiteral("verification_failed"), QStringLiteral("failed_needs_cleanup")};
    return managed && setup.contains(status);
}

QString accessMethods(const QJsonObject &grant)
{
    QStringList on;
    if (notFalse(grant, "allow_terminal"))
        on.append(QStringLiteral("SSH"));
    if (notFalse(grant, "allow_sftp"))
        on.append(QStringLiteral("SFTP"));
    return joinedOr(on, l10n().accessBlocked());
}

QString portForwarding(const QJsonObject &grant)
{
    QStringList on;
    if (isTrue(grant, "allow_port_forward_local"))
        on.append(l10n().forwardLocal());
    if (isTrue(grant, "allow_port_forward_remote"))
        on.append(l10n().forwardRemote());
    if (isTrue(grant, "allow_port_forward_dynamic"))
        on.append(QStringLiteral("SOCKS"));
    // The single flag counts only when none of the three kinds is on. With it alone the tile names
    // local forwarding; with remote on as well, the tile names remote only.
    if (on.isEmpty() && isTrue(grant, "allow_port_forwarding"))
        on.append(l10n().forwardLocal());
    return joinedOr(on, l10n().accessBlocked());
}

QString accountPolicy(const QJsonObject &grant)
{
    const AppLocalizations &t = l10n();
    QStringList on;
    if (isTrue(grant, "allow_password_change"))
        on.append(t.password());
    if (isTrue(grant, "allow_ssh_key_change"))
        on.append(t.policySshKey());
    if (isTrue(grant, "allow_shell_change"))
        on.append(t.policyShell());
    if (isTrue(grant, "allow_authorized_keys_modification"))
        on.append(t.policyAuthorizedKeys());
    return joinedOr(on, t.policyLocked());
}

QList<AccessCardButton> buttons(const QJsonObject &grant, const QString &status, bool managed,
                                const std::optional<QString> &busyAction)
{
    const AppLocalizations &t = l10n();
    // A grant without an id cannot be addressed, and a running action must end before the next; in
    // both cases every button of this card is marked unusable.
    const bool usable = project_records::integer(grant, QStringLiteral("id")).has_value() && !busyAction;
    const bool active = status == QLatin1String("active");
    const bool disabled = status == QLatin1String("disabled");
    // An absent busy action equals no word, so each button keeps its idle text; with "rotate"
    // running, only the rotate button takes its busy text.
    const auto button = [&](const char *action, LineIcon icon, const QString &idle, const QString &busy,
                            bool danger = false, bool primary = false) {
        const QString word = QLatin1String(action);
        return AccessCardButton{word, icon, busyAction == word ? busy : idle, usable, danger, primary};
    };
    QList<AccessCardButton> list;
    // Exactly one primary button leads the row. Setup and disabled cannot both hold, because
    // "disabled" is not among the setup statuses.
    if (needsSetup(managed, status))
        list.append(button("setup", LineIcon::Play, t.runSetup(), t.settingUpEllipsis(), false, true));
    else if (disabled)
        list.append(button("enable", LineIcon::Play, t.share(), t.sharingEllipsis(), false, true));
    else
        list.append(button("verify", LineIcon::ShieldCheck, t.verifyAccess(), t.verifyingEllipsis(), false, true));
    if (active && managed) {
        list.append(button("edit", LineIcon::Pencil, t.edit(), t.savingEllipsis()));
        list.append(button("rotate", LineIcon::Key, t.rotateKey(), t.rotatingEllipsis()));
    }
    list.append(button("audit", LineIcon::List, t.audit(), t.audit()));
    if (active)
        list.append(button("disable", LineIcon::Pause, t.unshare(), t.unsharingEllipsis()));
    // Offered in every status, so a grant whose setup failed can still be removed.
    list.append(button("revoke", LineIcon::Trash, t.revoke(), t.revokingEllipsis(), true));
    return list;
}

AccessCard card(const QJsonObject &grant, const std::optional<QString> &busyAction, const QSet<qint64> &locallyFailed)
{
    const AppLocalizations &t = l10n();
    const QString state = status(grant, locallyFailed);
    const bool isManaged = managed(grant);
    AccessCard card;
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    // The list name in front keeps the keys of different lists apart: id 42 gives "hosts:42".
    card.key = kHostGrantList + QLatin1Char(':') + (id ? QString::number(*id) : QStringLiteral("?"));
    card.icon = LineIcon::Server;
    card.statusColor = project_records::accessStatusColor(state);
    const QString label = grant.value(QStringLiteral("host_label")).toString();
    const auto hostId = project_records::integer(grant, QStringLiteral("host_id"));
    card.title = !label.isEmpty() ? label : t.hostWithId(hostId ? QString::number(*hostId) : QString());
    card.badge = RecordTag{isManaged ? t.managedAccountBadge() : t.existingAccountBadge(),
                           isManaged ? kManagedBadge : kExistingBadge};
    const auto port = project_records::integer(grant, QStringLiteral("port"));
    // 22, the standard SSH port, stands in when the record has none.
    card.address = grant.value(QStringLiteral("hostname")).toString() + QLatin1Char(':') + QString::number(port.value_or(22));
    card.status = project_records::friendlyAccessStatus(state);
    if (busyAction)
        card.busyWord = project_records::busyWord(*busyAction);
    const StatusTexts texts = statusTexts(state, isManaged);
    card.statusTitle = texts.title;
    card.statusDescription = texts.description;
    card.tiles.append({t.tileRemoteAccount(), grant.value(QStringLiteral("remote_username")).toString()});
    // An existing account stops at the account name tile; privilege, methods, forwarding, policy
    // and restrictions are listed for managed accounts only.
    if (isManaged) {
        const QJsonValue level = grant.value(QStringLiteral("sudo_level"));
        card.tiles.append({t.tileServerPrivilege(),
                           project_records::friendlyAccessStatus(level.isString() ? level.toString() : QStringLiteral("none"))});
        card.tiles.append({t.tileAccessMethods(), accessMethods(grant)});
        card.tiles.append({t.tilePortForwarding(), portForwarding(grant)});
        card.tiles.append({t.tileAccountPolicy(), accountPolicy(grant)});
        const QString restrictions = access_texts::friendlyCommandRestrictions(grant);
        card.tiles.append({t.tileCommandRestrictions(), restrictions,
                           t.tileCommandRestrictions() + QStringLiteral(": ") + restrictions + QLatin1Char('\n')
                               + t.appliedByMemberApp(),
                           true});
    }
    // The order decides: a disabled existing account is told to share again, because that test
    // comes before the one for existing accounts.
    if (needsSetup(isManaged, state))
        card.nextStep = t.nextStepRunSetupAgain();
    else if (state == QLatin1String("disabled"))
        card.nextStep = t.nextStepShareAccessAgain();
    else if (!isManaged)
        card.nextStep = t.nextStepVerifyExistingCredentials();
    else
        card.nextStep = t.nextStepVerifyRemoteAccountKey();
    card.buttons = buttons(grant, state, isManaged, busyAction);
    return card;
}

} // namespace host_access_card
