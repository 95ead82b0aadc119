/*
 * Drives the cloud server's account routes over HTTP and checks the replies, the bytes that reach
 * the disk and the modes of the files that hold them. An ApiService sends the calls and keeps the
 * session token, so a test changes who it is by setting or clearing that token. runTask runs a
 * call that should succeed to its end, while refusal runs one that should fail and gives back its
 * HTTP status and message. The last test swaps the running server for one with its own data
 * folder, so its stops and starts must keep their order.
 */
#include "cloud_test.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using CloudAccountTest = CloudTest;

// Follows one account through a whole session. The steps build on each other: the sign-in supplies
// the token that the profile, settings and log calls need, and the logout comes last because it
// ends that session.
TEST_F(CloudAccountTest, SignsUpSignsInSyncsSettingsLogsAndSignsOut)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    // signUp leaves api signed in, which is why the token is cleared before the fresh sign-in
    // below.
    const QJsonObject registered = signUp(api, QStringLiteral("ada@example.com"));
    EXPECT_FALSE(registered.value("token").toString().isEmpty());
    EXPECT_EQ(registered.value("user").toObject().value("email").toString(), "ada@example.com");

    // A fresh sign-in with the address in other letter case.
    api.setToken(std::nullopt);
    const QJsonObject login = runTask(api.post(
        QStringLiteral("/auth/login"),
        QJsonObject{{"email", "Ada@Example.com"}, {"password", kPassword}, {"deviceId", "device-1"}, {"platform", "linux"}}));
    // With two-factor sign-in the answer would carry a challenge and the calls below would lack a
    // token, so the test stops here in that case.
    ASSERT_FALSE(login.contains("requiresTwoFactor"));
    api.setToken(login.value("token").toString());

    const QJsonObject me = runTask(api.get(QStringLiteral("/auth/me")));
    EXPECT_EQ(me.value("name").toString(), "Ada");
    // The default of true makes a missing or non-boolean field fail as well; an explicit false is
    // needed to pass.
    EXPECT_EQ(me.value("vault_setup").toBool(true), false);
    EXPECT_FALSE(me.contains("public_key"));

    const QJsonObject written = runTask(api.put(QStringLiteral("/settings"),
                                                QJsonObject{{"sidebarDensity", "compact"}, {"pageSize", 50}}));
    EXPECT_EQ(written.value("sidebarDensity").toString(), "compact");
    // A PUT merges into the stored settings and a null removes its key. The first write leaves
    // sidebarDensity and pageSize 50; this one takes pageSize out, so the GET must show
    // sidebarDensity alone.
    runTask(api.put(QStringLiteral("/settings"), QJsonObject{{"pageSize", QJsonValue::Null}}));
    const QJsonObject settings = runTask(api.get(QStringLiteral("/settings")));
    EXPECT_EQ(settings, (QJsonObject{{"sidebarDensity", "compact"}}));

    const QJsonObject logged = runTask(api.post(QStringLiteral("/logs/event"),
                                                QJsonObject{{"level", "info"}, {"action", "[SSH] connect"}, {"details", "web-1"}}));
    // toInteger() gives 0 when the id is missing, so a reply without one fails too.
    EXPECT_GT(logged.value("id").toInteger(), 0);

    runTask(api.post(QStringLiteral("/auth/logout"), QJsonObject{{"deviceId", "device-1"}}));
    // The test does not clear the token itself: the 401 must come from the logout having ended the
    // session at the server.
    EXPECT_EQ(refusal(api.get(QStringLiteral("/auth/me"))), 401);
    EXPECT_EQ(refusal(api.get(QStringLiteral("/settings"))), 401);
}

TEST_F(CloudAccountTest, RefusesBadInputWithJsonMessages)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    // Bob has to exist for the wrong-password and taken-address cases. His token then goes,
    // because the cases that expect "Authentication required." must be sent without one.
    signUp(api, QStringLiteral("bob@example.com"));
    api.setToken(std::nullopt);

    // One refused call with the status and exact text it must get. The call is a plain function
    // pointer, so its lambda captures nothing and takes the ApiService as an argument. A request
    // is made when the loop below invokes it, not while the table is built.
    struct Case {
        const char *name;
        QCoro::Task<QJsonObject> (*call)(ApiService &);
        qint64 status;
        const char *message;
    };
    // The first two cases expect the same status and text, so a reply does not tell whether an
    // address has an account.
    const Case cases[] = {
        {"wrong password",
         [](ApiService &a) { return a.post("/auth/login", QJsonObject{{"email", "bob@example.com"}, {"password", "nope"}, {"deviceId", "device-1"}}); },
         401, "Invalid email or password."},
        {"unknown account",
         [](ApiService &a) { return a.post("/auth/login", QJsonObject{{"email", "who@example.com"}, {"password", "x"}, {"deviceId", "device-1"}}); },
         401, "Invalid email or password."},
        {"taken address",
         [](ApiService &a) {
             // Bob signed up in lower case; the 409 shows that letter case does not make a second
             // account.
             return a.post("/auth/register/request-code",
                           QJsonObject{{"name", "B"}, {"email", "BOB@example.com"}, {"password", "secret1"}});
         },
         409, "An account with this email already exists."},
        {"malformed address",
         [](ApiService &a) {
             return a.post("/auth/register/request-code",
                           QJsonObject{{"name", "B"}, {"email", "bob@example"}, {"password", "secret1"}});
         },
         400, "Please enter a valid email address."},
        {"address with a bidirectional override",
         [](ApiService &a) {
             return a.post("/auth/register/request-code",
                           QJsonObject{{"name", "B"}, {"email", "moc.elpmaxe@\u202Ebob"}, {"password", "secret1"}});
         },
         400, "Please enter a valid email address."},
        {"address with a control character",
         [](ApiService &a) {
             // This and the next case go to other routes than registration, which shows that they
             // apply the same address check.
             return a.post("/auth/forgot-password", QJsonObject{{"email", "bob\u0007@example.com"}});
         },
         400, "Please enter a valid email address."},
        {"address with a zero-width mark",
         [](ApiService &a) {
             return a.post("/auth/sso/start", QJsonObject{{"email", "bob\u200B@example.com"},
                                                          {"redirectUri", "http://127.0.0.1:4000/callback"}});
         },
         400, "Please enter a valid email address."},
        {"short password",
         [](ApiService &a) {
             // Five characters, one short of the minimum of six.
             return a.post("/auth/register/request-code",
                           QJsonObject{{"name", "C"}, {"email", "c@example.com"}, {"password", "12345"}});
         },
         400, "Password must be at least 6 characters."},
        {"code never sent",
         [](ApiService &a) {
             // No code was requested for this address, so even a well-formed one has nothing to
             // match.
             return a.post("/auth/register", QJsonObject{{"name", "D"},
                                                          {"email", "d@example.com"},
                                                          {"password", "secret1"},
                                                          {"verificationCode", "123456"},
                                                          {"deviceId", "device-1"}});
         },
         400, "Invalid or expired verification code."},
        // A session without a device could never be revoked.
        {"sign-in without a device",
         [](ApiService &a) {
             // The password is the right one, so the missing device alone explains the refusal.
             return a.post("/auth/login", QJsonObject{{"email", "bob@example.com"}, {"password", kPassword}});
         },
         400, "Field \"deviceId\" is required."},
        {"registration with a blank device",
         [](ApiService &a) {
             // Two spaces count as no device. The code is as wrong as in the "code never sent"
             // case, yet the device message is expected: the device is checked before the code.
             return a.post("/auth/register", QJsonObject{{"name", "D"},
                                                          {"email", "d@example.com"},
                                                          {"password", "secret1"},
                                                          {"verificationCode", "123456"},
                                                          {"deviceId", "  "}});
         },
         400, "Field \"deviceId\" is required."},
        {"Google sign-in without a device",
         [](ApiService &a) { return a.post("/auth/google", QJsonObject{{"code", "c"}, {"redirectUri", "r"}}); }, 400,
         "Field \"deviceId\" is required."},
        {"settings without token", [](ApiService &a) { return a.get("/settings"); }, 401, "Authentication required."},
        {"log without token",
         [](ApiService &a) { return a.post("/logs/event", QJsonObject{{"level", "info"}, {"action", "x"}}); }, 401,
         "Authentication required."},
        {"unknown route", [](ApiService &a) { return a.get("/no-such-thing"); }, 404, "Not found."},
    };
    for (const Case &c : cases) {
        QString message;
        // refusal gives 0 for a call that succeeds, so an accepted request fails here as a status
        // mismatch.
        EXPECT_EQ(refusal(c.call(api), &message), c.status) << c.name;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.name;
    }

    // Settings and logs answer 401 without a session, so Bob signs in first to reach the checks of
    // their content.
    const QJsonObject login = runTask(
        api.post("/auth/login", QJsonObject{{"email", "bob@example.com"}, {"password", kPassword}, {"deviceId", "device-1"}}));
    api.setToken(login.value("token").toString());
    QString message;
    // Setting values are flat: an object as a value is refused, and the message names its key.
    EXPECT_EQ(refusal(api.put("/settings", QJsonObject{{"nested", QJsonObject{{"a", 1}}}}), &message), 400);
    EXPECT_EQ(message, "Setting \"nested\" must be a text, number or boolean.");
    // The action is missing; a level alone does not make a log event.
    EXPECT_EQ(refusal(api.post("/logs/event", QJsonObject{{"level", "info"}})), 400);
}

TEST_F(CloudAccountTest, PublicRoutesAnswerWithoutSignIn)
{
    // No account is made here, so both requests go out without a token.
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    const QJsonObject version = runTask(api.get(QStringLiteral("/public/version")));
    EXPECT_FALSE(version.value("current").toString().isEmpty());
    EXPECT_EQ(version.value("minimum").toString(), "0.0.0");

    const QJsonObject providers = runTask(api.get(QStringLiteral("/auth/providers")));
    const QJsonObject app = providers.value("app").toObject();
    EXPECT_EQ(app.value("wsUrl").toString(), QString(cloud.origin()).replace("http://", "ws://") + "/");
    EXPECT_EQ(app.value("wsPingIntervalSeconds").toInt(), 25);
    for (const char *key : {"downloadUrl", "settingsUrl", "invitationsUrl", "expertsUrl", "messagesUrl"})
        EXPECT_TRUE(app.value(key).toString().startsWith(cloud.origin())) << key;
    // The notice is left out until one is set, rather than sent empty.
    EXPECT_FALSE(app.contains("maintenanceNotice"));
    EXPECT_FALSE(providers.value("google").toObject().value("desktopClientId").toString().isEmpty());
}

// Makes the server issue each kind of secret, then searches its stored bytes for them. The order
// matters: two-factor sign-in is switched on after the sign-up and before the login, because that
// is what makes the login answer with a challenge.
TEST_F(CloudAccountTest, StoresNoSecretInClear)
{
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    const QString token = signUp(api, QStringLiteral("eve@example.com")).value("token").toString();
    const QString registrationCode = cloud.waitForMailedCode("eve@example.com", "registration code");
    const QString ticket = runTask(api.websocketToken());
    const QJsonObject twoFactor = cloud.admin("/two-factor", {{"email", "eve@example.com"}});
    const QString challenge = runTask(api.post("/auth/login", QJsonObject{{"email", "eve@example.com"}, {"password", kPassword}, {"deviceId", "device-1"}}))
                                  .value("loginChallenge")
                                  .toString();
    runTask(api.post("/auth/forgot-password", QJsonObject{{"email", "eve@example.com"}}));
    const QString resetCode = cloud.waitForMailedCode("eve@example.com", "password reset code");

    // A secret that failed to arrive would be an empty string, which contains() finds in any
    // bytes, so the scan would fail rather than pass unnoticed.
    QStringList secrets{kPassword, token, ticket, registrationCode, challenge, resetCode,
                        twoFactor.value("secret").toString()};
    // Recovery codes are searched for with and without their hyphens, since either form might have
    // been stored.
    for (const QJsonValue &code : twoFactor.value("recoveryCodes").toArray())
        secrets << code.toString() << code.toString().remove('-');
    // The address is kept in clear, so finding it proves that the scan reads the right data.
    // Without this check, searching the wrong bytes would pass.
    const QByteArray stored = storedBytes();
    ASSERT_TRUE(stored.contains("eve@example.com")) << "the scan must see the database";
    for (const QString &secret : std::as_const(secrets))
        EXPECT_FALSE(stored.contains(secret.toUtf8())) << secret.toStdString();
}

// Gives the permission bits of a path, or -1 if stat fails, which equals no expected mode and so
// makes a missing file fail. The mask drops the file type: a regular file's 0100600 becomes 0600.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST_F(CloudAccountTest, DataFolderAndItsFilesAreTheOwnersAlone)
{
    // The fixture's server is replaced by one whose folder does not exist yet, nor does its parent
    // "new", so the server has to create both.
    cloud.stop();
    QTemporaryDir base;
    const QString data = base.filePath("new/data");
    // The server process inherits this umask. Under 022 a file created with 0666 ends up as 0644
    // and a folder created with 0777 as 0755, so the expected modes cannot come from a strict
    // umask of whoever runs the test. The umask belongs to the whole process, hence the guard that
    // restores it.
    const mode_t previous = ::umask(022);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });
    const QStringList files{"cloud.sqlite", "cloud.sqlite-wal", "cloud.sqlite-shm", "server.key"};
    // Must run while the server has the database open, because the -wal and -shm files may vanish
    // when it closes. The fixed list proves that the known files exist; the folder listing catches
    // others, hidden ones included.
    const auto expectPrivate = [&](const char *when) {
        EXPECT_EQ(modeOf(data), 0700) << when;
        for (const QString &file : files)
            EXPECT_EQ(modeOf(QDir(data).filePath(file)), 0600) << when << " " << file.toStdString();
        for (const QString &file : QDir(data).entryList(QDir::Files | QDir::Hidden))
            EXPECT_EQ(modeOf(QDir(data).filePath(file)), 0600) << when << " " << file.toStdString();
    };

    cloud.start({"--data", data});
    ApiService api(cloud.apiUrl(), nullptr, kWaitMs);
    signUp(api, "fay@example.com");
    expectPrivate("created");

    // A folder an older run left open is closed at start.
    cloud.stop();
    ::chmod(QFile::encodeName(data).constData(), 0755);
    // Loosens whichever files remain after the stop, so the restart has something to tighten.
    for (const QString &file : QDir(data).entryList(QDir::Files))
        ::chmod(QFile::encodeName(QDir(data).filePath(file)).constData(), 0644);
    cloud.start({"--data", data});
    // The temporary ApiService lives to the end of this statement, and runTask finishes the
    // request within it.
    runTask(ApiService(cloud.apiUrl()).get("/public/version"));
    expectPrivate("restarted");
}

} // namespace
