/*
 * Builds the two ready-made errors of kind Closed, told apart by their failure kind and message.
 */
#include "ssh/ssh_error.h"

#include "core/failure_kind.h"

SshError SshError::closed()
{
    return SshError(Closed, FailureKind::SshConnectionClosed, QStringLiteral("Connection closed."));
}

SshError SshError::notConnected()
{
    return SshError(Closed, FailureKind::SshNotConnected, QStringLiteral("Not connected."));
}
