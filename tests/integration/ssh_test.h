#pragma once

#include "memory_preference_store.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "sshd_server.h"
#include "test_loop.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

// Limits of the SSH tests: generous, the machine may be loaded; waits end on events.
constexpr int kSshTaskLimitMs = 90000;

// Tests against a real OpenSSH server, with the known-hosts store in memory.
class SshTest : public ::testing::Test {
protected:
    void SetUp() override { server = std::make_unique<SshdServer>(); }

    SshConnectOptions options(int port = 0) const
    {
        SshConnectOptions result;
        result.host = QStringLiteral("127.0.0.1");
        result.port = port ? port : server->port();
        result.username = SshdServer::kUser;
        result.password = server->password();
        result.timeoutMs = 60000;
        return result;
    }

    // Answers the host-key question with `trust` and keeps what was asked.
    HostKeyPrompter prompter(bool trust)
    {
        return [this, trust](HostKeyPrompt prompt) -> QCoro::Task<bool> {
            prompts.append(prompt);
            co_return trust;
        };
    }

    // Connects through the known-hosts check.
    void connect(SshClient &client, const SshConnectOptions &settings, bool trust = true)
    {
        runTask(client.connectToHost(settings, knownHostsCheck(store, settings.host, settings.port, prompter(trust))),
            kSshTaskLimitMs);
    }

    template <typename Step>
    static SshError failureOf(Step step)
    {
        try {
            step();
        } catch (const SshError &error) {
            return error;
        }
        throw std::runtime_error("expected an SshError");
    }

    // PAM's one-time-code question for the test user and the code it takes now.
    QString oathStack() { return server->oathStack(); }
    static QString currentCode() { return SshdServer::currentOathCode(); }

    // PAM's last lines after an auth stack: the account, password and session stacks.
    static QString withPamRest(const QString &authStack)
    {
        return authStack
            + QStringLiteral("account required pam_unix.so\npassword required pam_unix.so\nsession required pam_permit.so\n");
    }

    std::unique_ptr<SshdServer> server;
    MemoryPreferenceStore preferences;
    KnownHostsService store{preferences};
    QList<HostKeyPrompt> prompts;
};
