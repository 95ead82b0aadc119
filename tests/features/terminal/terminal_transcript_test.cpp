/*
 * Checks how terminal text becomes a readable history with secrets blanked out, and how actions
 * are routed to a terminal tab. A transcript takes output and typed input in arbitrary pieces,
 * keeps the unfinished line between calls and files it once a line break arrives. Reading back
 * gives the newest entries, oldest first. The registry test sits on top of this: commands are
 * looked up by tab id, and unregistering a tab also empties its recorded context.
 */
#include "features/terminal/terminal_command_registry.h"
#include "features/terminal/terminal_context_registry.h"
#include "features/terminal/terminal_transcript.h"

#include <gtest/gtest.h>

namespace {

// Each string is one recordOutput call, so the places where a case is split stand for the borders
// between reads.
TerminalTranscript outputOf(const QStringList &chunks)
{
    TerminalTranscript transcript;
    for (const QString &chunk : chunks)
        transcript.recordOutput(chunk);
    return transcript;
}

} // namespace

TEST(TerminalTranscriptTest, OutputBecomesCleanedLines)
{
    struct Case {
        const char *name;
        QStringList chunks;
        QString lines;
    };
    // Cleaning has to work on the joined line, not on each chunk. "\x1b[3" and "1mred" form one
    // colour sequence only together, and "API_K", "EY=sk-12", "34 done" hide the value sk-1234 up
    // to the space. A key with nothing after it, as in "secret=", stays as it is.
    const QList<Case> cases{
        {"chunks join into lines", {"a", "b", "c\r\nd\n"}, "abc\nd"},
        {"colours go", {"\x1b[1;32mOK\x1b[0m\n"}, "OK"},
        {"a window title goes", {"\x1b]0;bob@host: ~\x07$ ls\n"}, "$ ls"},
        {"blank lines are skipped", {"\n   \n\t\nx\n"}, "x"},
        {"a sequence split across reads", {"\x1b[3", "1mred\x1b", "[0m\n"}, "red"},
        {"a secret", {"Token: abc123 rest\n"}, "Token: [redacted] rest"},
        {"a secret split across reads", {"export API_K", "EY=sk-12", "34 done\n"}, "export API_KEY=[redacted] done"},
        {"separators and case", {"PassWord = hunter2 x\npasswd:y\nsecret=\n"}, "PassWord = [redacted] x\npasswd:[redacted]\nsecret="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalTranscript transcript = outputOf(c.chunks);
        EXPECT_EQ(transcript.recentOutput(100), c.lines);
    }
}

TEST(TerminalTranscriptTest, PendingOutputAndLimits)
{
    TerminalTranscript transcript;
    for (int i = 1; i <= 801; ++i)
        transcript.recordOutput(QStringLiteral("line %1\n").arg(i));
    // Without a line break this stays pending, yet it is already redacted and counts as a line in
    // recentOutput: 800 finished lines plus this one make the 801 below.
    transcript.recordOutput(QStringLiteral("password: hunter2"));
    EXPECT_EQ(transcript.pendingOutput(), QStringLiteral("password: [redacted]"));
    EXPECT_EQ(transcript.recentOutput(2), QStringLiteral("line 801\npassword: [redacted]"));
    const QStringList all = transcript.recentOutput(2000).split(QLatin1Char('\n'));
    EXPECT_EQ(all.size(), 801);
    EXPECT_EQ(all.first(), QStringLiteral("line 2"));

    // An output that never ends a line stays bounded and still gets cleaned.
    TerminalTranscript endless;
    // Ten characters more than the pending limit, so the text is filed as a line although no line
    // break came.
    endless.recordOutput(QStringLiteral("token=abc ") + QString(TerminalTranscript::kMaxPendingChars, QLatin1Char('x')));
    EXPECT_TRUE(endless.pendingOutput().isEmpty());
    EXPECT_TRUE(endless.recentOutput(1).startsWith(QStringLiteral("token=[redacted] xxx")));
}

TEST(TerminalTranscriptTest, TypedCommands)
{
    TerminalTranscript transcript;
    // The backspace takes the x away, which leaves "ls". The bare Enter after it records no
    // command.
    transcript.recordInput(QStringLiteral("lx\bs\r"));
    transcript.recordInput(QStringLiteral("\r"));
    transcript.recordInput(QStringLiteral("mysql --password=hunter2 -e 'select 1'\n"));
    // The secret ends at the closing quote, so the quote and the host after it are kept.
    transcript.recordInput(QStringLiteral("curl -H 'API-KEY: k1' host\r"));
    // The emoji is two UTF-16 units in a QString. The delete that arrives in the next call has to
    // remove both, or half a character would be left before the "!".
    transcript.recordInput(QStringLiteral("echo \U0001F600"));
    transcript.recordInput(QStringLiteral("\x7f!\r"));
    EXPECT_EQ(transcript.recentCommands(10),
              (QStringList{"ls", "mysql --password=[redacted] -e 'select 1'", "curl -H 'API-KEY: [redacted]' host",
                           "echo !"}));

    TerminalTranscript many;
    // The history holds 100 commands, so the 101st pushes out cmd1.
    for (int i = 1; i <= 101; ++i)
        many.recordInput(QStringLiteral("cmd%1\r").arg(i));
    const QStringList kept = many.recentCommands(200);
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.first(), QStringLiteral("cmd2"));
    EXPECT_EQ(many.recentCommands(1), QStringList{QStringLiteral("cmd101")});
}

TEST(TerminalRegistryTest, ActionsByTab)
{
    TerminalContextRegistry contexts;
    TerminalCommandRegistry commands(contexts);
    QStringList calls;
    commands.registerActions(
        QStringLiteral("t1"), [&] { calls << "clear"; }, [&](int n) { calls << QStringLiteral("up %1").arg(n); },
        [&](int n) { calls << QStringLiteral("down %1").arg(n); });
    commands.registerInput(QStringLiteral("t1"), [&](const QString &text) { calls << "insert " + text; });

    // Counts of zero or less never reach the view, which is why the first recorded call is "up 5".
    commands.scrollUp(QStringLiteral("t1"), 0);
    commands.scrollDown(QStringLiteral("t1"), -3);
    commands.scrollUp(QStringLiteral("t1"), 5);
    commands.scrollDown(QStringLiteral("t1"), 2);
    commands.clear(QStringLiteral("t1"));
    commands.insertInput(QStringLiteral("t1"), QStringLiteral("df -h"));
    // Tabs without a view: nothing happens.
    commands.clear(QStringLiteral("t2"));
    commands.insertInput(QStringLiteral("t2"), QStringLiteral("x"));
    EXPECT_EQ(calls, (QStringList{"up 5", "down 2", "clear", "insert df -h"}));

    contexts.recordInput(QStringLiteral("t1"), QStringLiteral("ls\r"));
    // Drops the tab's callbacks and its context together: the count of calls stays at four, and
    // the "ls" recorded just before is gone.
    commands.unregister(QStringLiteral("t1"));
    commands.clear(QStringLiteral("t1"));
    commands.insertInput(QStringLiteral("t1"), QStringLiteral("x"));
    EXPECT_EQ(calls.size(), 4);
    EXPECT_TRUE(contexts.recentCommands(QStringLiteral("t1"), 10).isEmpty());
}
