/*
 * These tests drive a running cloud through its HTTP API and check how it answers repeated
 * guessing: mail requests, wrong passwords, wrong mailed codes and wrong two-factor codes. A limit
 * test uses up an allowance with requests whose outcome it checks, then sends one more and expects
 * 429. The counts are kept by the cloud, not by the client or by a single code, so the number and
 * order of requests inside a test matter. The last test measures the server's processor time
 * instead, because the cost of a sign-in could otherwise tell whether an address has an account.
 */
#include "cloud_test.h"
#include "totp.h"

#include <QDateTime>
#include <QFile>

namespace {

using CloudGuessingTest = CloudTest;

// Only the start of the message is fixed here, since the waiting time that follows it depends on
// the limit that was hit.
const QString kTooMany = QStringLiteral("Too many attempts. Try again in ");

QJsonObject login(const QString &email, const QString &password)
{
    return QJsonObject{{"email", email}, {"password", password}, {"deviceId", "device-1"}};
}

TEST_F(CloudGuessingTest, CodesMailedToAnAddressAreLimitedWhetherOrNotItHasAnAccount)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    const QJsonObject registration{{"name", "Nia"}, {"email", "nia@example.com"}, {"password", "secret1"}};
    // Five requests of each kind must pass, because runTask throws on a refusal. The sixth of each
    // is then the first to get 429.
    for (int i = 0; i < 5; ++i) {
        runTask(api.post("/auth/forgot-password", QJsonObject{{"email", "nobody@example.com"}}));
        runTask(api.post("/auth/register/request-code", registration));
    }
    QString message;
    EXPECT_EQ(refusal(api.post("/auth/forgot-password", QJsonObject{{"email", "nobody@example.com"}}), &message), 429);
    EXPECT_TRUE(message.startsWith(kTooMany)) << message.toStdString();
    EXPECT_EQ(refusal(api.post("/auth/register/request-code", registration), &message), 429);
    EXPECT_TRUE(message.startsWith(kTooMany)) << message.toStdString();
    // A refusal of 0 means the request went through: the limit belongs to the address, not to the
    // client that sends from it.
    EXPECT_EQ(refusal(api.post("/auth/forgot-password", QJsonObject{{"email", "other@example.com"}})), 0);
}

TEST_F(CloudGuessingTest, WrongPasswordsLockTheAddressEvenForTheRightOne)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "lou@example.com");
    // Dropping the token makes the sign-ins below come from a signed-out client.
    api.setToken(std::nullopt);

    // A success clears the count.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(refusal(api.post("/auth/login", login("lou@example.com", "wrong one"))), 401);
    // The limit is ten wrong attempts. Without the reset, the nine before this sign-in would leave
    // room for one more, and the second pass of the next loop would already get 429 instead of
    // 401.
    runTask(api.post("/auth/login", login("lou@example.com", kPassword)));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(refusal(api.post("/auth/login", login("lou@example.com", "wrong one"))), 401);
    QString message;
    // Even the right password is refused now, so someone guessing cannot learn during the lock
    // that a guess was correct.
    EXPECT_EQ(refusal(api.post("/auth/login", login("lou@example.com", kPassword)), &message), 429);
    EXPECT_EQ(message, "Too many attempts. Try again in 1 minute.");

    // Unknown addresses are counted alike, so the limit tells nothing about accounts.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(refusal(api.post("/auth/login", login("nobody@example.com", "wrong one"))), 401);
    EXPECT_EQ(refusal(api.post("/auth/login", login("nobody@example.com", "wrong one"))), 429);

    signUp(api, "max@example.com");
    api.setToken(std::nullopt);
    EXPECT_EQ(refusal(api.post("/auth/login", login("max@example.com", kPassword))), 0) << "other addresses sign in";
}

TEST_F(CloudGuessingTest, WrongMailedCodesLockTheAddressAcrossNewCodes)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "rae@example.com");
    ApiService anonymous(cloud.apiUrl(), nullptr, kWaitMs);
    // The newest code, once the cloud has mailed the n-th.
    const auto mailed = [&](int count) {
        runTask(anonymous.post("/auth/forgot-password", QJsonObject{{"email", "rae@example.com"}}));
        // Waiting for the exact number of mails keeps the next line from picking up the code of an
        // earlier round.
        EXPECT_TRUE(waitUntil([&] { return cloud.output().count("email to rae@example.com: password reset code") == count; }));
        return cloud.waitForMailedCode("rae@example.com", "password reset code");
    };
    for (int round = 1; round <= 2; ++round) {
        const QString code = mailed(round);
        // The wrong code must never equal the real one by chance, so a real code of 000000
        // switches the guess to 111111.
        const QString wrong = code == "000000" ? "111111" : "000000";
        // Two rounds of five make ten wrong codes, each answered with 400. A count kept per code
        // would start again with the third mail; the one kept per address does not.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(refusal(anonymous.post("/auth/reset-password/verify-code",
                                             QJsonObject{{"email", "rae@example.com"}, {"code", wrong}})),
                      400);
    }
    // A new code arrives, but the address waits before it may be tried.
    const QString fresh = mailed(3);
    QString message;
    EXPECT_EQ(refusal(anonymous.post("/auth/reset-password/verify-code",
                                     QJsonObject{{"email", "rae@example.com"}, {"code", fresh}}),
                      &message),
              429);
    EXPECT_TRUE(message.startsWith(kTooMany)) << message.toStdString();
}

TEST_F(CloudGuessingTest, WrongTwoFactorCodesLockTheAccountAcrossChallenges)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "tor@example.com");
    api.setToken(std::nullopt);
    const QByteArray secret = totp::fromBase32(cloud.admin("/two-factor", {{"email", "tor@example.com"}}).value("secret").toString());
    const QString code = totp::code(secret, QDateTime::currentSecsSinceEpoch() / totp::kStepSeconds);
    // Adding half the range and wrapping always gives a different six-digit code: 123456 becomes
    // 623456, and 500000 becomes 0, which is padded to 000000.
    const QString wrong = QString::number((code.toInt() + 500000) % 1000000).rightJustified(6, '0');
    // Each call signs in with the right password and gets a new challenge. These successes must
    // not clear the count of wrong two-factor codes.
    const auto challenge = [&] {
        return runTask(api.post("/auth/login", login("tor@example.com", kPassword))).value("loginChallenge").toString();
    };
    for (int round = 0; round < 2; ++round) {
        const QString current = challenge();
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", current}, {"code", wrong}})), 400);
    }
    QString message;
    EXPECT_EQ(refusal(api.post("/auth/2fa", QJsonObject{{"loginChallenge", challenge()}, {"code", code}}), &message), 429);
    EXPECT_TRUE(message.startsWith(kTooMany)) << message.toStdString();
}

TEST_F(CloudGuessingTest, SignInTakesAsLongForAnAddressWithoutAccount)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "tim@example.com");
    api.setToken(std::nullopt);
    // The server's processor time, not the wall clock: what it spends per attempt does not
    // change with the load of the machine.
    const auto cpuTime = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(cloud.processId()));
        EXPECT_TRUE(stat.open(QIODevice::ReadOnly));
        // The command name stands in parentheses and may hold spaces, so splitting starts after
        // the last one. The rest begins with a space, which makes item 0 empty and item 1 the
        // third field of the line; items 12 and 13 are therefore fields 14 and 15.
        const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
        return fields.value(12).toLongLong() + fields.value(13).toLongLong(); // utime and stime
    };
    const auto spent = [&](const QString &email) {
        const qint64 before = cpuTime();
        // Five attempts stay under the limit of ten, so each one is really checked and answered
        // with 401 rather than turned away early.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(refusal(api.post("/auth/login", login(email, "wrong one"))), 401);
        return cpuTime() - before;
    };
    // The comparison leaves room for noise: if the known address costs 60 ticks, the unknown one
    // must cost at least 21.
    const qint64 known = spent("tim@example.com");
    const qint64 unknown = spent("nobody@example.com");
    // A hash each, against a lookup alone.
    EXPECT_GT(unknown * 3, known) << "clock ticks: known " << known << ", unknown " << unknown;
}

} // namespace
