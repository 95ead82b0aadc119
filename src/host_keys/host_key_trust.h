#pragma once

#include "ssh/ssh_client.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class KnownHostsService;

// What the host-key warning shows: a key the store does not trust, new or changed.
struct HostKeyPrompt {
    QString host;
    int port = 22;
    SshHostKey key;
    bool changed = false;
    // The key trusted until now, for a changed one: the user compares both, as OpenSSH
    // names the entry it had.
    QString previousAlgorithm = {};
    QString previousSha256 = {};
};

// Asks the user about the key; true when they chose to connect.
using HostKeyPrompter = std::function<QCoro::Task<bool>(HostKeyPrompt)>;

// The host-key check of every connection to a host by name and port: a key the store
// trusts passes; otherwise the prompter is asked (no prompter refuses), and a key the
// user accepts is stored, replacing the old entry. The store outlives the check.
SshClient::HostKeyCheck knownHostsCheck(KnownHostsService &store, const QString &host, int port, HostKeyPrompter prompter);

// Names the algorithm of the key the store trusts for the options' host and port, so
// the connection offers that key type first.
void preferTrustedHostKey(const KnownHostsService &store, SshConnectOptions &options);
