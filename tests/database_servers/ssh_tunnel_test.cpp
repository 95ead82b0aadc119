// Database connections through an SSH tunnel: a real OpenSSH bastion in front of PostgreSQL.
#include "database_test.h"

#include "features/database/tunnel/ssh_tunnel.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "sshd_server.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class SshTunnelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _sshd = new SshdServer; }
    static void TearDownTestSuite()
    {
        delete _sshd;
        _sshd = nullptr;
    }

    // The bastion's key as the store keeps it; `changed` stores another fingerprint.
    void trustBastion(bool changed = false)
    {
        QString sha256 = _sshd->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("sha256"));
        if (changed)
            sha256 = QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        // With changed set, only the SHA-256 differs and the MD5 is still the true one, so the "is
        // changed" failure shows that a matching MD5 does not make up for a wrong SHA-256.
        _knownHosts.add(KnownHost{QStringLiteral("127.0.0.1"), _sshd->port(), QStringLiteral("ssh-ed25519"),
                                  _sshd->fingerprint(QStringLiteral("host_ed25519.pub"), QStringLiteral("md5")),
                                  KnownHostsService::timestampNow(), sha256});
    }

    ConnectValue tunnelled(QString password, ConnectValue value = pgValue()) const
    {
        SshTunnelConfig tunnel;
        tunnel.enabled = true;
        // The blanks round the host and the password are deliberate: the connection must open all
        // the same, and the failure texts name the host without them.
        tunnel.host = QStringLiteral(" 127.0.0.1 ");
        tunnel.port = _sshd->port();
        tunnel.user = SshdServer::kUser;
        tunnel.password = QStringLiteral("  ") + password + QStringLiteral(" ");
        value.sshTunnel = tunnel;
        return value;
    }

    static SshdServer *_sshd;
    MemoryPreferenceStore _preferences;
    KnownHostsService _knownHosts{_preferences};
};

SshdServer *SshTunnelTest::_sshd = nullptr;

TEST_F(SshTunnelTest, TrustedBastionCarriesTheConnection)
{
    trustBastion();
    auto db = runTask(ConnectionWrapper::open(tunnelled(_sshd->password()), DatabaseType::pg, &_knownHosts));
    ASSERT_TRUE(db->tunnel());
    EXPECT_EQ(db->tunnel()->host(), QStringLiteral("127.0.0.1"));
    // The server's own port here would mean that the connection went past the tunnel.
    EXPECT_NE(db->tunnel()->port(), DatabaseServers::shared().pgPort());
    EXPECT_EQ(run(*db, QStringLiteral("SELECT 40 + 2 AS n")).rows.first().getString("n"), QStringLiteral("42"));
    // A second connection through its own tunnel gets another local port.
    auto other = runTask(ConnectionWrapper::open(tunnelled(_sshd->password()), DatabaseType::pg, &_knownHosts));
    EXPECT_NE(other->tunnel()->port(), db->tunnel()->port());
    SshTunnel *tunnel = db->tunnel();
    runTask(db->close());
    // The pointer was taken before the close, so this needs the tunnel object to stay alive as
    // long as db does. A closed tunnel has no port to give and throws.
    EXPECT_THROW(tunnel->port(), StateError);
    runTask(other->close());
}

// A bastion trusted by its RSA key that also offers an Ed25519 key is the same bastion.
TEST_F(SshTunnelTest, ABastionTrustedByItsRsaKeyStaysTrusted)
{
    // Only the RSA fingerprints are stored, so the open succeeds only if the Ed25519 key that the
    // bastion also offers does not make it count as unknown.
    _knownHosts.add(KnownHost{QStringLiteral("127.0.0.1"), _sshd->port(), QStringLiteral("ssh-rsa"),
                              _sshd->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("md5")),
                              KnownHostsService::timestampNow(), _sshd->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("sha256"))});
    auto db = runTask(ConnectionWrapper::open(tunnelled(_sshd->password()), DatabaseType::pg, &_knownHosts));
    EXPECT_EQ(run(*db, QStringLiteral("SELECT 40 + 2 AS n")).rows.first().getString("n"), QStringLiteral("42"));
    runTask(db->close());
}

TEST_F(SshTunnelTest, BastionFailuresAreTheTunnelsOwn)
{
    // Unknown key, changed key, wrong password: open names the bastion's failure, not the
    // database's closed connection.
    QString failure = failureOf(ConnectionWrapper::open(tunnelled(_sshd->password()), DatabaseType::pg, &_knownHosts));
    EXPECT_EQ(failure, QStringLiteral("ssh: host key of 127.0.0.1:") + QString::number(_sshd->port()) + QStringLiteral(" is unknown"));
    trustBastion(true);
    failure = failureOf(ConnectionWrapper::open(tunnelled(_sshd->password()), DatabaseType::pg, &_knownHosts));
    EXPECT_EQ(failure, QStringLiteral("ssh: host key of 127.0.0.1:") + QString::number(_sshd->port()) + QStringLiteral(" is changed"));
    // Stores the true fingerprint again, so that the last open is about the password and not the
    // host key.
    trustBastion();
    failure = failureOf(ConnectionWrapper::open(tunnelled(QStringLiteral("wrong")), DatabaseType::pg, &_knownHosts));
    // The wording for a refused password is left open; it only may not be the database's closed
    // connection.
    EXPECT_FALSE(failure.contains(QStringLiteral("closed"))) << failure.toStdString();
    EXPECT_NE(failure, QStringLiteral("no failure"));
}

// The cancel connection goes through the tunnel, whose relay runs on this (the UI) thread:
// the kill must leave it free, and the statement ends about as soon as without a tunnel.
TEST_F(SshTunnelTest, ACancelThroughTheTunnelEndsTheStatementWithoutBlockingTheThread)
{
    trustBastion();
    struct Case {
        ConnectValue value;
        DatabaseType type;
        QString sql;
    };
    const Case cases[] = {
        {pgValue(), DatabaseType::pg, QStringLiteral("SELECT pg_sleep(10)")},
        {mariadbValue(), DatabaseType::mysql, QStringLiteral("SELECT SLEEP(10)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        auto db = runTask(ConnectionWrapper::open(tunnelled(_sshd->password(), c.value), c.type, &_knownHosts));
        QElapsedTimer clock;
        // The timer ticks every 5 ms and longestGap keeps the longest pause between two ticks. A
        // kill that blocked this thread for 400 ms would hold the ticks back and leave a gap of at
        // least 400, over the limit of 250.
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        std::optional<QCoro::Task<>> kill;
        qint64 killAnswered = -1;
        // No callback runs until failureOf spins the event loop below, so the clock has been
        // started by the time the kill reads it.
        QTimer::singleShot(1000, [&] {
            // The coroutine gets its references as parameters, which live in its frame. Captures
            // would dangle after the first co_await, because the lambda object is a temporary that
            // is gone by then.
            kill.emplace([](ConnectionWrapper &wrapper, qint64 &answered, QElapsedTimer &since) -> QCoro::Task<> {
                co_await wrapper.killQuery();
                answered = since.elapsed();
            }(*db, killAnswered, clock));
        });
        clock.start();
        ticks.start(5);
        const QString failure = failureOf(db->query(c.sql));
        const qint64 ended = clock.elapsed();
        // The statement can end before killQuery has answered; killAnswered stays at -1 until it
        // has.
        ASSERT_TRUE(waitUntil([&] { return killAnswered >= 0; }, 10000));
        ticks.stop();
        // The kill goes out at about 1000 ms, which leaves 1500 ms for it to work, far below the
        // 10 seconds of the sleep.
        EXPECT_LT(ended, 2500);
        EXPECT_LT(killAnswered, 2500);
        EXPECT_LT(longestGap, 250);
        // Only PostgreSQL's text is fixed, since MariaDB can end a killed SLEEP with an ordinary
        // result.
        if (c.type == DatabaseType::pg) {
            EXPECT_EQ(failure, QStringLiteral("The statement was cancelled."));
        }
        // The cancel may end the statement but not the session, so the same connection has to
        // answer again.
        EXPECT_EQ(run(*db, QStringLiteral("SELECT 2 AS n")).rows.first().getString("n"), QStringLiteral("2"));
        runTask(db->close());
    }
}

TEST_F(SshTunnelTest, DisabledTunnelConnectsDirectly)
{
    ConnectValue value = tunnelled(_sshd->password());
    // The other tunnel settings stay filled in and no host key is stored, so a successful open
    // shows that this flag alone keeps the tunnel out.
    value.sshTunnel->enabled = false;
    auto db = runTask(ConnectionWrapper::open(value, DatabaseType::pg, &_knownHosts));
    EXPECT_EQ(db->tunnel(), nullptr);
    runTask(db->close());
}

} // namespace
