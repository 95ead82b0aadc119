#pragma once

#include <QString>

// The scripts that change a managed account on a host. Linux and macOS scripts run as
// root through SudoScript and read the new password as their first input line; Windows
// scripts are PowerShell and read it from standard input. None holds a secret, and every
// name enters quoted (validateRemoteUsername limits names further).
//
// No takeover: an existing account is changed only when it is one we manage (its full
// name is one of the two below, set at creation) and is no system account (a UID below
// UID_MIN, 501 on macOS; a Windows built-in). A failing Linux or macOS script undoes what
// it changed: an account it created goes, an existing one whose password it set is
// locked, a sudo rule it wrote is removed.
namespace managed_account_scripts {
inline const QString kRdpFullName = QStringLiteral("Tarvex Managed Remote Desktop User");
inline const QString kVncFullName = QStringLiteral("Tarvex Managed VNC User");

// Markers in a script's output: what the run changed, for the rollback of later failures.
inline const QString kCreatedMarker = QStringLiteral("TARVEX_USER_CREATED=true");
inline const QString kRuleWrittenMarker = QStringLiteral("TARVEX_RULE_WRITTEN=true");

// The sudoers lines for a privilege; empty for "none". Limited sudo allows only the
// read-only forms of systemctl and journalctl, NOEXEC (no pager or editor can start a
// shell) with a reset environment, and none of journalctl's options that write, rotate
// or delete (a cursor file can be any path root writes).
QString sudoRule(const QString &user, const QString &privilege);

QString linuxProvision(const QString &user, bool vnc, const QString &privilege);
// "verify", "update", "enable", "disable" or "revoke". A disabled account is locked and
// expired (no password or key login), and a VNC account's password file is set aside,
// so its VNC server refuses it too; enable and update undo both.
QString linuxLifecycle(const QString &user, bool vnc, const QString &action, const QString &privilege);
// Undoes a provisioning whose script succeeded before a later step failed: `output` is
// that script's output, whose markers say what it changed.
QString linuxRollback(const QString &user, const QString &output);
// Input line: the administrator password.
QString macosRollback(const QString &user, const QString &adminUser, const QString &output);
// Input lines: the new password, then the administrator password (for the account tools'
// prompts, never their arguments).
QString macosProvision(const QString &user, const QString &adminUser, bool admin);
// Input line for revoke: the administrator password.
QString macosLifecycle(const QString &user, const QString &adminUser, const QString &action, bool admin);
QString windowsValidation();
// Input line: the new password.
QString windowsProvision(const QString &user, bool mayChangePassword, bool admin);
QString windowsRollback(const QString &user, bool created);
QString windowsLifecycle(const QString &user, const QString &action, bool admin);
} // namespace managed_account_scripts
