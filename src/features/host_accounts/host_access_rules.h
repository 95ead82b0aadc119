#pragma once

#include "features/host_accounts/host_access_records.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The checks and texts of a host grant that need no host: what the dialogs validate
// before saving and what the service checks again before anything reaches a host (a list
// read back from the cloud included).
namespace host_access_rules {

// The limited sudo commands of a grant, one per line.
struct LimitedSudoCommandParseResult {
    // The accepted lines, repeats removed; on failure the trimmed lines as typed.
    QStringList commands;
    // The first problem found; none when the list may be used.
    std::optional<QString> error;
};
// Lines are trimmed and blank ones dropped. Each must be an absolute path with
// arguments, free of shell and sudoers syntax (; & | ` < > $( * , : = \ ! # " and line
// breaks), not bare "ALL", and its program none that gives root a shell or writes files
// (shells, interpreters, editors, pagers, env, find, tee, cp, ...).
LimitedSudoCommandParseResult parseLimitedSudoCommands(const QString &text);
// The same check on a list (one command per entry), as the cloud gave it.
LimitedSudoCommandParseResult checkLimitedSudoCommands(const QStringList &commands);

// The sources written into the key's from="..." option: the entries that are addresses
// or networks (allowed_sources), trimmed, repeats dropped. The service refuses a grant
// whose list holds anything else before it writes a key, so nothing is dropped silently.
QStringList cleanAllowedIps(const QStringList &addresses);

// The resource limits dialog: the four fields by key ("max_processes", "memory_mb",
// "cpu_minutes", "max_logins"); an empty field removes the limit, anything but a whole
// number of at least 1 gives "Use positive whole numbers only.".
struct ResourceLimitsParseResult {
    QJsonObject limits;
    std::optional<QString> error;
};
ResourceLimitsParseResult parseResourceLimits(const QList<std::pair<QString, QString>> &fields);
// The limits file's content for the account, "" when no limit counts.
QString resourceLimitsFile(const QString &user, const QJsonObject &limits);

// The grant's public key as it may reach a host: one "ssh-ed25519 <base64>" line with an
// optional printable comment without quotes; the trimmed line, or none.
std::optional<QString> managedPublicKeyLine(const QString &publicKey);

// The authorized_keys line of the managed key with the options the grant needs:
// from="...", command="<session wrapper>" (SFTP off; Linux and macOS only), no-pty
// (terminal off), the three no-*-forwarding options (no forwarding).
QString authorizedKeyLine(const QString &user, const QString &publicKey, const RemoteHostAccessCapabilities &capabilities,
                          const QStringList &allowedIps, bool sessionWrapper = true);
// "/usr/local/bin/tarvex-managed-session-" + the user with [^A-Za-z0-9_.-] replaced by "_".
QString sessionWrapperPath(const QString &user);

// The sudoers line of a grant: limited commands (each "NOEXEC:") or full NOPASSWD: ALL;
// `runAs` is "ALL:ALL" on Linux, "ALL" on macOS.
QString sudoRule(const QString &user, const QString &sudoLevel, const QStringList &limitedCommands,
                 const QString &runAs = QStringLiteral("ALL:ALL"));
// A passwordless level: full, or limited with commands.
bool grantsSudo(const QString &sudoLevel, bool passwordlessSudo);

} // namespace host_access_rules
