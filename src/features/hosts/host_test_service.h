#pragma once

#include "host_keys/host_key_trust.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_types.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class KnownHostsService;

// The settings a connection test logs in with, as the host dialog has them.
struct HostTestRequest {
    QString hostname;
    int port = 22;
    QString username;
    // Only for password authentication.
    std::optional<QString> password;
    // Only for key authentication.
    std::optional<QString> privateKey;
    std::optional<QString> passphrase;
    // SFTP is switched on: the test opens a session too.
    bool sftp = false;
};

// What a passed test found, and for which settings: the host dialog may mark a host as
// tested only with a result made for exactly the settings it saves.
struct HostTestResult {
    // "linux", "macos", "windows" or "unknown".
    QString os;
    std::optional<QString> version;
    QDateTime testedAt;
    SshHostKey hostKey;
    // The server's pre-login banner (empty when it sent none).
    QString banner;

    bool testedFor(const HostTestRequest &request) const;
    // The SSH connection's test state as the host record stores it: "last_tested_at"
    // (UTC, ISO-8601), "last_test_status" "success", "last_test_message" null.
    QJsonObject testStateJson() const;

    // A digest of the request's settings and secrets (never the secrets themselves).
    QByteArray settingsDigest;
};

// Logs in to a host with the given settings and finds out its operating system and
// version. Every run makes a new connection (a repeated test tests again); the host
// key is checked against the known-hosts store and, when not trusted, the user is
// asked through the prompter. Fails with the error that stopped it (SshError for the
// connection, KnownHostsCorruptError for a damaged store); the client is closed on
// every path.
class HostTestService {
public:
    explicit HostTestService(KnownHostsService &knownHosts, int timeoutMs = 20000);

    // `askLogin` answers the server's login questions (a one-time code); none fails such
    // a login.
    QCoro::Task<HostTestResult> test(HostTestRequest request, HostKeyPrompter prompter, SshClient::LoginPrompter askLogin = {});

    static QByteArray settingsDigest(const HostTestRequest &request);

private:
    QCoro::Task<QString> run(SshClient *client, QString command);
    // Runs a POSIX shell command and keeps only what it printed itself: a login script
    // may print before it (an echo in ~/.bashrc).
    QCoro::Task<QString> runMarked(SshClient *client, QString command);
    // A command that fails or runs too long is reported and counts as empty output.
    QCoro::Task<QString> runBestEffort(SshClient *client, QString command);
    QCoro::Task<std::optional<QString>> linuxVersion(SshClient *client);
    QCoro::Task<std::optional<QString>> macVersion(SshClient *client);
    QCoro::Task<QString> windowsVersion(SshClient *client);

    KnownHostsService &_knownHosts;
    int _timeoutMs;
};
