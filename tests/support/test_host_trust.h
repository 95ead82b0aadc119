#pragma once

#include "host_fixture.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "ssh/ssh_client.h"
#include "test_loop.h"

// The private test host's key put into the store as the trust dialog would: one login with
// the account, every key accepted.
inline void trustTestHost(KnownHostsService &store, const HostAccount &login, int timeoutMs = kWaitMs)
{
    SshClient client;
    SshConnectOptions options;
    options.host = "127.0.0.1";
    options.username = login.name;
    options.password = login.password;
    const HostKeyPrompter yes = [](HostKeyPrompt) -> QCoro::Task<bool> { co_return true; };
    runTask(client.connectToHost(options, knownHostsCheck(store, "127.0.0.1", TestHost::kSshPort, yes)), timeoutMs);
    client.close();
}
