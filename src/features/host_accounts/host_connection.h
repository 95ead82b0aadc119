#pragma once

#include "features/host_accounts/host_access_records.h"
#include "features/host_accounts/remote_host_user_service.h"

#include <memory>
#include <qcoro/qcorotask.h>

class HostStepRunner;
class SshClient;

// The owner's side of every operation: the saved login of the host, the connection it
// opens, the system it runs, and the check that a managed key logs in.
namespace host_connection {
// The owner's saved login of the host (opened with the vault), the password replaced by
// `passwordOverride` when one is given. "Vault is locked." and "Invalid <key>." fail it.
QCoro::Task<SshCredentials> ownerCredentials(const RemoteHostUserDependencies &deps, QJsonObject hostJson,
                                             std::optional<QString> passwordOverride = std::nullopt);
// Logs in; the host key is checked before any password or key is offered: a key the
// store does not trust goes to the dependencies' question, and without one it is refused.
QCoro::Task<std::unique_ptr<SshClient>> connect(const RemoteHostUserDependencies &deps, SshConnectOptions options);
// Records "detect remote OS".
QCoro::Task<RemoteHostOperatingSystem> detectSystem(HostStepRunner &runner);
// Logs in as `user` with the managed private key alone and compares `whoami` (without a
// "HOST\" prefix, any letter case) with the user; records "verify managed SSH login".
// `windows`: the command runs under cmd.exe or PowerShell, not a POSIX shell.
QCoro::Task<> verifyManagedLogin(const RemoteHostUserDependencies &deps, const SshCredentials &owner, QString user,
                                 QString privateKey, RemoteStepLog &log, bool windows, int timeoutMs);
// A failure that means the SSH transport went away (worth one reconnect).
bool isTransportClosed(const std::exception &failure);
} // namespace host_connection
