#include "ssh/ssh_key_reader.h"
#include "ssh_test.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using SshConnectTest = SshTest;

TEST_F(SshConnectTest, UnknownKeyIsAskedBeforeAnyCredentialAndTrustedOnce)
{
    QString logWhenAsked;
    HostKeyPrompter ask = [&](HostKeyPrompt prompt) -> QCoro::Task<bool> {
        prompts.append(prompt);
        logWhenAsked = server->log();
        co_return true;
    };
    SshClient client;
    runTask(client.connectToHost(options(), knownHostsCheck(store, QStringLiteral("127.0.0.1"), server->port(), ask)), kSshTaskLimitMs);

    ASSERT_EQ(prompts.size(), 1);
    EXPECT_FALSE(prompts[0].changed);
    EXPECT_EQ(prompts[0].key.algorithm, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(prompts[0].key.md5Fingerprint, server->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("md5")));
    EXPECT_EQ(prompts[0].key.sha256Fingerprint, server->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("sha256")));
    EXPECT_FALSE(logWhenAsked.contains(QLatin1String("password for")));
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(waitUntil([&] { return server->log().contains(QLatin1String("Accepted password for ") + SshdServer::kUser); }, 30000));

    const QList<KnownHost> stored = store.getAll();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].key(), QStringLiteral("127.0.0.1:%1").arg(server->port()));
    EXPECT_EQ(stored[0].fingerprint, prompts[0].key.md5Fingerprint);
    EXPECT_EQ(stored[0].fingerprintSha256, prompts[0].key.sha256Fingerprint);

    // Trusted now: the second connection asks nothing.
    SshClient again;
    connect(again, options());
    EXPECT_EQ(prompts.size(), 1);
}

namespace {

// Established TCP connections to a local port (/proc/net/tcp, state 01).
int establishedTo(int port)
{
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray remote = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2].endsWith(remote) && fields[3] == "01")
            ++count;
    }
    return count;
}

} // namespace

TEST_F(SshConnectTest, RefusedKeyEndsTheHandshakeWithoutLoggingIn)
{
    {
        SshClient client;
        const SshError error = failureOf([&] { connect(client, options(), false); });
        EXPECT_EQ(error.kind(), SshError::HostKeyRejected);
        EXPECT_EQ(error.message(), QStringLiteral("Hostkey verification failed"));
        EXPECT_TRUE(store.getAll().isEmpty());
        EXPECT_FALSE(server->log().contains(QLatin1String("password for")));
    }
    // The socket goes with the client: libssh leaves open one it was handed after a clean
    // disconnect.
    EXPECT_TRUE(waitUntil([&] { return establishedTo(server->port()) == 0; }));
}

TEST_F(SshConnectTest, ChangedKeyIsWarnedAboutAndMd5AloneDoesNotPass)
{
    SshClient first;
    connect(first, options());
    const KnownHost genuine = store.getAll().at(0);

    struct Case {
        const char *name;
        KnownHost stored;
    };
    KnownHost otherKey = genuine;
    otherKey.fingerprint = QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff");
    KnownHost md5Collision = genuine;
    md5Collision.fingerprintSha256 = QStringLiteral("SHA256:forgedforgedforgedforgedforgedforgedforged");
    KnownHost otherAlgorithm = genuine;
    otherAlgorithm.algorithm = QStringLiteral("rsa-sha2-512");
    for (const Case &c : {Case{"other key", otherKey}, Case{"md5 collision", md5Collision}, Case{"other algorithm", otherAlgorithm}}) {
        SCOPED_TRACE(c.name);
        store.add(c.stored);
        prompts.clear();
        SshClient declined;
        const SshError error = failureOf([&] { connect(declined, options(), false); });
        EXPECT_EQ(error.message(), QStringLiteral("Hostkey verification failed"));
        ASSERT_EQ(prompts.size(), 1);
        EXPECT_TRUE(prompts[0].changed);
        EXPECT_EQ(store.getAll().at(0), c.stored);
    }

    // Accepting the warning replaces the entry with the presented key.
    SshClient accepted;
    connect(accepted, options(), true);
    EXPECT_EQ(store.getAll().at(0).fingerprintSha256, genuine.fingerprintSha256);
}

TEST_F(SshConnectTest, RsaHostKeyIsKnownByItsNegotiatedAlgorithm)
{
    SshClient client;
    connect(client, options(server->fakeOsPort()));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].key.algorithm, QStringLiteral("rsa-sha2-512"));
    EXPECT_EQ(prompts[0].key.keyType, QStringLiteral("ssh-rsa"));
    EXPECT_EQ(prompts[0].key.md5Fingerprint, server->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("md5")));
}

TEST_F(SshConnectTest, PrivateKeysInOpenSshAndPemFormLogIn)
{
    struct Case {
        const char *file;
        std::optional<QString> passphrase;
    };
    for (const Case &c : {Case{"client_ed25519", QStringLiteral("open sesame")}, Case{"client_rsa_pem", std::nullopt},
             Case{"client_rsa_pem_protected", QStringLiteral("pem phrase")}}) {
        SCOPED_TRACE(c.file);
        SshConnectOptions settings = options();
        settings.password.clear();
        settings.privateKey = server->readFile(QString::fromLatin1(c.file));
        settings.passphrase = c.passphrase;
        SshClient client;
        connect(client, settings);
        EXPECT_EQ(runTask(client.exec(QStringLiteral("whoami")), kSshTaskLimitMs).standardOutput.trimmed(), SshdServer::kUser.toUtf8());
    }
}

TEST_F(SshConnectTest, FailuresCarryTheirMessages)
{
    SshConnectOptions wrongPassword = options();
    wrongPassword.password = QStringLiteral("not the password");

    SshConnectOptions wrongPassphrase = options();
    wrongPassphrase.privateKey = server->readFile(QStringLiteral("client_ed25519"));
    wrongPassphrase.passphrase = QStringLiteral("wrong");

    SshConnectOptions missingPassphrase = wrongPassphrase;
    missingPassphrase.passphrase.reset();

    SshConnectOptions unreachable = options();
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        unreachable.port = closed.serverPort();
    }

    struct Case {
        const char *name;
        SshConnectOptions settings;
        SshError::Kind kind;
        QString message;
    };
    const QList<Case> cases{
        {"wrong password", wrongPassword, SshError::AuthenticationFailed,
            QStringLiteral("Authentication failed: the server refused the password or key.")},
        {"wrong passphrase", wrongPassphrase, SshError::KeyUnreadable,
            QStringLiteral("Could not open the private key: wrong or missing passphrase.")},
        {"missing passphrase", missingPassphrase, SshError::KeyUnreadable,
            QStringLiteral("Could not open the private key: wrong or missing passphrase.")},
        {"unreachable port", unreachable, SshError::Network,
            QStringLiteral("Connection refused by 127.0.0.1:%1.").arg(unreachable.port)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshClient client;
        const SshError error = failureOf([&] { connect(client, c.settings); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_FALSE(client.isConnected());
    }
}

TEST_F(SshConnectTest, SilentServerTimesOutAndDisposalEndsAWaitingConnect)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.append(silent.nextPendingConnection()); });

    SshConnectOptions settings = options(silent.serverPort());
    settings.timeoutMs = 1500;
    SshClient client;
    const SshError timedOut = failureOf([&] { connect(client, settings); });
    EXPECT_EQ(timedOut.kind(), SshError::Timeout);
    EXPECT_TRUE(prompts.isEmpty());

    // The owner goes while the handshake waits: the task ends with "Connection closed.".
    settings.timeoutMs = 600000;
    auto *doomed = new SshClient;
    std::optional<QString> outcome;
    auto attempt = [&]() -> QCoro::Task<> {
        try {
            co_await doomed->connectToHost(settings, knownHostsCheck(store, settings.host, settings.port, prompter(true)));
            outcome = QStringLiteral("connected");
        } catch (const SshError &error) {
            outcome = error.message();
        }
    };
    auto running = attempt();
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 2; }, 30000));
    delete doomed;
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_EQ(*outcome, QStringLiteral("Connection closed."));
}

// A protected key opened without or with a wrong passphrase says so; only a key that
// does not parse is a format error.
TEST_F(SshConnectTest, KeyCheckTellsAPassphraseFromAFormat)
{
    const QString openSsh = server->readFile(QStringLiteral("client_ed25519"));
    const QString pem = server->readFile(QStringLiteral("client_rsa_pem_protected"));
    const QString open = server->readFile(QStringLiteral("client_rsa_pem"));
    const struct {
        const char *what;
        QString key;
        std::optional<QString> passphrase;
        PrivateKeyCheck check;
    } cases[] = {
        {"openssh, right passphrase", openSsh, QStringLiteral("open sesame"), PrivateKeyCheck::Readable},
        {"openssh, wrong passphrase", openSsh, QStringLiteral("nope"), PrivateKeyCheck::WrongPassphrase},
        {"openssh, no passphrase", openSsh, std::nullopt, PrivateKeyCheck::WrongPassphrase},
        {"pem, right passphrase", pem, QStringLiteral("pem phrase"), PrivateKeyCheck::Readable},
        {"pem, no passphrase", pem, std::nullopt, PrivateKeyCheck::WrongPassphrase},
        {"open pem", open, std::nullopt, PrivateKeyCheck::Readable},
        {"damaged", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nnope\n-----END OPENSSH PRIVATE KEY-----"),
            std::nullopt, PrivateKeyCheck::Unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkPrivateKey(c.key, c.passphrase), c.check);
    }
}
