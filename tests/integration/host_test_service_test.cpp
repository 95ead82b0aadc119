#include "core/error_sink.h"
#include "core/failure_kind.h"
#include "features/hosts/host_test_service.h"
#include "ssh_test.h"

#include <QFile>
#include <QTcpServer>

class HostTestServiceTest : public SshTest {
protected:
    HostTestRequest request(int port = 0) const
    {
        const SshConnectOptions settings = options(port);
        return HostTestRequest{settings.host, settings.port, settings.username, settings.password, {}, {}};
    }

    HostTestResult test(const HostTestRequest &settings, bool trust = true)
    {
        return runTask(service.test(settings, prompter(trust)), kSshTaskLimitMs);
    }

    static QString prettyName()
    {
        QFile file(QStringLiteral("/etc/os-release"));
        file.open(QIODevice::ReadOnly);
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("PRETTY_NAME="))
                return QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"'));
        }
        return {};
    }

    HostTestService service{store, 60000};
};

TEST_F(HostTestServiceTest, DetectsTheLinuxOfARealServerAfterTrustingItsKey)
{
    const HostTestRequest settings = request();
    const HostTestResult result = test(settings);
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_EQ(result.os, QStringLiteral("linux"));
    EXPECT_EQ(result.version, prettyName());
    EXPECT_EQ(result.hostKey.algorithm, QStringLiteral("ssh-ed25519"));
    EXPECT_EQ(store.getAll().size(), 1);

    // The result says which settings it proved.
    EXPECT_TRUE(result.testedFor(settings));
    HostTestRequest otherPassword = settings;
    otherPassword.password = QStringLiteral("typed later");
    EXPECT_FALSE(result.testedFor(otherPassword));
    HostTestRequest otherHost = settings;
    otherHost.hostname = QStringLiteral("localhost");
    EXPECT_FALSE(result.testedFor(otherHost));
    EXPECT_EQ(result.testStateJson().value(QStringLiteral("last_test_status")).toString(), QStringLiteral("success"));
    EXPECT_TRUE(result.testStateJson().value(QStringLiteral("last_tested_at")).toString().endsWith(QLatin1Char('Z')));

    // Testing again connects again: the key is trusted now, the answer the same.
    const HostTestResult again = test(settings);
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_EQ(again.os, QStringLiteral("linux"));
}

TEST_F(HostTestServiceTest, OtherSystemsAreToldApartByTheirAnswers)
{
    struct Case {
        const char *system;
        QString os;
        std::optional<QString> version;
    };
    const QList<Case> cases{
        {"macos", QStringLiteral("macos"), QStringLiteral("macOS 14.5")},
        {"macos-bare", QStringLiteral("macos"), QStringLiteral("23.5.0")},
        {"windows", QStringLiteral("windows"), QStringLiteral("Microsoft Windows NT 10.0.22631.0")},
        {"windows-cmd", QStringLiteral("windows"), QStringLiteral("Microsoft Windows [Version 10.0.22631.3737]")},
        {"freebsd", QStringLiteral("unknown"), QStringLiteral("FreeBSD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system);
        server->setFakeOs(QString::fromLatin1(c.system));
        const HostTestResult result = test(request(server->fakeOsPort()));
        EXPECT_EQ(result.os, c.os);
        EXPECT_EQ(result.version, c.version);
    }
}

TEST_F(HostTestServiceTest, FailedLoginsAndRefusedKeysDetectNothing)
{
    HostTestRequest wrongPassword = request();
    wrongPassword.password = QStringLiteral("wrong");
    const SshError refusedLogin = failureOf([&] { test(wrongPassword); });
    EXPECT_EQ(refusedLogin.kind(), SshError::AuthenticationFailed);

    HostTestRequest unreadableKey = request();
    unreadableKey.password.reset();
    unreadableKey.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n-----END OPENSSH PRIVATE KEY-----\n");
    const SshError badKey = failureOf([&] { test(unreadableKey); });
    EXPECT_EQ(badKey.kind(), SshError::KeyUnreadable);

    store.add(KnownHost{QStringLiteral("127.0.0.1"), server->port(), QStringLiteral("ssh-ed25519"),
        QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"), KnownHostsService::timestampNow(), QStringLiteral("SHA256:x")});
    prompts.clear();
    const SshError declined = failureOf([&] { test(request(), false); });
    EXPECT_EQ(declined.message(), QStringLiteral("Hostkey verification failed"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].changed);
    // No command ran on the server in any of these.
    EXPECT_FALSE(server->log().contains(QLatin1String("Starting session")));
}

TEST_F(HostTestServiceTest, ADamagedKnownHostsStoreFailsTheTestWithItsMessage)
{
    preferences.values.insert(KnownHostsService::kPreferenceKey, QStringLiteral("{oops"));
    try {
        test(request());
        FAIL() << "expected the damaged store to fail the test";
    } catch (const KnownHostsCorruptError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("Reset it under Known Hosts")));
    }
    store.reset();
    EXPECT_EQ(test(request()).os, QStringLiteral("linux"));
}

TEST_F(HostTestServiceTest, AServerThatNeverAnswersFailsAfterTheLimit)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    HostTestService impatient{store, 1500};
    const SshError error = failureOf([&] { runTask(impatient.test(request(silent.serverPort()), prompter(true)), kSshTaskLimitMs); });
    EXPECT_EQ(error.kind(), SshError::Timeout);
    EXPECT_TRUE(prompts.isEmpty());
}

// A login script that prints ("Welcome to build-host-7") is not taken for the system's
// answer; with SFTP switched on, the SFTP its shell breaks fails the test.
TEST_F(HostTestServiceTest, LoginNoiseIsNotTheVersionAndSftpIsTriedForReal)
{
    const auto [user, password] = server->loudUser();
    const int port = server->startVariant({QStringLiteral("AllowUsers %1").arg(user)},
        {{QStringLiteral("Subsystem sftp internal-sftp"), QStringLiteral("Subsystem sftp /usr/lib/openssh/sftp-server")}});

    HostTestRequest settings = request(port);
    settings.username = user;
    settings.password = password;
    const HostTestResult result = test(settings);
    EXPECT_EQ(result.os, QStringLiteral("linux"));
    EXPECT_EQ(result.version.value_or(QString()), prettyName());

    settings.sftp = true;
    const SshError failure = failureOf([&] { test(settings); });
    EXPECT_EQ(failure.kind(), SshError::Sftp);
    EXPECT_TRUE(failure.message().startsWith(QLatin1String("SFTP does not work: The server's shell printed text")))
        << failure.message().toStdString();

    // Where SFTP works, the test with it passes.
    HostTestRequest plain = request();
    plain.sftp = true;
    EXPECT_EQ(test(plain).os, QStringLiteral("linux"));
}

TEST_F(HostTestServiceTest, AServerAllowingOneSessionPerConnectionIsTestedOverMoreConnections)
{
    struct Reports : ErrorSink {
        Reports() { setErrorSink(this); }
        ~Reports() override { setErrorSink(nullptr); }
        void report(const std::exception &, const QString &, const QString &operationId, const QVariantMap &) override
        {
            ids << operationId;
        }
        QStringList ids;
    } reports;
    HostTestRequest settings{QStringLiteral("127.0.0.1"), server->startTinysshd(), SshdServer::kUser, std::nullopt,
        server->readFile(QStringLiteral("client_ed25519")), QStringLiteral("open sesame"), true};
    const HostTestResult result = test(settings);
    EXPECT_EQ(result.os, QStringLiteral("linux"));
    EXPECT_EQ(result.version, prettyName());
    // Why the test needed more connections is on record; no command failed.
    EXPECT_TRUE(reports.ids.contains(QStringLiteral("ssh.sessionChannelRefused"))) << reports.ids.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(reports.ids.contains(QStringLiteral("hostTest.runBestEffortCommand")));
}

// A server that ends the connection as soon as a command starts: the test fails naming
// the closed connection, with SFTP on or off, and detects no system.
TEST_F(HostTestServiceTest, AServerThatEndsTheConnectionAfterTheLoginFailsTheTest)
{
    const int port = server->startVariant({QStringLiteral("ForceCommand kill -KILL $PPID")});
    for (const bool sftp : {false, true}) {
        HostTestRequest settings = request(port);
        settings.sftp = sftp;
        const SshError failure = failureOf([&] { test(settings); });
        EXPECT_EQ(failure.failureKind(), FailureKind::HostTestConnectionClosed) << sftp << " " << failure.message().toStdString();
        EXPECT_TRUE(failure.message().contains(QLatin1String("closed the connection"))) << failure.message().toStdString();
    }
}
