/*
 * Words the settings of an access grant for display, mostly as pairs: a short summary for a row
 * and a longer tooltip with one line per item. The functions keep no state; they take plain values
 * or grant JSON and build the text from the current language's catalogue. Two small readers,
 * stringList and limits, pull lists and limits out of a grant record and treat missing or mistyped
 * values as empty. Several functions take neighbouring bool arguments in alphabetical order, not
 * in the order shown, so a swapped pair compiles without complaint.
 */
#include "features/access_grants/access_texts.h"

#include "core/json_read.h"
#include "features/terminal/command_restrictions_service.h"
#include "l10n/localization_scope.h"

#include <QJsonArray>

namespace access_texts {

namespace {

QString onOff(bool on)
{
    return on ? l10n().switchOn() : l10n().switchOff();
}

QString joined(const QStringList &parts)
{
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Elements are trimmed and blank ones dropped, but repeats stay, so ["ls", " ", " top "] gives
// "ls" and "top". A missing key or a value that is not an array gives an empty list.
QStringList stringList(const QJsonObject &grant, const QString &key)
{
    QStringList texts;
    for (const QJsonValue &element : grant.value(key).toArray()) {
        const QString text = json::textOf(element).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

QJsonObject limits(const QJsonObject &grant)
{
    return grant.value(QStringLiteral("resource_limits")).toObject();
}

QString accessMethodsSummary(bool sftp, bool terminal)
{
    QStringList on;
    if (terminal)
        on.append(QStringLiteral("SSH"));
    if (sftp)
        on.append(QStringLiteral("SFTP"));
    return on.isEmpty() ? l10n().disabled() : joined(on);
}

QString accessMethodsTooltip(bool sftp, bool terminal)
{
    return l10n().sshTerminalState(onOff(terminal)) + QLatin1Char('\n') + l10n().sftpState(onOff(sftp));
}

// None and all three have wordings of their own; any other mix is listed by name. Local and
// dynamic, for example, give the local text and "SOCKS" with a comma between them.
QString portForwardingSummary(bool dynamic, bool local, bool remote)
{
    if (!dynamic && !local && !remote)
        return l10n().disabled();
    if (dynamic && local && remote)
        return l10n().allEnabled();
    QStringList on;
    if (local)
        on.append(l10n().forwardLocal());
    if (remote)
        on.append(l10n().forwardRemote());
    if (dynamic)
        on.append(QStringLiteral("SOCKS"));
    return joined(on);
}

QString portForwardingTooltip(bool dynamic, bool local, bool remote)
{
    const AppLocalizations &t = l10n();
    const QStringList lines{t.localForwardState(onOff(local)), t.remoteForwardState(onOff(remote)),
                            t.dynamicSocksState(onOff(dynamic))};
    return lines.join(QLatin1Char('\n'));
}

QString accountPolicySummary(bool authorizedKeys, bool password, bool shell, bool sshKey)
{
    const AppLocalizations &t = l10n();
    if (!authorizedKeys && !password && !shell && !sshKey)
        return t.policyLocked();
    if (authorizedKeys && password && shell && sshKey)
        return t.policyFullySelfManaged();
    // Matches exactly this pair, and has to come before the list below, which would otherwise name
    // the two one by one. Adding shell to the pair skips this case and lists all three.
    if (password && sshKey && !shell && !authorizedKeys)
        return t.policyCredentialChangesAllowed();
    QStringList on;
    if (password)
        on.append(t.password());
    if (sshKey)
        on.append(t.policySshKey());
    if (shell)
        on.append(t.policyShell());
    if (authorizedKeys)
        on.append(t.policyAuthorizedKeys());
    return joined(on);
}

QString accountPolicyTooltip(bool authorizedKeys, bool password, bool shell, bool sshKey)
{
    const AppLocalizations &t = l10n();
    const QStringList lines{t.passwordChangeState(onOff(password)), t.sshKeyChangeState(onOff(sshKey)),
                            t.shellChangeState(onOff(shell)), t.authorizedKeysModificationState(onOff(authorizedKeys))};
    return lines.join(QLatin1Char('\n'));
}

// The switch is tested first, so lists that are kept while restrictions are off are not counted.
// Two blocked keys and one custom command give a count of 3.
QString commandRestrictionsSummary(const QStringList &blocked, const QStringList &custom, bool enabled)
{
    if (!enabled)
        return l10n().switchOff();
    if (blocked.isEmpty() && custom.isEmpty())
        return l10n().restrictionsEnabledNoBlocks();
    return l10n().blocksConfigured(int(blocked.size() + custom.size()));
}

QString commandRestrictionsTooltip(const QStringList &blocked, const QStringList &custom, bool enabled,
                                   const std::optional<QString> &os)
{
    if (!enabled)
        return l10n().commandRestrictionsAreOff();
    QStringList lines;
    lines.append(l10n().hostOsLine(CommandRestrictionsService::osLabel(os)));
    const QList<CommandRestrictionRule> rules = CommandRestrictionsService::rulesForOs(os);
    // Keeps the order of the blocked keys and shows each rule's label in place of its id. A key
    // with no rule for this system adds no line, though commandRestrictionsSummary still counts
    // it.
    for (const QString &key : blocked)
        for (const CommandRestrictionRule &rule : rules)
            if (rule.id == key)
                lines.append(rule.label);
    lines.append(custom);
    return lines.join(QLatin1Char('\n'));
}

// Works on the raw grant record instead of separate lists. Only a JSON true counts as on, so 1 or
// "true" reads as off, and blank entries are left out of the count because stringList drops them.
QString friendlyCommandRestrictions(const QJsonObject &grant)
{
    if (grant.value(QStringLiteral("command_policy_enabled")) != QJsonValue(true))
        return l10n().switchOff();
    const qsizetype count = stringList(grant, QStringLiteral("blocked_command_keys")).size()
                            + stringList(grant, QStringLiteral("custom_blocked_commands")).size();
    return count == 0 ? l10n().onNoBlocks() : l10n().blockCount(int(count));
}

// An empty list is worded as no restriction, not as nobody being allowed.
QString allowedIpsSummary(const QStringList &addresses)
{
    return addresses.isEmpty() ? l10n().anySourceIp() : l10n().sourcesAllowed(int(addresses.size()));
}

QString allowedIpsTooltip(const QStringList &addresses)
{
    return addresses.isEmpty() ? l10n().noSourceIpRestriction() : addresses.join(QLatin1Char('\n'));
}

QString resourceLimitsSummary(const QJsonObject &limits)
{
    return limits.isEmpty() ? l10n().noOsLimits() : l10n().limitsConfigured(int(limits.size()));
}

QString resourceLimitsTooltip(const QJsonObject &limits)
{
    if (limits.isEmpty())
        return l10n().noResourceLimitsConfigured();
    QStringList lines;
    // QJsonObject iterates in key order, so cpu_minutes comes before max_logins, max_processes and
    // memory_mb, whatever order they were entered in. The keys are shown untranslated.
    for (auto it = limits.constBegin(); it != limits.constEnd(); ++it)
        lines.append(it.key() + QStringLiteral(": ") + json::textOf(it.value()));
    return lines.join(QLatin1Char('\n'));
}

QString limitedSudoSummary(const QStringList &commands)
{
    return commands.isEmpty() ? l10n().noCommandsConfigured() : l10n().commandsAllowed(int(commands.size()));
}

// The flag matters only for an empty list, where it chooses whether the reminder speaks of saving
// or of provisioning.
QString limitedSudoTooltip(const QStringList &commands, bool beforeSaving)
{
    if (!commands.isEmpty())
        return commands.join(QLatin1Char('\n'));
    return beforeSaving ? l10n().configureSudoCommandsBeforeSaving() : l10n().configureSudoCommandsBeforeProvisioning();
}

} // namespace access_texts
