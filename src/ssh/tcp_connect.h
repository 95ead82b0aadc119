#pragma once

#include <QString>

class SshAbort;

// Opens a TCP connection to host:port within timeoutMs (name resolution included) and
// returns the connected socket. Waits in short slices so an abort ends it soon. Throws
// SshError (Network, Timeout or Closed) with a user-facing message.
int tcpConnect(const QString &host, int port, int timeoutMs, const SshAbort &abort);
