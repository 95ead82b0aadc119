/*
 * Gives the host account tests a service wired to a real sshd, an HTTP responder in place of the
 * cloud, and a vault and preferences held in memory. A test first trusts the host key, builds a
 * request, runs the service with it and opens the returned key into a file, with which the
 * system's ssh client logs in as the member. Free helpers run programs and list the host's files,
 * so that a listing taken before an operation can be compared with one taken after it.
 */
#pragma once

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "features/host_accounts/remote_host_user_service.h"
#include "host_fixture.h"
#include "host_keys/known_hosts_service.h"
#include "http_responder.h"
#include "memory_preference_store.h"
#include "ssh/ssh_client.h"
#include "test_host_trust.h"
#include "test_loop.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Three minutes for one service operation, in milliseconds.
constexpr int kHostLimitMs = 180000;

// Keeps each reported failure as "operation: message", so a test can demand that none was reported
// and print those that were.
struct ReportList : ErrorSink {
    void report(const std::exception &failure, const QString &, const QString &operationId, const QVariantMap &) override
    {
        reports << operationId + QStringLiteral(": ") + QString::fromUtf8(failure.what());
    }
    QStringList reports;
};

// What a program printed and how it ended.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end, waiting at most 60 seconds, and returns its output. A program ended
// by a signal counts as exit code -1.
inline Ran runProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Without the closed channel a program that reads its input to the end, such as a remote
    // shell, would keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Every file, folder and link of the overlaid /etc, /home, /usr/local/bin and /Users with its
// owner, mode and content, for "the host is as it was". Left out: the account tools'
// backup copies, and what the machine's other test servers change beneath the overlay
// (their accounts' homes, tarvex-ssh-*, and their PAM services).
inline QStringList hostListing()
{
    QStringList listing;
    for (const char *top : {"/etc", "/home", "/usr/local/bin", "/Users"}) {
        // QDir::System brings in broken links too. Links to folders are listed but not entered,
        // since FollowSymlinks is not set.
        QDirIterator it(QString::fromLatin1(top), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The trailing dash is how the account tools name their backups, as in /etc/passwd-.
            if (path.endsWith(QLatin1Char('-')) || path.startsWith(QLatin1String("/etc/ld.so.cache"))
                || path.startsWith(QLatin1String("/home/tarvex-ssh-")) || path.startsWith(QLatin1String("/etc/pam.d/tarvex-test-")))
                continue;
            const QFileInfo info = it.fileInfo();
            // The mode is printed as Qt's flags in hex, with digits for owner, current user, group
            // and others: a 0644 file seen by its owner reads 6644.
            QString line = path + QLatin1Char(' ') + info.owner() + QLatin1Char(':') + info.group() + QLatin1Char(' ')
                           + QString::number(int(info.permissions()), 16);
            // Links are tested first because isFile() follows them and would record the target's
            // content instead of where the link points.
            if (info.isSymLink()) {
                line += QStringLiteral(" -> ") + info.symLinkTarget();
            } else if (info.isFile()) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
            }
            listing << line;
        }
    }
    // Folders come back in no fixed order; sorting keeps the failure messages stable.
    listing.sort();
    return listing;
}

// What differs between two listings ("-" gone, "+" new), joined for a failure message.
inline std::string listingChange(const QStringList &before, const QStringList &after)
{
    // Whole lines are compared, so a file whose mode or content changed shows up twice, once as
    // gone and once as new. An empty result means no difference.
    QStringList change;
    for (const QString &line : before)
        if (!after.contains(line))
            change << "- " + line;
    for (const QString &line : after)
        if (!before.contains(line))
            change << "+ " + line;
    return change.join('\n').toStdString();
}

// The service on the test host: the owner's host record sealed in the owner's vault, a
// recording stand-in for the cloud, and the member's vault key pair.
struct HostAccountRig {
    // The order of the members matters, as they are built from top to bottom: api needs the
    // responder's address, memberKeys needs crypto, and service is built from those before it.
    TestHost host;
    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    VaultNotifier vault;
    SodiumCryptoProvider crypto{PasswordHashLimits::interactive()};
    VaultKeyPair memberKeys = runTask(crypto.get())->randomBoxKeyPair();
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    ReportList errors;
    RemoteHostUserService service{{VaultAccess{vault, crypto}, api, knownHosts, errors, {}, {}}};
    QTemporaryDir keys;

    HostAccountRig()
    {
        SodiumCryptoService::initialiseLibrary();
        // The owner's vault gets a new key pair for each rig; hostJson() seals to it and so needs
        // the vault unlocked.
        vault.unlock(runTask(crypto.get())->randomBoxKeyPair());
        api.setToken("token");
        // Accepts whatever is sent until a test sets another handler.
        cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, "{}"}; };
    }

    void trustHost() { trustTestHost(knownHosts, host.nopasswd(), kHostLimitMs); }

    // The owner's host as GET "/hosts/<id>" gives it, the login sealed in the owner's vault.
    QJsonObject hostJson(const HostAccount &login, const QString &password = {})
    {
        SodiumCryptoService *sodium = runTask(crypto.get());
        // An empty password argument means the login's own, so a test can seal a wrong one by
        // passing it. The private key is sealed as null, which leaves a password login.
        const EncryptedHostCredentials sealed = sodium->encryptHostCredentials(
            {{"password", password.isEmpty() ? login.password : password}, {"privateKey", QJsonValue()}, {"passphrase", QJsonValue()}},
            vault.state().keyPair->publicKeyBase64());
        return {{"id", 12},           {"label", "lab"},       {"hostname", "127.0.0.1"},
                {"port", 22},         {"username", login.name}, {"encrypted_blob", sealed.encryptedBlob},
                {"nonce", sealed.nonce}, {"encrypted_host_key", sealed.encryptedHostKey}};
    }

    RemoteHostProvisionRequest request(const QString &user, const HostAccount &login)
    {
        RemoteHostProvisionRequest request;
        request.teamId = 7;
        request.memberId = 31;
        request.memberUserId = 5;
        request.memberPublicKey = memberKeys.publicKeyBase64();
        request.hostJson = hostJson(login);
        request.host = Host::fromJson(request.hostJson);
        request.remoteUsername = user;
        request.role = "developer";
        // Only the owner's login gets a sudo password; for the NOPASSWD login the field keeps its
        // default.
        if (login.name == host.owner().name)
            request.sudoPassword = login.password;
        return request;
    }

    // Carries the grant over unchanged, so the lifecycle call looks for what provisioning wrote.
    // An empty managedKey gives an empty public key.
    RemoteHostLifecycleRequest lifecycle(const RemoteHostProvisionRequest &from, const QJsonObject &managedKey)
    {
        RemoteHostLifecycleRequest request;
        request.hostJson = from.hostJson;
        request.remoteUsername = from.remoteUsername;
        request.marker = from.marker();
        request.sudoLevel = from.sudoLevel;
        request.passwordlessSudo = from.passwordlessSudo;
        request.limitedSudoCommands = from.limitedSudoCommands;
        request.allowedIps = from.allowedIps;
        request.resourceLimits = from.resourceLimits;
        request.capabilities = from.capabilities;
        request.publicKey = managedKey.value("public_key").toString();
        request.sudoPassword = from.sudoPassword;
        request.createdRemoteUser = true;
        return request;
    }

    // The managed private key as the member's app opens it, in a 0600 file for ssh -i.
    QString memberKeyFile(const QJsonObject &managedKey)
    {
        const QJsonObject opened = runTask(crypto.get())->decryptHostCredentials(
            managedKey.value("encrypted_private_key").toString(), managedKey.value("encrypted_key").toString(),
            managedKey.value("nonce").toString(), memberKeys);
        // Counts across all rigs of the process, so no two keys share a file name.
        static int count = 0;
        const QString path = keys.filePath(QStringLiteral("member_%1").arg(++count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // OpenSSH wants a line end after the last line of a private key; trimming first leaves
        // exactly one.
        file.write(opened.value("privateKey").toString().trimmed().toUtf8() + "\n");
        file.close();
        // ssh ignores a private key that others can read.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // OpenSSH's client as the member: key only, from `source`.
    Ran ssh(const QString &user, const QString &keyFile, const QStringList &command, const QString &source = "127.0.0.1",
            const QByteArray &input = {}, const QStringList &more = {})
    {
        // BatchMode makes a refused key fail at once instead of asking for a password, and
        // IdentitiesOnly keeps an agent's keys from opening the account in place of the one under
        // test.
        QStringList arguments{"-i", keyFile, "-b", source, "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes",
                              "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"};
        // Extra options stand before the destination, since ssh takes what follows it as the
        // remote command.
        arguments << more << (user + "@127.0.0.1") << command;
        return runProgram("ssh", arguments, input);
    }
};
