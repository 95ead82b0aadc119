#pragma once

#include <QString>

class SshAbort;

// Turns Nagle off: libssh leaves a socket it is handed as it is, and every SFTP request or
// short forwarded exchange would otherwise wait on the peer's delayed ACK (~40 ms).
void setNoDelay(int fd);

// Opens a TCP connection to host:port within timeoutMs (name resolution included) and
// returns the connected socket, with no-delay set. Waits in short slices so an abort ends it soon. Throws
// SshError (Network, Timeout or Closed) with a user-facing message.
int tcpConnect(const QString &host, int port, int timeoutMs, const SshAbort &abort);
