#include "core/failure_kind.h"
#include "ssh/ssh_channel.h"
#include "ssh_test.h"
#include "tcp_proxy.h"

#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>

// Logins as real servers ask for them: PAM questions, two methods in a row, limits,
// banners and servers that refuse a terminal.
class SshLoginTest : public SshTest {
protected:
    // Answers each round of questions with `answer` and keeps what was asked.
    SshClient::LoginPrompter answering(std::function<QStringList(const SshLoginPrompt &)> answer)
    {
        return [this, answer](SshLoginPrompt prompt) -> QCoro::Task<std::optional<QStringList>> {
            asked.append(prompt);
            co_return answer(prompt);
        };
    }

    void connectWith(SshClient &client, const SshConnectOptions &settings, const SshClient::LoginPrompter &askLogin)
    {
        runTask(client.connectToHost(settings, knownHostsCheck(store, settings.host, settings.port, prompter(true)), askLogin),
            kSshTaskLimitMs);
    }

    static QString whoami(SshClient &client)
    {
        return QString::fromUtf8(runTask(client.exec(QStringLiteral("whoami")), kSshTaskLimitMs).standardOutput).trimmed();
    }

    // A server that logs in through PAM's keyboard-interactive questions only.
    int pamServer(const QString &authStack, const QStringList &more = {})
    {
        QStringList first{QStringLiteral("UsePAM yes"), QStringLiteral("KbdInteractiveAuthentication yes"),
            QStringLiteral("PasswordAuthentication no"), QStringLiteral("AuthenticationMethods keyboard-interactive")};
        return server->startVariant(first + more, {}, withPamRest(authStack));
    }

    QList<SshLoginPrompt> asked;
};

// The saved password answers the password question once; the one-time code is asked for.
TEST_F(SshLoginTest, PasswordAndOneTimeCodeAreAskedForOneByOne)
{
    const int port = pamServer(QStringLiteral("auth requisite pam_unix.so\n") + oathStack());

    SshClient client;
    connectWith(client, options(port), answering([&](const SshLoginPrompt &) {
        return QStringList{currentCode()};
    }));
    EXPECT_EQ(whoami(client), SshdServer::kUser);
    ASSERT_EQ(asked.size(), 1);
    ASSERT_EQ(asked[0].questions.size(), 1);
    EXPECT_TRUE(asked[0].questions[0].text.contains(QLatin1String("One-time password"))) << asked[0].questions[0].text.toStdString();
    EXPECT_FALSE(asked[0].questions[0].echo);
    EXPECT_FALSE(asked[0].passwordChange);
    EXPECT_FALSE(server->log(port).contains(QLatin1String("Failed")));

    // Nobody to ask: the login fails naming the question, and no code is guessed.
    SshClient unattended;
    const SshError failure = failureOf([&] { connect(unattended, options(port)); });
    EXPECT_EQ(failure.kind(), SshError::AuthenticationFailed);
    EXPECT_TRUE(failure.message().contains(QLatin1String("One-time password"))) << failure.message().toStdString();
}

// A key and then a code: with nobody to ask, the failure says what the server asks for
// (it said the key was refused, which the server had accepted).
TEST_F(SshLoginTest, AKeyThenCodeHostWithNobodyToAskNamesTheQuestion)
{
    const int port = server->startVariant({QStringLiteral("UsePAM yes"), QStringLiteral("KbdInteractiveAuthentication yes"),
        QStringLiteral("AuthenticationMethods publickey,keyboard-interactive")}, {}, withPamRest(oathStack()));
    SshConnectOptions settings = options(port);
    settings.password.clear();
    settings.privateKey = server->readFile(QStringLiteral("client_rsa_pem"));

    SshClient unattended;
    const SshError failure = failureOf([&] { connect(unattended, settings); });
    EXPECT_EQ(failure.kind(), SshError::AuthenticationFailed);
    EXPECT_EQ(failure.failureKind(), FailureKind::SshAuthenticationNeedsPerson) << failure.message().toStdString();
    EXPECT_TRUE(failure.message().contains(QLatin1String("One-time password"))) << failure.message().toStdString();

    SshClient attended;
    connectWith(attended, settings, answering([](const SshLoginPrompt &) { return QStringList{currentCode()}; }));
    EXPECT_EQ(whoami(attended), SshdServer::kUser);
}

// The person reading a code off a phone takes longer than the login limit: only the
// server's time counts, so the login still passes.
TEST_F(SshLoginTest, TheTimeSpentAtTheCodePromptIsNotCountedAgainstTheLimit)
{
    const int port = pamServer(oathStack());

    SshConnectOptions settings = options(port);
    settings.timeoutMs = 2000;
    const SshClient::LoginPrompter slowPerson = [&](SshLoginPrompt prompt) -> QCoro::Task<std::optional<QStringList>> {
        asked.append(prompt);
        co_await QCoro::sleepFor(std::chrono::milliseconds(3000));
        co_return QStringList{currentCode()};
    };
    SshClient client;
    connectWith(client, settings, slowPerson);
    EXPECT_EQ(whoami(client), SshdServer::kUser);
    EXPECT_EQ(asked.size(), 1);
}

// A mistyped code is asked for again, as OpenSSH does, and a third wrong one ends the
// login (it failed at the first, naming a refused password or key).
TEST_F(SshLoginTest, AMistypedCodeIsAskedForAgainUpToThreeTimes)
{
    const int port = pamServer(oathStack());

    SshClient client;
    connectWith(client, options(port), answering([&](const SshLoginPrompt &) {
        return QStringList{asked.size() == 1 ? QStringLiteral("000000") : currentCode()};
    }));
    EXPECT_EQ(whoami(client), SshdServer::kUser);
    EXPECT_EQ(asked.size(), 2);

    asked.clear();
    SshClient wrong;
    const SshError failure = failureOf([&] {
        connectWith(wrong, options(port), answering([](const SshLoginPrompt &) { return QStringList{QStringLiteral("000000")}; }));
    });
    EXPECT_EQ(failure.kind(), SshError::AuthenticationFailed) << failure.message().toStdString();
    EXPECT_EQ(asked.size(), 3);
}

// An expired password: the server's change questions go to the user, never the old password.
TEST_F(SshLoginTest, AnExpiredPasswordIsChangedByTheUser)
{
    const auto [user, password] = server->expiredUser();
    const int port = pamServer(QStringLiteral("auth required pam_unix.so\n"),
        {QStringLiteral("AllowUsers %1 %2").arg(SshdServer::kUser, user)});
    const QString fresh = QStringLiteral("Fresh-%1-Pass!").arg(QDateTime::currentMSecsSinceEpoch());

    SshConnectOptions settings = options(port);
    settings.username = user;
    settings.password = password;
    SshClient client;
    connectWith(client, settings, answering([&](const SshLoginPrompt &prompt) {
        QStringList answers;
        for (const SshLoginQuestion &question : prompt.questions)
            answers.append(question.text.contains(QLatin1String("urrent")) ? password : fresh);
        return answers;
    }));
    EXPECT_EQ(whoami(client), user);
    ASSERT_FALSE(asked.isEmpty());
    bool changeShown = false;
    for (const SshLoginPrompt &prompt : std::as_const(asked))
        changeShown = changeShown || prompt.passwordChange;
    EXPECT_TRUE(changeShown);

    settings.password = fresh;
    SshClient again;
    connectWith(again, settings, answering([](const SshLoginPrompt &) { return QStringList(); }));
    EXPECT_EQ(whoami(again), user);
}

// "AuthenticationMethods publickey,password": the key's partial success leads to the password.
TEST_F(SshLoginTest, KeyThenPasswordLogsInWhereTheServerWantsBoth)
{
    const int port = server->startVariant({QStringLiteral("AuthenticationMethods publickey,password")});
    SshConnectOptions settings = options(port);
    settings.privateKey = server->readFile(QStringLiteral("client_rsa_pem"));
    SshClient client;
    connect(client, settings);
    EXPECT_EQ(whoami(client), SshdServer::kUser);
    EXPECT_TRUE(server->log(port).contains(QLatin1String("Partial publickey")));

    settings.password.clear();
    SshClient keyOnly;
    const SshError failure = failureOf([&] { connect(keyOnly, settings); });
    EXPECT_EQ(failure.kind(), SshError::AuthenticationFailed);
}

// Only methods the server lists, no empty secret, each secret once.
TEST_F(SshLoginTest, SecretsGoOnlyWhereTheServerAsksAndOnce)
{
    // A wrong password where both password and keyboard-interactive are offered: one failure.
    const int both = server->startVariant({QStringLiteral("UsePAM yes"), QStringLiteral("KbdInteractiveAuthentication yes")},
        {}, QStringLiteral("auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_permit.so\n"));
    SshConnectOptions wrong = options(both);
    wrong.password = QStringLiteral("not the password");
    SshClient guessing;
    EXPECT_EQ(failureOf([&] { connect(guessing, wrong); }).kind(), SshError::AuthenticationFailed);
    EXPECT_TRUE(waitUntil([&] { return server->log(both).contains(QLatin1String("Failed password")); }, 30000));
    EXPECT_EQ(server->log(both).count(QLatin1String("Failed ")), 1) << server->log(both).toStdString();

    // A key the server refuses and no password: no empty password follows.
    SshConnectOptions stranger = options();
    stranger.password.clear();
    stranger.privateKey = server->readFile(QStringLiteral("host_ed25519"));
    SshClient refused;
    EXPECT_EQ(failureOf([&] { connect(refused, stranger); }).kind(), SshError::AuthenticationFailed);
    EXPECT_FALSE(server->log().contains(QLatin1String("Failed password")));

    // A server that takes keys only never sees the password.
    const int keysOnly = server->startVariant({QStringLiteral("PasswordAuthentication no")});
    SshClient passwordOnly;
    const SshError failure = failureOf([&] { connect(passwordOnly, options(keysOnly)); });
    EXPECT_EQ(failure.kind(), SshError::AuthenticationFailed);
    EXPECT_TRUE(failure.message().contains(QLatin1String("accepts only publickey"))) << failure.message().toStdString();
}

// A server that stops answering after the key exchange: one limit for the whole login,
// reported as a time-out.
TEST_F(SshLoginTest, AStalledLoginTimesOutOnceForTheWholeLogin)
{
    TcpProxy proxy(server->port(), 0);
    SshConnectOptions settings = options(proxy.port());
    settings.timeoutMs = 3000;
    settings.privateKey = server->readFile(QStringLiteral("client_rsa_pem"));
    SshClient client;
    const SshClient::HostKeyCheck stallThenTrust = [&](SshHostKey) -> QCoro::Task<bool> {
        proxy.stall();
        co_return true;
    };
    QElapsedTimer clock;
    clock.start();
    const SshError failure = failureOf([&] { runTask(client.connectToHost(settings, stallThenTrust), kSshTaskLimitMs); });
    EXPECT_EQ(failure.kind(), SshError::Timeout) << failure.message().toStdString();
    EXPECT_TRUE(failure.message().contains(QLatin1String("login"))) << failure.message().toStdString();
    EXPECT_LT(clock.elapsed(), 3000 + 4000);
}

// A server that takes the TCP connection and then says nothing: not an unreachable host
// but a handshake that did not finish, named so.
TEST_F(SshLoginTest, AServerSilentInTheKeyExchangeIsAHandshakeTimeout)
{
    TcpProxy proxy(server->port(), 0);
    proxy.stall();
    SshConnectOptions settings = options(proxy.port());
    settings.timeoutMs = 2000;
    SshClient client;
    const SshError failure = failureOf([&] { connect(client, settings); });
    EXPECT_EQ(failure.kind(), SshError::Timeout) << failure.message().toStdString();
    EXPECT_EQ(failure.failureKind(), FailureKind::SshHandshakeTimedOut) << failure.message().toStdString();
    EXPECT_TRUE(failure.message().contains(QLatin1String("handshake did not finish within 2 s"))) << failure.message().toStdString();
}

// The server's grace time ran out while the user read the key question: one more try,
// no second question.
TEST_F(SshLoginTest, AKeyTrustedAfterTheServersGraceTimeConnectsAgain)
{
    const int port = server->startVariant({QStringLiteral("LoginGraceTime 2")});
    const SshConnectOptions settings = options(port);
    const HostKeyPrompter slowYes = [this](HostKeyPrompt prompt) -> QCoro::Task<bool> {
        prompts.append(prompt);
        co_await QCoro::sleepFor(std::chrono::milliseconds(3500));
        co_return true;
    };
    SshClient client;
    runTask(client.connectToHost(settings, knownHostsCheck(store, settings.host, settings.port, slowYes)), kSshTaskLimitMs);
    EXPECT_EQ(whoami(client), SshdServer::kUser);
    EXPECT_EQ(prompts.size(), 1);
}

// The pre-login banner is kept for the caller; a server without PTYs still gives a shell.
TEST_F(SshLoginTest, BannerIsKeptAndAShellOpensWithoutATerminal)
{
    const QString notice = QStringLiteral("Authorized use only.\nActivity is logged.\n");
    QFile file(server->path(QStringLiteral("banner")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(notice.toUtf8());
    file.close();
    const int port = server->startVariant({QStringLiteral("Banner %1").arg(file.fileName()), QStringLiteral("PermitTTY no")});

    SshClient client;
    connect(client, options(port));
    EXPECT_EQ(client.banner(), notice);

    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(shell->hasPty());
    QByteArray output;
    QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { output += bytes; });
    shell->write("echo shell-$((6*7))\n");
    EXPECT_TRUE(waitUntil([&] { return output.contains("shell-42"); }, 30000)) << output.constData();

    SshClient plain;
    connect(plain, options());
    EXPECT_TRUE(plain.banner().isEmpty());
}

// A host trusted by its RSA key stays trusted when the server offers another algorithm
// for that key, or gains a key of another type.
TEST_F(SshLoginTest, AKnownRsaKeyIsOfferedFirstAndKnownUnderEverySignature)
{
    const QString md5 = server->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("md5"));
    const QString sha256 = server->fingerprint(QStringLiteral("host_rsa.pub"), QStringLiteral("sha256"));
    const struct {
        const char *what;
        int port;
        QString stored;
    } cases[] = {
        {"trusted as rsa-sha2-256, the server now signs with rsa-sha2-512", server->fakeOsPort(), QStringLiteral("rsa-sha2-256")},
        {"trusted as ssh-rsa, the server also has an ed25519 key", server->port(), QStringLiteral("ssh-rsa")},
    };
    for (const auto &known : cases) {
        SCOPED_TRACE(known.what);
        prompts.clear();
        store.reset();
        store.add(KnownHost{QStringLiteral("127.0.0.1"), known.port, known.stored, md5, KnownHostsService::timestampNow(), sha256});
        SshConnectOptions settings = options(known.port);
        preferTrustedHostKey(store, settings);
        SshClient client;
        connect(client, settings);
        EXPECT_TRUE(prompts.isEmpty());
        EXPECT_EQ(client.hostKey().keyType, QStringLiteral("ssh-rsa"));
        EXPECT_EQ(store.find(QStringLiteral("127.0.0.1"), known.port)->algorithm, known.stored);
    }
}
