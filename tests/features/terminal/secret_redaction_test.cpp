#include "core/secret_redaction.h"
#include "features/terminal/shell_mode_tracker.h"

#include <QMutex>
#include <gtest/gtest.h>

namespace {

struct RedactionCase {
    const char *input;
    const char *secret;
};

// Every secret form that may stand in a transcript or a prompt; none survives the pass.
TEST(SecretRedaction, RemovesEverySecretForm)
{
    const RedactionCase cases[] = {
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAA\nAAAAbm9uZQ==\n-----END OPENSSH PRIVATE KEY-----",
         "b3BlbnNzaC1rZXktdjEAAAA"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7bq\n(cut)", "MIIEowIBAAKCAQEA7bq"},
        {"curl -H 'Authorization: Bearer sk-live-123456789'", "sk-live-123456789"},
        {"Authorization: Basic dXNlcjpwYXNz", "dXNlcjpwYXNz"},
        {"token is bearer abcdef0123456789", "abcdef0123456789"},
        {"mysql -uroot -pS3cretPass db", "S3cretPass"},
        {"pg_dump --password=Hunter22 db", "Hunter22"},
        {"tool --password Hunter33", "Hunter33"},
        {"git clone https://alice:gh0stPass@example.com/repo.git", "gh0stPass"},
        {"export API_TOKEN=tok_998877", "tok_998877"},
        {"DB_PASSWORD='quoted secret'", "quoted secret"},
        {"{\"api_key\": \"AIzaSyXYZ\"}", "AIzaSyXYZ"},
        {"client_secret: s3cr3tvalue", "s3cr3tvalue"},
        {"passwd=letmein", "letmein"},
        // Recognised by shape, whatever the name says.
        {"GITHUB_PAT=ghp_pYPtriqY6GSuj7oc53zCgA4uPdWTpeGrMXDm", "pYPtriqY6GSuj7oc53zCgA4uPdWTpeGrMXDm"},
        {"fine-grained github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "11ABCDEFG0123456789_abc"},
        {"git remote add origin https://oauth2:glpat-Xb7kQ2mN9pL4rT6vW8yZ@gitlab.example.com/a.git",
         "glpat-Xb7kQ2mN9pL4rT6vW8yZ"},
        {"SLACK=xoxb-1234567890-0987654321-AbCdEfGhIjKlMnOp", "xoxb-1234567890"},
        {"curl https://hooks.slack.com/services/T0001/B0002/XyZ123abc", "T0001/B0002/XyZ123abc"},
        {"STRIPE_SK=sk_live_51HqLyjWDarjtT1zdp7dc", "sk_live_51HqLyjWDarjtT1zdp7dc"},
        {"aws_access_key_id = AKIAIOSFODNN7QZXW3LT", "AKIAIOSFODNN7QZXW3LT"},
        {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCY3KQ8Z2EXAMPLE", "wJalrXUtnFEMI/K7MDENG"},
        {"key AIzaSyA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tUvW in a page", "AIzaSyA1bC2dE3fG4hI5jK6lM7nO8pQ9rS0tUvW"},
        {"OPENAI=sk-proj-Ab12Cd34Ef56Gh78Ij90Kl12", "Ab12Cd34Ef56Gh78Ij90Kl12"},
        {"Cookie: session=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbGljZSJ9.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk",
         "eyJzdWIiOiJhbGljZSJ9"},
        {"SESSION_SIGNING=Zq8Xv2Lm4Np7Rt1Wy5Bc3Hd", "Zq8Xv2Lm4Np7Rt1Wy5Bc3Hd"},
        {"{\"client_id\": \"Zq8Xv2Lm4Np7Rt1Wy5Bc3Hd9\"}", "Zq8Xv2Lm4Np7Rt1Wy5Bc3Hd9"},
        // A key's body with its header scrolled away, and a private key inside a value.
        {"8DigY4q0wG3PafPjJNDMM/nmZhlSxEXm/EMLYn3uZhYzQFUysEzWW5wTFlN2Vh0G", "8DigY4q0wG3PafPjJNDMM"},
        {"{\"private_key\": \"-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\\n-----END PRIVATE KEY-----\\n\"}",
         "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\nlQdGBF4x\n-----END PGP PRIVATE KEY BLOCK-----", "lQdGBF4x"},
        // Passwords of addresses and connection strings.
        {"redis-cli -u redis://:R3disPass@cache:6379", "R3disPass"},
        {"Server=db;User Id=app;Password=Sq1Pass!;Database=x", "Sq1Pass!"},
        {"postgresql://app:pg%40pass@db/app?sslmode=require", "pg%40pass"},
        // A terminal line joins what a command printed with keys the host echoed amid it: a
        // token runs on into an address or an assignment, an address loses its scheme.
        {"GITHUB_PAT=ghp_R8vQ2xKp7mZt4LwN9cYb3HdF6sJu1AeG5kTqhttps://deploy:Ur1Pa55word@git.example.com/a.git",
         "Ur1Pa55word"},
        {"STRIPE_SK=sk_live_51HqLyjWDarjtT1zdp7dcXypassword=Hunter22x", "Hunter22x"},
        {"GITHUB_PAT=ghp_R8vQ2xKp7mZt4LwN9cYb3HdF6sJu1AeG5kTq//deploy:Ur1Pa55word@git.example.com/a.git", "Ur1Pa55word"},
    };
    for (const RedactionCase &item : cases) {
        const QString redacted = redactSecrets(QString::fromUtf8(item.input));
        EXPECT_FALSE(redacted.contains(QString::fromUtf8(item.secret))) << item.input << " -> " << redacted.toStdString();
        EXPECT_TRUE(redacted.contains(QStringLiteral("[redacted]"))) << item.input;
    }
}

TEST(SecretRedaction, LeavesOrdinaryTextAlone)
{
    for (const char *text : {"df -h", "ssh -p 2222 host", "mkdir -p /srv/app", "Password: ", "echo done && ls -la",
                             "tokens are counted", "https://example.com/path?q=1",
                             // Hashes, UUIDs, base64 of text, public keys, paths and ordinary settings.
                             "commit 3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39",
                             "a1b2c3d Merge: 3f2a9c1 8e7b6a5",
                             "BUILD_ID=550e8400-e29b-41d4-a716-446655440000",
                             "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                             "echo dGhpcyBpcyBhbiBvcmRpbmFyeSBzZW50ZW5jZSBvZiBwbGFpbiB0ZXh0LCBub3RoaW5nIHNlY3JldA== | base64 -d",
                             "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl alice@host",
                             "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                             "SSH_AUTH_SOCK=/tmp/ssh-XXXXq8Lm2Nd4/agent.12345",
                             "HOSTNAME=ip-10-0-12-34.eu-west-1.compute.internal",
                             "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2",
                             "read -p \"Database password: \" X; echo \"$X\""})
        EXPECT_EQ(redactSecrets(QString::fromUtf8(text)), QString::fromUtf8(text));
    // A prompt line does not swallow the next line.
    EXPECT_EQ(redactSecrets(QStringLiteral("Password:\nuser@host:~$ ls")), QStringLiteral("Password:\nuser@host:~$ ls"));
}

// What stands around a secret is kept as it was written: quotes, separators, the rest of
// the line.
TEST(SecretRedaction, MasksOnlyTheSecret)
{
    const struct {
        const char *input;
        const char *redacted;
    } cases[] = {
        {"export PASSWORD=hunter2; echo done", "export PASSWORD=[redacted]; echo done"},
        {"curl -H 'API-KEY: abc123' host", "curl -H 'API-KEY: [redacted]' host"},
        {"Token: abc123 rest", "Token: [redacted] rest"},
        {"DB_PASSWORD='quoted secret' make", "DB_PASSWORD='[redacted]' make"},
        {"{\"api_key\": \"AIzaXYZ\", \"n\": 1}", "{\"api_key\": \"[redacted]\", \"n\": 1}"},
        {"GITHUB_PAT=ghp_pYPtriqY6GSuj7oc53zCgA4uPdWTpeGrMXDm env", "GITHUB_PAT=[redacted] env"},
        {"git clone https://alice:gh0stPass@example.com/r.git", "git clone https://alice:[redacted]@example.com/r.git"},
        {"mysql -uroot -pS3cret db && ls", "mysql -uroot -p[redacted] db && ls"},
        {"Password=Sq1Pass!;Database=x", "Password=[redacted];Database=x"},
    };
    for (const auto &item : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(item.input)), QString::fromUtf8(item.redacted)) << item.input;
    // Redacting again changes nothing.
    for (const auto &item : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(item.redacted)), QString::fromUtf8(item.redacted)) << item.redacted;
}

TEST(ShellModeTracker, FollowsBracketedPasteAndPromptMarksAcrossReads)
{
    ShellModeTracker tracker;
    EXPECT_FALSE(tracker.bracketedPaste());
    EXPECT_TRUE(tracker.atPromptByMarks()); // a shell that reports no marks
    tracker.feed(QStringLiteral("prompt \x1b[?20"));
    tracker.feed(QStringLiteral("04h$ "));
    EXPECT_TRUE(tracker.bracketedPaste());
    tracker.feed(QStringLiteral("\x1b]133;C\x07output"));
    EXPECT_FALSE(tracker.atPromptByMarks());
    tracker.feed(QStringLiteral("\x1b]133;D\x07\x1b]1"));
    tracker.feed(QStringLiteral("33;A\x07$ "));
    EXPECT_TRUE(tracker.atPromptByMarks());
    tracker.feed(QStringLiteral("\x1b[?1;2004l"));
    EXPECT_FALSE(tracker.bracketedPaste());
}

// Messages come from any thread; only this test's own is kept, once per run.
QMutex loggedLock;
QStringList loggedMessages;

// Qt warns with the address it could not open, one-time token and all; the log gets the
// message without it.
TEST(SecretRedaction, LogMessagesPassThroughIt)
{
    {
        const QMutexLocker locked(&loggedLock);
        loggedMessages.clear();
    }
    const QtMessageHandler original
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
              const QMutexLocker locked(&loggedLock);
              if (message.startsWith(QLatin1String("Unable to detect a web browser")))
                  loggedMessages << message;
          });
    redactLogMessages();
    qWarning("Unable to detect a web browser to launch 'http://127.0.0.1:1/web/settings?web_token=qZyn_uOOrWSb&page=providers'");
    qInstallMessageHandler(original);
    const QMutexLocker locked(&loggedLock);
    ASSERT_EQ(loggedMessages.size(), 1);
    EXPECT_FALSE(loggedMessages.first().contains(QStringLiteral("qZyn_uOOrWSb")));
    EXPECT_TRUE(loggedMessages.first().startsWith(QStringLiteral("Unable to detect a web browser to launch 'http://127.0.0.1:1/web/settings?web_token=")));
}

} // namespace
