#pragma once

#include <QList>

// Closes sockets on a thread of its own ("ssh-close", one for the process), in the order
// given. On loopback a TCP socket's close does its whole teardown, the peer's side included,
// on the closing thread's time: a relaying thread that closes a connection's socket each
// connection spends about a sixth of its time there.
void closeSocketsAside(const QList<int> &fds);
