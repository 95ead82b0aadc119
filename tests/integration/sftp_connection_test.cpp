#include "memory_preference_store.h"
#include "features/sftp/sftp_connection.h"
#include "features/sftp/sftp_preferences.h"
#include "host_keys/known_hosts_service.h"
#include "ssh_test.h"
#include "tcp_proxy.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

// The SFTP browser's own connection: its trust store and how it keeps itself alive.
class SftpConnectionTest : public SshTest {
protected:
    SshCredentials credentials(int port) const
    {
        SshCredentials result;
        result.host = QStringLiteral("127.0.0.1");
        result.port = port;
        result.username = SshdServer::kUser;
        result.password = server->password();
        return result;
    }

    SftpConnection::HostKeyDialog answering(bool trust)
    {
        return [this, trust](SftpHostKeyQuestion question) -> QCoro::Task<bool> {
            questions.append(question);
            co_return trust;
        };
    }

    QString md5() const { return server->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("md5")); }
    QString sha256() const { return server->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("sha256")); }

    MemoryPreferenceStore store;
    SftpPreferences preferences{store};
    QList<SftpHostKeyQuestion> questions;
};

// A key counts as known only when both its MD5 and its SHA-256 match what was trusted.
TEST_F(SftpConnectionTest, KeysArePinnedByBothDigests)
{
    const QString trustKey = QStringLiteral("127.0.0.1:%1").arg(server->port());
    const struct {
        const char *what;
        std::optional<SftpTrustedKey> stored;
        bool asked;
        bool changed;
    } cases[] = {
        {"unknown", std::nullopt, true, false},
        {"both match", SftpTrustedKey{md5(), sha256()}, false, false},
        {"stored before SHA-256 was kept", SftpTrustedKey{md5(), QString()}, true, false},
        {"same MD5, other SHA-256", SftpTrustedKey{md5(), QStringLiteral("SHA256:c29tZXRoaW5nIGVsc2U")}, true, true},
        {"other MD5", SftpTrustedKey{QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"), sha256()}, true, true},
    };
    for (const auto &known : cases) {
        SCOPED_TRACE(known.what);
        store.remove(QStringLiteral("sftp.knownHostFingerprints"));
        store.remove(QStringLiteral("sftp.knownHostSha256Fingerprints"));
        if (known.stored)
            preferences.trust(trustKey, *known.stored);
        questions.clear();
        SftpConnection connection(preferences, credentials(server->port()), answering(true));
        runTask(connection.connect(), kSshTaskLimitMs);
        ASSERT_NE(connection.channel(), nullptr);
        ASSERT_EQ(questions.size(), known.asked ? 1 : 0);
        if (known.asked) {
            EXPECT_EQ(questions.first().changed, known.changed);
            EXPECT_EQ(questions.first().sha256, sha256());
        }
        // Trusting stores both digests.
        EXPECT_EQ(preferences.trustedKey(trustKey)->md5, md5());
        EXPECT_EQ(preferences.trustedKey(trustKey)->sha256, sha256());
    }

    // A rejected key ends the connection and keeps the stored entry.
    preferences.trust(trustKey, SftpTrustedKey{md5(), QStringLiteral("SHA256:b2xk")});
    SftpConnection rejecting(preferences, credentials(server->port()), answering(false));
    EXPECT_THROW(runTask(rejecting.connect(), kSshTaskLimitMs), SshError);
    EXPECT_EQ(rejecting.channel(), nullptr);
    EXPECT_EQ(preferences.trustedKey(trustKey)->sha256, QStringLiteral("SHA256:b2xk"));
}

// The browser's store and the device's SSH store answer as one: a key trusted by a host
// test or a terminal is not asked about again, one the SSH store holds as another key is
// asked about as changed, and a key trusted here counts there.
TEST_F(SftpConnectionTest, OneQuestionPerHostKeyAcrossBothStores)
{
    const int port = server->port();
    const QString algorithm = QStringLiteral("ssh-ed25519");
    MemoryPreferenceStore sshStore;
    KnownHostsService knownHosts(sshStore);
    const KnownHost trusted{QStringLiteral("127.0.0.1"), port, algorithm, md5(), KnownHostsService::timestampNow(), sha256()};
    KnownHost other = trusted;
    other.fingerprint = QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff");
    other.fingerprintSha256 = QStringLiteral("SHA256:c29tZXRoaW5nIGVsc2U");
    const struct {
        const char *what;
        std::optional<KnownHost> ssh;
        bool asked;
        bool changed;
    } cases[] = {
        {"trusted by the SSH store", trusted, false, false},
        {"unknown to both", std::nullopt, true, false},
        {"another key in the SSH store", other, true, true},
    };
    for (const auto &known : cases) {
        SCOPED_TRACE(known.what);
        store.remove(QStringLiteral("sftp.knownHostFingerprints"));
        store.remove(QStringLiteral("sftp.knownHostSha256Fingerprints"));
        knownHosts.reset();
        if (known.ssh)
            knownHosts.add(*known.ssh);
        questions.clear();
        SftpConnection connection(preferences, credentials(port), answering(true), &knownHosts);
        runTask(connection.connect(), kSshTaskLimitMs);
        ASSERT_NE(connection.channel(), nullptr);
        ASSERT_EQ(questions.size(), known.asked ? 1 : 0);
        if (known.changed) {
            EXPECT_EQ(questions.first().previous, other.fingerprint);
        }
        if (known.asked) {
            EXPECT_EQ(questions.first().changed, known.changed);
        }
        EXPECT_EQ(knownHosts.verify(QStringLiteral("127.0.0.1"), port, algorithm, md5(), sha256()), KnownHostVerdict::Trusted);
        EXPECT_EQ(preferences.trustedKey(QStringLiteral("127.0.0.1:%1").arg(port))->sha256, sha256());
    }

    // The server has an Ed25519 key beside the RSA key both stores trust: the stored key
    // type is offered first, so nothing looks changed.
    const QString rsaMd5 = server->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("md5"));
    const QString rsaSha256 = server->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("sha256"));
    knownHosts.reset();
    knownHosts.add(KnownHost{QStringLiteral("127.0.0.1"), port, QStringLiteral("ssh-rsa"), rsaMd5, KnownHostsService::timestampNow(), rsaSha256});
    preferences.trust(QStringLiteral("127.0.0.1:%1").arg(port), SftpTrustedKey{rsaMd5, rsaSha256});
    questions.clear();
    SftpConnection connection(preferences, credentials(port), answering(false), &knownHosts);
    runTask(connection.connect(), kSshTaskLimitMs);
    EXPECT_NE(connection.channel(), nullptr);
    EXPECT_TRUE(questions.isEmpty());
}

// The browser closes while the user looks at the host key: a late yes trusts nothing.
TEST_F(SftpConnectionTest, AConnectionGoneWhileItsKeyIsAskedAboutTrustsNothing)
{
    QTimer answered;
    answered.setSingleShot(true);
    bool asking = false;
    const SftpConnection::HostKeyDialog slowYes = [&](SftpHostKeyQuestion) -> QCoro::Task<bool> {
        asking = true;
        co_await qCoro(&answered, &QTimer::timeout);
        co_return true;
    };
    auto connection = std::make_unique<SftpConnection>(preferences, credentials(server->port()), slowYes);
    QCoro::Task<> connecting = connection->connect();
    ASSERT_TRUE(waitUntil([&] { return asking; }, kSshTaskLimitMs));
    connection.reset();
    answered.start(0);

    EXPECT_THROW(runTask(std::move(connecting), kSshTaskLimitMs), SshError);
    EXPECT_FALSE(preferences.trustedKey(QStringLiteral("127.0.0.1:%1").arg(server->port())).has_value());
}

// The keep-alive reconnects when the connection is lost, not when its folder is gone,
// and reconnects asked for together make one new connection.
TEST_F(SftpConnectionTest, KeepAliveReconnectsOnlyALostConnectionAndOneAtATime)
{
    TcpProxy proxy(server->port(), 0);
    preferences.trust(QStringLiteral("127.0.0.1:%1").arg(proxy.port()), SftpTrustedKey{md5(), sha256()});
    SftpConnection connection(preferences, credentials(proxy.port()), answering(false));
    QString watched = QStringLiteral("/no/such/folder");
    connection.keepAlivePath = [&] { return watched; };
    connection.setKeepAliveInterval(200);
    int connects = 0;
    QObject::connect(&connection, &SftpConnection::connected, [&connects] { ++connects; });
    runTask(connection.connect(), kSshTaskLimitMs);
    ASSERT_EQ(connects, 1);
    const SftpChannel *first = connection.channel();

    // Several ticks on a folder that is not there: the session stays.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(connection.channel(), first);

    proxy.cut();
    ASSERT_TRUE(waitUntil([&] { return connects == 2; }, kSshTaskLimitMs));
    ASSERT_NE(connection.channel(), nullptr);
    EXPECT_TRUE(questions.isEmpty());

    // Two reconnects at once: the second waits for the first and opens nothing itself.
    connection.setKeepAliveInterval(SftpConnection::kKeepAliveMs);
    auto one = connection.reconnect();
    auto two = connection.reconnect();
    runTask(std::move(one), kSshTaskLimitMs);
    runTask(std::move(two), kSshTaskLimitMs);
    EXPECT_EQ(connects, 3);
    EXPECT_NE(connection.channel(), nullptr);
    EXPECT_TRUE(connection.lastError().isEmpty());
}

// A shell that prints for non-interactive sessions (an echo in ~/.bashrc) ahead of the
// stock sftp-server: the connection fails at once, naming the cause, instead of hanging.
TEST_F(SftpConnectionTest, AShellThatPrintsFailsSftpAtOnceNamingTheCause)
{
    const auto [user, password] = server->loudUser();
    const int port = server->startVariant({QStringLiteral("AllowUsers %1").arg(user)},
        {{QStringLiteral("Subsystem sftp internal-sftp"), QStringLiteral("Subsystem sftp /usr/lib/openssh/sftp-server")}});
    preferences.trust(QStringLiteral("127.0.0.1:%1").arg(port), SftpTrustedKey{md5(), sha256()});
    SshCredentials loud = credentials(port);
    loud.username = user;
    loud.password = password;
    SftpConnection connection(preferences, loud, answering(false));
    QElapsedTimer clock;
    clock.start();
    const SshError failure = failureOf([&] { runTask(connection.connect(), kSshTaskLimitMs); });
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(failure.kind(), SshError::Sftp);
    EXPECT_TRUE(failure.message().contains(QLatin1String("print nothing for non-interactive sessions"))) << failure.message().toStdString();
}
