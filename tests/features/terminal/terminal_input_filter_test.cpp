#include "audit_recorder.h"
#include "features/terminal/terminal_context_registry.h"
#include "features/terminal/terminal_input_filter.h"
#include "features/terminal/terminal_quick_keys.h"

namespace {

class TerminalInputFilterTest : public ::testing::Test {
protected:
    TerminalInputFilter::Decision type(const QString &keys, bool echoOff = false)
    {
        TerminalInputFilter::Decision last;
        for (const QChar key : keys)
            last = filter.filter(QString(key).toUtf8(), echoOff);
        return last;
    }

    QList<QJsonObject> events(qsizetype expected) { return recorder.events(expected); }

    AuditRecorder recorder;
    HttpResponder &cloud = recorder.cloud;
    TerminalContextRegistry contexts;
    TerminalInputFilter filter{contexts, recorder.audit, QStringLiteral("tab-1"), AuditRecorder::sharedHost()};
};

} // namespace

TEST_F(TerminalInputFilterTest, RestrictedLineIsHeldUntilErased)
{
    filter.setSessionId(QStringLiteral("s-1"));
    EXPECT_TRUE(type(QStringLiteral("sudo ufw status")).send);
    const auto blocked = filter.filter("\r");
    EXPECT_FALSE(blocked.send);
    ASSERT_TRUE(blocked.blocked);
    EXPECT_EQ(blocked.blocked->matched, QStringLiteral("ufw"));
    // Enter again on the same line is blocked again; Ctrl+C lets a new line through.
    EXPECT_FALSE(filter.filter("\r").send);
    EXPECT_TRUE(filter.filter("\x03").send);
    EXPECT_TRUE(filter.filter("\r").send);
    EXPECT_TRUE(type(QStringLiteral("lsx\x7f\r")).send);

    const auto sent = events(3);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].value("event_type"), QStringLiteral("policy_blocked"));
    EXPECT_EQ(sent[0].value("status"), QStringLiteral("blocked"));
    EXPECT_EQ(sent[0].value("message"), QStringLiteral("Command blocked by Command Restrictions: ufw."));
    const QJsonObject metadata = sent[0].value("metadata").toObject();
    EXPECT_EQ(metadata.value("policy"), QStringLiteral("command_restrictions"));
    EXPECT_EQ(metadata.value("command"), QStringLiteral("sudo ufw status"));
    EXPECT_EQ(metadata.value("pattern"), QStringLiteral("ufw"));
    EXPECT_EQ(metadata.value("host_id"), 7);
    EXPECT_EQ(sent[2].value("event_type"), QStringLiteral("command_entered"));
    EXPECT_EQ(sent[2].value("metadata").toObject().value("command"), QStringLiteral("ls"));
    EXPECT_EQ(sent[2].value("metadata").toObject().value("session_id"), QStringLiteral("s-1"));
    EXPECT_EQ(sent[2].value("metadata").toObject().value("source"), QStringLiteral("typed"));
    // The blocked line never reached the transcript.
    EXPECT_EQ(contexts.recentCommands(QStringLiteral("tab-1"), 10), QStringList{QStringLiteral("ls")});
}

TEST_F(TerminalInputFilterTest, PastesAreCheckedLineByLine)
{
    // A paste whose second line is restricted sends neither line.
    const auto paste = filter.filter("ls\rufw enable\r");
    EXPECT_FALSE(paste.send);
    EXPECT_TRUE(paste.blocked);
    EXPECT_TRUE(filter.filter("\x03").send);
    // Bracketed paste markers do not hide the text from the mirror.
    EXPECT_TRUE(filter.filter("\x1b[200~ufw reset\x1b[201~").send);
    EXPECT_FALSE(filter.filter("\r").send);
    EXPECT_TRUE(filter.filter("\x03").send);
    // A cursor key leaves the mirror as it was.
    EXPECT_TRUE(type(QStringLiteral("echo")).send);
    EXPECT_TRUE(filter.filter("\x1b[A").send);
    EXPECT_EQ(filter.pendingLine(), QStringLiteral("echo"));

    const auto sent = events(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("command"), QStringLiteral("ufw enable"));
    EXPECT_EQ(sent[1].value("metadata").toObject().value("command"), QStringLiteral("ufw reset"));
}

TEST_F(TerminalInputFilterTest, PasteRuleOfSharedHost)
{
    Host host = AuditRecorder::sharedHost();
    host.allowClipboardPaste = false;
    filter.setHost(host);
    // A short line with its Enter at once, or any 9 bytes, is a paste; keys one by one are not.
    EXPECT_FALSE(filter.filter("ls -l\r").send);
    EXPECT_FALSE(filter.filter("123456789").send);
    EXPECT_TRUE(type(QStringLiteral("ls\r")).send);
    const auto sent = events(3);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("policy"), QStringLiteral("clipboard_paste"));
    EXPECT_EQ(sent[0].value("message"), QStringLiteral("Clipboard paste is not allowed for this shared host."));
    EXPECT_EQ(sent[2].value("event_type"), QStringLiteral("command_entered"));

    // Not a shared host: the same paste passes and nothing is reported.
    Host own = host;
    own.isTeamHost = false;
    filter.setHost(own);
    EXPECT_TRUE(filter.filter("ls -l\r").send);
    EXPECT_EQ(events(3).size(), 3);
}

TEST_F(TerminalInputFilterTest, WhatCountsAsAPaste)
{
    struct Case {
        const char *name;
        bool team;
        bool pasteAllowed;
        QByteArray bytes;
        bool passes;
    };
    const QList<Case> cases{
        {"a typed key", true, false, "l", true},
        {"Enter alone", true, false, "\r", true},
        {"a line feed alone", true, false, "\n", true},
        {"two bytes with a line break", true, false, "l\r", false},
        {"eight bytes without a break", true, false, "ls -la /", true},
        {"nine bytes", true, false, "ls -la /t", false},
        {"a pasted line on a host that allows it", true, true, "rm -rf /tmp/x\n", true},
        {"a pasted line on an own host", false, false, "rm -rf /tmp/x\n", true},
        {"nothing", true, false, "", false},
    };
    for (const Case &c : cases) {
        Host host = AuditRecorder::sharedHost();
        host.isTeamHost = c.team;
        host.allowClipboardPaste = c.pasteAllowed;
        TerminalContextRegistry own;
        TerminalInputFilter fresh(own, recorder.audit, QStringLiteral("tab-2"), host);
        EXPECT_EQ(fresh.filter(c.bytes).send, c.passes) << c.name;
    }
}

TEST_F(TerminalInputFilterTest, LinesTypedWithoutEchoStayPrivate)
{
    const QString tab = QStringLiteral("tab-1");
    struct Case {
        const char *name;
        const char *prompt;
        bool echoOff;
    };
    const QList<Case> cases{
        {"sudo prompt", "\r\n[sudo] password for bob: ", false},
        {"key passphrase", "\r\nEnter passphrase for key '/home/bob/.ssh/id': ", false},
        {"terminal says echo is off", "\r\n$ ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        contexts.recordOutput(tab, QString::fromUtf8(c.prompt));
        // The secret holds a restricted word: it is neither checked nor recorded.
        EXPECT_TRUE(type(QStringLiteral("my ufw pw\r"), c.echoOff).send);
        contexts.recordOutput(tab, QStringLiteral("\r\n$ "));
    }
    // A paste at a password prompt: the secret goes through, the command behind it is checked.
    contexts.recordOutput(tab, QStringLiteral("Password: "));
    const auto paste = filter.filter("hunter2\rufw disable\r");
    EXPECT_FALSE(paste.send);
    EXPECT_TRUE(filter.filter("\x03").send);
    contexts.recordOutput(tab, QStringLiteral("\r\n$ "));
    EXPECT_TRUE(type(QStringLiteral("whoami\r")).send);

    EXPECT_EQ(contexts.recentCommands(tab, 10), QStringList{QStringLiteral("whoami")});
    const auto sent = events(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("command"), QStringLiteral("ufw disable"));
    EXPECT_EQ(sent[1].value("metadata").toObject().value("command"), QStringLiteral("whoami"));
    for (const auto &request : cloud.requests) {
        EXPECT_FALSE(request.body.contains("hunter2"));
        EXPECT_FALSE(request.body.contains("my ufw pw"));
    }
}

TEST(SecretPromptTest, Prompts)
{
    const QList<std::pair<const char *, bool>> prompts{
        {"[sudo] password for bob: ", true}, {"Password:", true}, {"(bob@db) Password: ", true},
        {"Enter passphrase for key '/x':", true}, {"Verification code: ", true}, {"Enter PIN for 'token':", true},
        {"Retype new password: ", true}, {"bob@host:~$ ", false}, {"password changed.", false},
        {"Pinging host:", false}, {"mysql> ", false}};
    for (const auto &[prompt, secret] : prompts)
        EXPECT_EQ(TerminalInputFilter::isSecretPrompt(QString::fromUtf8(prompt)), secret) << prompt;
}

TEST_F(TerminalInputFilterTest, TouchKeysTakeTheSamePath)
{
    const auto key = [](const QString &label) {
        for (const TerminalQuickKey &k : terminalQuickKeys()) {
            if (k.label == label)
                return k.bytes;
        }
        return QByteArray();
    };
    EXPECT_EQ(key(QStringLiteral("↑")), QByteArray("\x1b[A"));
    EXPECT_EQ(key(QStringLiteral("⏎")), QByteArray("\r"));
    type(QStringLiteral("ufw status"));
    EXPECT_FALSE(filter.filter(key(QStringLiteral("⏎"))).send);
    EXPECT_TRUE(filter.filter(key(QStringLiteral("^C"))).send);
    EXPECT_TRUE(filter.filter(key(QStringLiteral("⏎"))).send);
    EXPECT_EQ(events(1).size(), 1);
}
