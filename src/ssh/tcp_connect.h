#pragma once

#include <QString>

class SshAbort;

// Turns Nagle off: libssh leaves a socket it is handed as it is, and every SFTP request or
// short forwarded exchange would otherwise wait on the peer's delayed ACK (~40 ms).
void setNoDelay(int fd);
// Holds what is written to the socket in the kernel until it is released (TCP_CORK), which
// sends it as full segments; released, everything held goes at once.
void setCorked(int fd, bool corked);

// Opens a TCP connection to host:port within timeoutMs (name resolution included) and
// returns the connected socket, with no-delay set. Waits in short slices so an abort ends it soon. Throws
// SshError (Network, Timeout or Closed) with a user-facing message.
int tcpConnect(const QString &host, int port, int timeoutMs, const SshAbort &abort);

class SshError;

// Starts a non-blocking connection to host:port and returns its socket: `error` is 0 when
// it is connected already, EINPROGRESS while it goes on (the socket turns writable when it
// ends; SO_ERROR tells how). Throws SshError when no address could be tried or each was
// refused at once.
int tcpConnectStart(const QString &host, int port, int &error);
// The failure of a connection to host:port that ended with `error` (ETIMEDOUT for a limit).
SshError tcpConnectFailure(const QString &host, int port, int error);
