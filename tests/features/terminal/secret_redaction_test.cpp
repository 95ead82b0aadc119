#include "core/secret_redaction.h"
#include "features/terminal/shell_mode_tracker.h"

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
                             "tokens are counted", "https://example.com/path?q=1"})
        EXPECT_EQ(redactSecrets(QString::fromUtf8(text)), QString::fromUtf8(text));
    // A prompt line does not swallow the next line.
    EXPECT_EQ(redactSecrets(QStringLiteral("Password:\nuser@host:~$ ls")), QStringLiteral("Password:\nuser@host:~$ ls"));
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

QStringList loggedMessages;

// Qt warns with the address it could not open, one-time token and all; the log gets the
// message without it.
TEST(SecretRedaction, LogMessagesPassThroughIt)
{
    const QtMessageHandler original
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) { loggedMessages << message; });
    redactLogMessages();
    qWarning("Unable to detect a web browser to launch 'http://127.0.0.1:1/web/settings?web_token=qZyn_uOOrWSb&page=providers'");
    qInstallMessageHandler(original);
    ASSERT_EQ(loggedMessages.size(), 1);
    EXPECT_FALSE(loggedMessages.first().contains(QStringLiteral("qZyn_uOOrWSb")));
    EXPECT_TRUE(loggedMessages.first().startsWith(QStringLiteral("Unable to detect a web browser to launch 'http://127.0.0.1:1/web/settings?web_token=")));
}

} // namespace
