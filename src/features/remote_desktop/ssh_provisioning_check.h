#pragma once

#include "host_keys/host_key_trust.h"

#include <QString>
#include <qcoro/qcorotask.h>

class KnownHostsService;

struct SshProvisioningRequest {
    QString host;
    int port = 22;
    QString username;
    QString password;
    // "rdp" or "vnc".
    QString protocol;
    int timeoutMs = 8000;
};

// Whether the host's account can later provision member accounts: it signs in over SSH
// with the password, asks "uname -s", and runs the system's readiness check (Linux and
// macOS: a capability script through "sudo -S -k", the password on standard input;
// Windows: an encoded PowerShell check). The host key is checked before any password is
// sent: a changed key fails, an unknown one goes to the prompter (stored only when the
// user trusts it).
namespace ssh_provisioning_check {
// Completes with the readiness sentence of the detected system; fails with a message.
QCoro::Task<QString> authenticate(SshProvisioningRequest request, KnownHostsService &knownHosts, HostKeyPrompter prompter);
QString linuxScript(const QString &protocol);
QString macosScript();
// "sudo -S -p '' -k sh -c ..." running the script; no secret on the command line.
QString sudoCommand(const QString &script);
// "powershell.exe -NoProfile -NonInteractive -EncodedCommand ..." of the readiness script.
QString windowsReadinessCommand();
} // namespace ssh_provisioning_check
