#include "audit_recorder.h"
#include "features/terminal/terminal_context_registry.h"
#include "features/terminal/terminal_input_filter.h"
#include "features/terminal/terminal_quick_keys.h"

namespace {

class TerminalInputFilterTest : public ::testing::Test {
protected:
    TerminalInputFilter::Decision type(const QString &keys)
    {
        TerminalInputFilter::Decision last;
        for (const QChar key : keys)
            last = filter.filter(QString(key).toUtf8());
        return last;
    }

    QList<QJsonObject> events(qsizetype expected) { return recorder.events(expected); }

    AuditRecorder recorder;
    HttpResponder &cloud = recorder.cloud;
    TerminalContextRegistry contexts;
    TerminalInputFilter filter{contexts, recorder.audit, QStringLiteral("tab-1"), AuditRecorder::sharedHost()};
};

} // namespace

TEST_F(TerminalInputFilterTest, RestrictedLineIsBlockedAndCleared)
{
    filter.setSessionId(QStringLiteral("s-1"));
    EXPECT_TRUE(type(QStringLiteral("sudo ufw status")).send);
    const auto blocked = filter.filter("\r");
    EXPECT_FALSE(blocked.send);
    ASSERT_TRUE(blocked.blocked);
    EXPECT_EQ(blocked.blocked->matched, QStringLiteral("ufw"));
    // The view erases the shell's copy of the line (TerminalInputFilter::kClearLine): the
    // next Enter runs an empty line, and Ctrl+C still starts afresh.
    EXPECT_TRUE(filter.pendingLine().isEmpty());
    EXPECT_TRUE(filter.filter("\r").send);
    EXPECT_TRUE(filter.filter("\x03").send);
    EXPECT_TRUE(type(QStringLiteral("lsx\x7f\r")).send);

    const auto sent = events(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("event_type"), QStringLiteral("policy_blocked"));
    EXPECT_EQ(sent[0].value("status"), QStringLiteral("blocked"));
    EXPECT_EQ(sent[0].value("message"), QStringLiteral("Command blocked by Command Restrictions: ufw."));
    const QJsonObject metadata = sent[0].value("metadata").toObject();
    EXPECT_EQ(metadata.value("policy"), QStringLiteral("command_restrictions"));
    EXPECT_EQ(metadata.value("command"), QStringLiteral("sudo ufw status"));
    EXPECT_EQ(metadata.value("pattern"), QStringLiteral("ufw"));
    EXPECT_EQ(metadata.value("host_id"), 7);
    EXPECT_EQ(sent[1].value("event_type"), QStringLiteral("command_entered"));
    EXPECT_EQ(sent[1].value("metadata").toObject().value("command"), QStringLiteral("ls"));
    EXPECT_EQ(sent[1].value("metadata").toObject().value("session_id"), QStringLiteral("s-1"));
    EXPECT_EQ(sent[1].value("metadata").toObject().value("source"), QStringLiteral("typed"));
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
    // A cursor key leaves the mirror as it was.
    EXPECT_TRUE(type(QStringLiteral("echo")).send);
    EXPECT_TRUE(filter.filter("\x1b[A").send);
    EXPECT_EQ(filter.pendingLine(), QStringLiteral("echo"));

    const auto sent = events(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("command"), QStringLiteral("ufw enable"));
    EXPECT_EQ(sent[1].value("metadata").toObject().value("command"), QStringLiteral("ufw reset"));
}

// Ctrl+U drops the line the keys built, so a diagnostic run sees an empty line again;
// after a cursor key the mirror cannot know what is left, and stays as it was.
TEST_F(TerminalInputFilterTest, CtrlUDropsTheTypedLine)
{
    EXPECT_TRUE(type(QStringLiteral("df -h\x15")).send);
    EXPECT_TRUE(filter.pendingLine().isEmpty());
    EXPECT_TRUE(type(QStringLiteral("ls\r")).send);
    const auto sent = events(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("command"), QStringLiteral("ls"));

    EXPECT_TRUE(type(QStringLiteral("echo")).send);
    EXPECT_TRUE(filter.filter("\x1b[D").send);
    EXPECT_TRUE(filter.filter("\x15").send);
    EXPECT_EQ(filter.pendingLine(), QStringLiteral("echo"));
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

TEST_F(TerminalInputFilterTest, NothingTheHostPrintsTurnsChecksOff)
{
    const QString tab = QStringLiteral("tab-1");
    // A prompt that asks for a password (PS1='password: ') or a line that prints one.
    contexts.recordOutput(tab, QStringLiteral("\r\npassword: "));
    EXPECT_FALSE(type(QStringLiteral("ufw disable\r")).send);
    EXPECT_FALSE(type(QStringLiteral("echo password: ; ufw disable\r")).send);
    EXPECT_EQ(events(2).size(), 2);
    EXPECT_EQ(contexts.recentCommands(tab, 10), QStringList{});
}

TEST_F(TerminalInputFilterTest, OnlyTheAnswerToACheckedCommandThatAsksIsASecret)
{
    const QString tab = QStringLiteral("tab-1");
    // The line after sudo is its password: kept out of the transcript, audited without
    // its text, and checked all the same.
    EXPECT_TRUE(type(QStringLiteral("sudo ls\r")).send);
    EXPECT_TRUE(type(QStringLiteral("hunter2\r")).send);
    EXPECT_TRUE(type(QStringLiteral("whoami\r")).send);
    EXPECT_TRUE(type(QStringLiteral("sudo -k true\r")).send);
    EXPECT_FALSE(type(QStringLiteral("ufw disable\r")).send) << "a secret line is checked too";
    EXPECT_TRUE(type(QStringLiteral("id\r")).send) << "the block ended the secret answer";

    EXPECT_EQ(contexts.recentCommands(tab, 10),
              (QStringList{QStringLiteral("sudo ls"), QStringLiteral("whoami"), QStringLiteral("sudo -k true"),
                           QStringLiteral("id")}));
    const auto sent = events(6);
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(sent[1].value("metadata").toObject().value("command"), QStringLiteral("[secret]"));
    EXPECT_EQ(sent[4].value("event_type"), QStringLiteral("policy_blocked"));
    EXPECT_EQ(sent[4].value("metadata").toObject().value("command"), QStringLiteral("[secret]"));
    for (const auto &request : cloud.requests)
        EXPECT_FALSE(request.body.contains("hunter2"));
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

TEST(SecretCommandTest, CommandsThatAskForASecret)
{
    const QList<std::pair<const char *, bool>> lines{
        {"sudo apt update", true},         {"su -", true},          {"passwd", true},
        {"ssh bob@db", true},              {"mysql -u root -p", true}, {"cd /srv && sudo -i", true},
        {"docker login registry.io", true}, {"ls -la", false},      {"echo password:", false},
        {"mysql -u root", false},          {"pseudo", false},       {"cat ~/.ssh/config", false},
        {"read -s pw", true},              {"read -rsp 'PIN: ' pin", true}, {"read -p 'Password: ' -s pw; echo", true},
        {"read -r line", false},           {"thread -s", false}};
    for (const auto &[line, asks] : lines)
        EXPECT_EQ(TerminalInputFilter::asksForSecret(QString::fromUtf8(line)), asks) << line;
}

// A shell that echoes what it is sent after its prompt, as the screen shows it.
class EditedLineTest : public TerminalInputFilterTest {
protected:
    void SetUp() override
    {
        filter = std::make_unique<TerminalInputFilter>(contexts, recorder.audit, QStringLiteral("tab-3"),
                                                       AuditRecorder::sharedHost(), [this] { return screen; });
    }
    // The host redraws the line (its echo arrives).
    void shows(const QString &line)
    {
        screen = TerminalScreenLine{line, line.size()};
        filter->noteOutput(line);
        filter->noteScreen();
    }

    std::optional<TerminalScreenLine> screen = TerminalScreenLine{QStringLiteral("bob@web:~$ "), 11};
    std::unique_ptr<TerminalInputFilter> filter;
};

TEST_F(EditedLineTest, TheLineIsReadFromTheScreenWhateverKeysBuiltIt)
{
    struct Case {
        const char *name;
        QList<QByteArray> keys; // each a write; the screen catches up after each
        QString shown;          // the line after the prompt once the host echoed the keys
    };
    const QList<Case> cases{
        {"Home and an insert", {"fw status", "\x1b[H", "u"}, QStringLiteral("ufw status")},
        {"Ctrl+A and an insert", {"fw status", "\x01u"}, QStringLiteral("ufw status")},
        {"history", {"\x1b[A"}, QStringLiteral("sudo ufw reset")},
        {"completion", {"uf", "\t"}, QStringLiteral("ufw ")},
        {"an Alt chord first", {"\x1b" "b", "ufw"}, QStringLiteral("ufw")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shows(QStringLiteral("bob@web:~$ "));
        filter->filter("\x03");
        for (const QByteArray &write : c.keys)
            EXPECT_TRUE(filter->filter(write).send);
        shows(QStringLiteral("bob@web:~$ ") + c.shown);
        const auto decision = filter->filter("\r");
        EXPECT_FALSE(decision.send);
        ASSERT_TRUE(decision.blocked);
        EXPECT_EQ(decision.blocked->matched, QStringLiteral("ufw"));
    }
    // A history search redraws the prompt: the whole line is read.
    shows(QStringLiteral("bob@web:~$ "));
    filter->filter("\x03");
    filter->filter("\x12");
    shows(QStringLiteral("(reverse-i-search)`uf': ufw disable"));
    EXPECT_FALSE(filter->filter("\r").send);
    // Ctrl+O runs the line too; a plain edited line that is allowed passes.
    shows(QStringLiteral("bob@web:~$ "));
    filter->filter("\x03");
    filter->filter("\x1b[A");
    shows(QStringLiteral("bob@web:~$ ls -la"));
    EXPECT_TRUE(filter->filter("\x0f").send);
    EXPECT_EQ(events(7).last().value("metadata").toObject().value("command"), QStringLiteral("ls -la"));
}

TEST_F(EditedLineTest, ALineTheScreenHasNotShownYetIsRefusedAsUnreadable)
{
    shows(QStringLiteral("bob@web:~$ "));
    EXPECT_TRUE(filter->filter("\x1b[A").send);
    // The history entry has not been drawn yet: Enter cannot know what it runs.
    const auto early = filter->filter("\r");
    EXPECT_FALSE(early.send);
    ASSERT_TRUE(early.blocked);
    EXPECT_EQ(early.blocked->matched, TerminalInputFilter::kUnreadable);
    // An edit and its Enter in one write (an unbracketed paste that starts with ESC).
    shows(QStringLiteral("bob@web:~$ ls"));
    EXPECT_FALSE(filter->filter("\x1b[A\r").send);
    // Once drawn, the line is read and judged.
    EXPECT_TRUE(filter->filter("\r").send);
    const auto sent = events(3);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("matched"), TerminalInputFilter::kUnreadable);
    EXPECT_EQ(sent[2].value("metadata").toObject().value("command"), QStringLiteral("ls"));

    // A host without restrictions refuses nothing.
    Host open = AuditRecorder::sharedHost();
    open.commandRestrictionsEnabled = false;
    filter->setHost(open);
    EXPECT_TRUE(filter->filter("\x1b[A\r").send);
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

namespace {

// A host that echoes typed keys (or does not): each write's printable keys come back as
// output when `echo` is on.
class EchoTest : public TerminalInputFilterTest {
protected:
    void keys(const QString &text, bool echo)
    {
        for (const QChar key : text) {
            ASSERT_TRUE(filter.filter(QString(key).toUtf8()).send);
            if (echo && key.unicode() > 31)
                filter.noteOutput(QString(key));
        }
    }
    QStringList commands() { return contexts.recentCommands(QStringLiteral("tab-1"), 20); }
    QStringList auditedCommands(qsizetype expected)
    {
        QStringList result;
        for (const QJsonObject &event : events(expected))
            result << event.value("metadata").toObject().value("command").toString();
        return result;
    }
};

} // namespace

TEST_F(EchoTest, ALineTheHostDidNotEchoIsASecret)
{
    keys(QStringLiteral("ls\r"), true);
    filter.noteOutput(QStringLiteral("\r\nfile\r\nbob@web:~$ "));
    // A script's getpass: the keys never come back, then the program moves on a line.
    keys(QStringLiteral("hunter2\r"), false);
    EXPECT_EQ(commands(), QStringList{"ls"}) << "undecided until the host answers";
    filter.noteOutput(QStringLiteral("\r\nWelcome hunter2\r\nbob@web:~$ "));
    // Typed faster than the echo came back: the late echo still counts.
    keys(QStringLiteral("whoami\r"), false);
    filter.noteOutput(QStringLiteral("who"));
    filter.noteOutput(QStringLiteral("ami\r\nbob\r\nbob@web:~$ "));
    // A pasted line with its Enter, echoed after.
    ASSERT_TRUE(filter.filter("id\r").send);
    filter.noteOutput(QStringLiteral("\x1b[?2004lid\r\nuid=1000\r\n"));

    EXPECT_EQ(commands(), (QStringList{"ls", "whoami", "id"}));
    EXPECT_EQ(auditedCommands(4), (QStringList{"ls", "[not echoed]", "whoami", "id"}));
    for (const auto &request : cloud.requests)
        EXPECT_FALSE(request.body.contains("hunter2"));
}

// A cursor or editing key in an answer the host does not echo leaves it a secret; a line
// such keys shaped counts as echoed when the host redraws it, in whatever order.
TEST_F(EchoTest, AnEditedLineIsDecidedByItsEchoToo)
{
    // Without restrictions: they refuse a line the keys alone do not show.
    Host host = AuditRecorder::sharedHost();
    host.commandRestrictionsEnabled = false;
    filter.setHost(host);
    keys(QStringLiteral("ls\r"), true);
    filter.noteOutput(QStringLiteral("\r\nfile\r\nbob@web:~$ "));
    keys(QStringLiteral("hunt"), false);
    ASSERT_TRUE(filter.filter("\x1b[D").send);
    keys(QStringLiteral("er2\r"), false);
    filter.noteOutput(QStringLiteral("\r\nbob@web:~$ "));
    // "d", Home, "c": the host shows the line as it now stands, "cd".
    keys(QStringLiteral("d"), false);
    ASSERT_TRUE(filter.filter("\x01").send);
    keys(QStringLiteral("c\r"), false);
    filter.noteOutput(QStringLiteral("\rbob@web:~$ cd\r\nbob@web:~$ "));

    // The mirror cannot follow the cursor: the keys stand as typed.
    EXPECT_EQ(commands(), (QStringList{"ls", "dc"}));
    EXPECT_EQ(auditedCommands(3), (QStringList{"ls", "[not echoed]", "dc"}));
    for (const auto &request : cloud.requests)
        EXPECT_FALSE(request.body.contains("hunter2") || request.body.contains("hunt"));
}

// Lines whose Enter goes out before any echo came back, from the session's start: the late
// echo still teaches the filter that the host echoes, so an unechoed line after is a secret.
TEST_F(EchoTest, EchoThatComesAfterTheEnterCountsFromTheFirstLine)
{
    keys(QStringLiteral("ls\r"), false);
    filter.noteOutput(QStringLiteral("ls\r\nfile\r\n$ "));
    keys(QStringLiteral("hunter2\r"), false);
    filter.noteOutput(QStringLiteral("\r\n$ "));
    EXPECT_EQ(commands(), QStringList{"ls"});
    EXPECT_EQ(auditedCommands(2), (QStringList{"ls", "[not echoed]"}));
}

// After a prompt that asks for a password the line stays out of the transcript, whatever
// the echo; the audit still has it, since the host may print such a prompt on purpose.
TEST_F(EchoTest, ALineAfterAPasswordPromptIsKeptFromTheModelOnly)
{
    keys(QStringLiteral("ls\r"), true);
    filter.noteOutput(QStringLiteral("\r\nDatabase password: "));
    contexts.recordOutput(QStringLiteral("tab-1"), QStringLiteral("\r\nDatabase password: "));
    keys(QStringLiteral("s3cret-but-echoed\r"), true);
    EXPECT_EQ(commands(), QStringList{"ls"});
    EXPECT_EQ(auditedCommands(2).last(), QStringLiteral("s3cret-but-echoed"));
}

// Keys typed before the shell's next prompt (after an Enter, before the host answered it)
// are read by the shell at that prompt: they stay part of the line the gate checks.
TEST_F(EditedLineTest, KeysTypedAheadOfThePromptAreCheckedWithTheLine)
{
    const QString prompt = QStringLiteral("bob@web:~$ ");
    // What the shell shows on the prompt's line before it moves on: nothing of the key, or
    // a line typed ahead before it.
    for (const QString &shownFirst : {QString(), QStringLiteral("id -u")}) {
        SCOPED_TRACE(shownFirst.toStdString());
        shows(prompt);
        EXPECT_TRUE(filter->filter("\r").send);
        EXPECT_TRUE(filter->filter("u").send);
        shows(prompt + shownFirst);
        screen = TerminalScreenLine{prompt, prompt.size()};
        filter->noteOutput(QStringLiteral("\r\n") + prompt);
        filter->noteScreen();
        shows(prompt + QStringLiteral("u"));
        for (const char key : QByteArray("fw disable"))
            filter->filter(QByteArray(1, key));
        shows(prompt + QStringLiteral("ufw disable"));
        const auto decision = filter->filter("\r");
        EXPECT_FALSE(decision.send);
        ASSERT_TRUE(decision.blocked.has_value());
        EXPECT_EQ(decision.blocked->matched, QStringLiteral("ufw"));
    }
    // The gate checked them: no alarm of a line that ran unchecked.
    QStringList kinds;
    for (const QJsonObject &event : events(2))
        kinds << event.value("event_type").toString();
    EXPECT_EQ(kinds.join(" ").toStdString(), "policy_blocked policy_blocked");
}

// Lines typed before the host read them: each is decided by its own echo, in the order
// typed, wherever the echo lands; a line the host read without showing it is never
// audited or given to the transcript in clear, and never left out either.
TEST(TypedAheadTest, EachLineIsMatchedWithItsOwnEcho)
{
    // 'k': keys, one write each; 'w': one write; 'o': the host writes; 'e': the session ends.
    struct Case {
        const char *name;
        QList<std::pair<char, QString>> steps;
        QStringList audited;
    };
    const QList<Case> cases{
        {"two lines in one write, echoed in turn",
         {{'w', "make\rls\r"}, {'o', "make\r\n"}, {'o', "cc -c main.c\r\n$ ls\r\n"}, {'o', "file\r\n$ "}},
         {"make", "ls"}},
        {"typed ahead key by key, the echo split and after the output",
         {{'k', "sleep 1\r"}, {'k', "whoami\r"}, {'o', "sle"}, {'o', "ep 1\r\n"}, {'o', "\x1b[?2004h$ who"},
          {'o', "ami\r\nbob\r\n$ "}},
         {"sleep 1", "whoami"}},
        {"typed while the echo of the line before comes back",
         {{'k', "sleep 1\r"}, {'o', "sle"}, {'k', "whoami\r"}, {'o', "ep 1\r\n"}, {'o', "$ whoami\r\n$ "}},
         {"sleep 1", "whoami"}},
        {"typed amid a command's line while lines typed ahead wait",
         {{'w', "make\rls\r"}, {'o', "make\r\ncc -c ma"}, {'k', "cd\r"}, {'o', "in.c\r\n$ ls\r\nfile\r\n$ cd\r\n$ "}},
         {"make", "ls", "cd"}},
        {"typed while a command prints: the terminal echoes it amid the output, the shell again",
         {{'k', "seq 3\r"}, {'o', "seq 3\r\n1\r\n"}, {'w', "id\r"}, {'o', "2\r\nid\r\n3\r\n$ id\r\n"},
          {'o', "uid=1000\r\n$ "}},
         {"seq 3", "id"}},
        {"typed ahead: the terminal showed the keys that came once the shell ran the line before, the shell all",
         {{'k', "sleep 1\r"}, {'k', "echo ahead\r"}, {'k', "id -u\r"}, {'o', "sleep 1\r\n"}, {'o', "ead\r\nid -u\r\n"},
          {'o', "$ echo ahead\r\nahead\r\n$ id -u\r\n1000\r\n$ "}},
         {"sleep 1", "echo ahead", "id -u"}},
        {"typed ahead with a key erased",
         {{'w', "make\recho abx\x7f" "c\r"}, {'o', "make\r\n$ echo abx\b\x1b[K"}, {'o', "c\r\nabc\r\n$ "}},
         {"make", "echo abc"}},
        {"the answer to sudo typed ahead waits its turn",
         {{'w', "sudo -v\rhunter2\r"}, {'o', "sudo -v\r\n[sudo] password for bob: "}, {'o', "\r\n$ "}},
         {"sudo -v", "[secret]"}},
        {"typed ahead of a prompt that read it unechoed, then printed it",
         {{'k', "./deploy\r"}, {'k', "hunter2\r"}, {'o', "./deploy\r\nCode? "}, {'o', "\r\nhunter2 ok\r\n"},
          {'o', "$ "}, {'k', "i"}, {'o', "i"}, {'k', "d"}, {'o', "d"}, {'k', "\r"}, {'o', "\r\nuid=1000\r\n$ "}},
         {"./deploy", "[not echoed]", "id"}},
        {"a password typed ahead that the terminal echoed before the program read it unechoed",
         {{'k', "./deploy\r"}, {'k', "hunter2\r"}, {'o', "./deploy\r\n"}, {'o', "hunter2\r\n"},
          {'o', "Code? \r\nok\r\n$ "}, {'k', "i"}, {'o', "i"}, {'k', "d"}, {'o', "d"}, {'k', "\r"},
          {'o', "\r\nuid=1000\r\n$ "}},
         {"./deploy", "[not echoed]", "id"}},
        {"a password typed while the program printed, echoed by the terminal alone",
         {{'k', "./deploy\r"}, {'o', "./deploy\r\nConnecting\r\n"}, {'k', "hunter2\r"}, {'o', "hunter2\r\n"},
          {'o', "Code? \r\nok\r\n$ "}, {'k', "i"}, {'o', "i"}, {'k', "d"}, {'o', "d"}, {'k', "\r"},
          {'o', "\r\nuid=1000\r\n$ "}},
         {"./deploy", "[not echoed]", "id"}},
        {"stty -echo, then a line typed ahead and never shown: not echoed when the session ends",
         {{'w', "stty -echo\rcat /etc/shadow\r"}, {'o', "stty -echo\r\n$ \r\nroot:x:0\r\n$ "}, {'e', ""}},
         {"stty -echo", "[not echoed]"}},
        {"stty -echo, then a line typed ahead: the next line typed at the prompt tells it was read unseen",
         {{'w', "stty -echo\rcat /etc/shadow\r"}, {'o', "stty -echo\r\n$ \r\nroot:x:0\r\n$ "}, {'k', "id\r"},
          {'o', "\r\nuid=0\r\n$ "}},
         {"stty -echo", "[not echoed]", "[not echoed]"}},
        {"a password typed ahead, read unechoed, then printed by the program after a prompt of its own",
         {{'k', "./deploy\r"}, {'k', "hunter2\r"}, {'o', "./deploy\r\n"}, {'o', "deploy> hunter2\r\n$ "},
          {'k', "i"}, {'o', "i"}, {'k', "d"}, {'o', "d"}, {'k', "\r"}, {'o', "\r\nuid=1000\r\n$ "}},
         {"./deploy", "[not echoed]", "id"}},
        {"typed at the prompt after a password typed ahead, its echo coming after the Enter",
         {{'k', "./deploy\r"}, {'k', "hunter2\r"}, {'o', "./deploy\r\n"}, {'o', "ok\r\n$ "}, {'k', "i"},
          {'o', "i"}, {'k', "d\r"}, {'o', "d\r\nuid=1000\r\n$ "}},
         {"./deploy", "[not echoed]", "id"}},
        {"typed at a line start into a program without a prompt that echoes each key as it comes",
         {{'k', "cat\r"}, {'o', "cat\r\n"}, {'k', "h"}, {'o', "h"}, {'k', "i"}, {'o', "i"}, {'k', "\r"},
          {'o', "\r\nhi\r\n"}, {'k', "\x03"}, {'o', "^C\r\n$ "}},
         {"cat", "hi"}},
        {"typed ahead of a cd: the shell's next prompt names another folder",
         {{'w', "cd /tmp\rls\r"}, {'o', "cd /tmp\r\nbob@web:/tmp$ ls\r\nfile\r\n$ "}},
         {"cd /tmp", "ls"}},
        {"typed ahead of a container's shell: it shows the line after its own prompt",
         {{'w', "docker exec -it web sh\rrm -r /srv/data\r"}, {'o', "docker exec -it web sh\r\n"},
          {'o', "/ # rm -r /srv/data\r\n/ # "}},
         {"docker exec -it web sh", "rm -r /srv/data"}},
        {"a loop typed ahead: the shell shows its lines after its continuation prompt",
         {{'w', "for i in 1\rdo echo $i\rdone\r"}, {'o', "for i in 1\r\n> do echo $i\r\n> done\r\n1\r\n$ "}},
         {"for i in 1", "do echo $i", "done"}},
        {"a loop typed ahead, the terminal's own echo of its keys on the line the shell then prompts on",
         {{'w', "for i in 1\rdo echo $i\rdone\r"},
          {'o', "for i in 1\r\n\x1b[?2004l\rdo ec\x1b[?2004h> do echo $i\r\n\x1b[?2004l\r\x1b[?2004h> done\r\n1\r\n$ "}},
         {"for i in 1", "do echo $i", "done"}},
        {"typed ahead with the cursor moved: the shell shows the line as it stands",
         {{'w', "sleep 1\recho ac\x1b[Db\r"}, {'o', "sleep 1\r\n$ echo ac\bbc\b\r\n"}, {'o', "abc\r\n$ "}},
         {"sleep 1", "echo acb"}},
        {"typed at a line start before the prompt came, bracketed paste turned on after the prompt (tmux)",
         {{'k', "sleep 1\r"}, {'o', "sleep 1\r\n"}, {'k', "id\r"}, {'o', "$ \x1b[K\x1b[?2004hid\r\nuid=1000\r\n$ "}},
         {"sleep 1", "id"}},
        {"typed after tmux redrew the screen and put the cursor back after its prompt",
         {{'o', "\x1b[1;5r\x1b[H$ \x1b[K\r\n\x1b[K\r\n\x1b[K\x1b[1;3H"}, {'k', "id\r"}, {'o', "id\r\nuid=1000\r\n$ "}},
         {"id"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AuditRecorder recorder;
        TerminalContextRegistry contexts;
        // Without restrictions: they refuse a line the keys alone do not show.
        Host host = AuditRecorder::sharedHost();
        host.commandRestrictionsEnabled = false;
        auto filter = std::make_unique<TerminalInputFilter>(contexts, recorder.audit, QStringLiteral("tab-1"), host);
        filter->setSessionId(QStringLiteral("s-1"));
        // The host has echoed a line already and waits at its prompt.
        ASSERT_TRUE(filter->filter("l").send);
        filter->noteOutput(QStringLiteral("l"));
        ASSERT_TRUE(filter->filter("s\r").send);
        filter->noteOutput(QStringLiteral("s\r\nfile\r\n$ "));
        for (const auto &[kind, text] : c.steps) {
            if (kind == 'k') {
                for (const QChar key : text)
                    ASSERT_TRUE(filter->filter(QString(key).toUtf8()).send);
            } else if (kind == 'w') {
                ASSERT_TRUE(filter->filter(text.toUtf8()).send);
            } else if (kind == 'o') {
                filter->noteOutput(text);
            } else {
                filter->setSessionId(QStringLiteral("s-2"));
            }
        }
        QStringList expected{QStringLiteral("ls")};
        expected << c.audited;
        QStringList audited;
        for (const QJsonObject &event : recorder.events(expected.size()))
            audited << event.value("metadata").toObject().value("command").toString();
        const QString separator = QStringLiteral(" | ");
        EXPECT_EQ(audited.join(separator).toStdString(), expected.join(separator).toStdString());
        QStringList recent = expected;
        recent.removeIf([](const QString &line) { return line.startsWith(QLatin1Char('[')); });
        EXPECT_EQ(contexts.recentCommands(QStringLiteral("tab-1"), 20).join(separator).toStdString(),
                  recent.join(separator).toStdString());
        for (const auto &request : recorder.cloud.requests)
            EXPECT_FALSE(request.body.contains("hunter2") || request.body.contains("shadow"));
    }
}

TEST(GateSetupTest, LinesThatChangeHowLinesRun)
{
    const QList<std::pair<const char *, const char *>> lines{
        {"bind '\"\\C-t\": accept-line'", "key binding"},
        {"ls; bind -x '\"\\C-y\": true'", "key binding"},
        {"bindkey -v", "key binding"},
        {"sudo zle -N x", "key binding"},
        {"set -o vi", "editing mode"},
        {"set +o emacs", "editing mode"},
        {"set -eo vi", "editing mode"},
        {"setopt vi", "editing mode"},
        {"fc -s", "line editor"},
        {"fc", "line editor"},
        {"!!", "history expansion"},
        {"sudo !!", "history expansion"},
        {"!-2", "history expansion"},
        {"echo !$", "history expansion"},
        {"^ls^touch", "history expansion"},
        {"ls", nullptr},
        {"binder --help", nullptr},
        {"fcc", nullptr},
        {"set -e", nullptr},
        {"set -o pipefail", nullptr},
        {"[ \"$a\" != \"$b\" ] && echo different", nullptr},
        {"if ! grep -q x f; then echo no; fi", nullptr},
        {"echo 'wow!x'", nullptr},
        {"echo \"done!\"", nullptr},
        {"kill $!", nullptr},
        {"echo a\\!b", nullptr},
    };
    for (const auto &[line, reason] : lines)
        EXPECT_EQ(TerminalInputFilter::changesHowLinesRun(QString::fromUtf8(line)).value_or(QString()),
                  QString::fromUtf8(reason ? reason : ""))
            << line;
}

TEST_F(TerminalInputFilterTest, TheGateRefusesWhatWouldRunLinesPastIt)
{
    EXPECT_FALSE(type(QStringLiteral("bind '\"\\C-t\": accept-line'\r")).send);
    EXPECT_TRUE(filter.filter("\x03").send);
    EXPECT_TRUE(type(QStringLiteral("echo hi")).send);
    const auto editor = filter.filter("\x18\x05");
    EXPECT_FALSE(editor.send);
    ASSERT_TRUE(editor.blocked);
    EXPECT_EQ(editor.blocked->matched, TerminalInputFilter::kLineEditor);
    const auto sent = events(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("metadata").toObject().value("matched"), TerminalInputFilter::kKeyBinding);
    EXPECT_EQ(sent[1].value("metadata").toObject().value("matched"), TerminalInputFilter::kLineEditor);

    // A host without restrictions refuses none of it.
    Host open = AuditRecorder::sharedHost();
    open.commandRestrictionsEnabled = false;
    filter.setHost(open);
    EXPECT_TRUE(type(QStringLiteral("set -o vi\r")).send);
    EXPECT_TRUE(filter.filter("\x18\x05").send);
}

// The shell ran a line no Enter of ours ran (a key bound to accept-line before the session):
// once its prompt is back, the owner's audit has the line the screen showed.
TEST_F(EditedLineTest, APromptAfterAnUncheckedLineIsAudited)
{
    const QString prompt = QStringLiteral("bob@web:~$ ");
    shows(prompt);
    for (const char key : QByteArray("touch /tmp/x"))
        filter->filter(QByteArray(1, key));
    shows(prompt + QStringLiteral("touch /tmp/x"));
    EXPECT_TRUE(filter->filter("\x14").send);
    screen = TerminalScreenLine{QString(), 0};
    filter->noteOutput(QStringLiteral("\r\n"));
    filter->noteScreen();
    screen = TerminalScreenLine{prompt, prompt.size()};
    filter->noteOutput(prompt);
    filter->noteScreen();

    // What leaves no new prompt behind is no run: a cleared line, a completion listing.
    for (const char key : QByteArray("ls /et"))
        filter->filter(QByteArray(1, key));
    shows(prompt + QStringLiteral("ls /et"));
    filter->filter("\t");
    screen = TerminalScreenLine{prompt + QStringLiteral("ls /etc/"), prompt.size() + 8};
    filter->noteOutput(QStringLiteral("\r\netc/  etcd/\r\n") + prompt + QStringLiteral("ls /etc/"));
    filter->noteScreen();
    filter->filter("\x15");
    shows(prompt);

    const auto sent = events(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("event_type"), QStringLiteral("unchecked_command"));
    EXPECT_EQ(sent[0].value("status"), QStringLiteral("error"));
    EXPECT_EQ(sent[0].value("metadata").toObject().value("command"), QStringLiteral("touch /tmp/x"));
}
