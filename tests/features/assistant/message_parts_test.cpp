#include "features/assistant/message_parts.h"
#include "features/assistant/slash_command.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageParts, SplitsTextAndFences)
{
    const QList<MessagePart> parts = message_parts::split(QStringLiteral(
        "Check first:\n```bash\n$ df -h\n```\nthen\n```python\nprint(1)\n```\n```Bash \nnot a fence```"));
    ASSERT_EQ(parts.size(), 5);
    EXPECT_FALSE(parts[0].code);
    EXPECT_EQ(parts[0].text, QStringLiteral("Check first:"));
    EXPECT_TRUE(parts[1].shell);
    EXPECT_EQ(parts[1].language, QStringLiteral("bash"));
    EXPECT_EQ(parts[1].insertCommand, QStringLiteral("df -h"));
    EXPECT_EQ(parts[2].text, QStringLiteral("then"));
    EXPECT_TRUE(parts[3].code);
    EXPECT_FALSE(parts[3].shell);
    EXPECT_FALSE(parts[4].code); // a language word followed by a blank is no fence
    EXPECT_TRUE(message_parts::split(QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(message_parts::split(QStringLiteral("```\nsudo apt update\n```")).first().shell);
    EXPECT_FALSE(message_parts::split(QStringLiteral("```\nget-Service\n```")).first().shell);
}

TEST(MessageParts, DestructiveTable)
{
    const std::pair<const char *, bool> cases[] = {
        {"rm -rf /tmp/x", true},          {"rm -fr build", true},         {"rm -r -f build", true},
        {"sudo rm --recursive --force /", true}, {"rm -Rf x", true},       {"rm -r build", false},
        {"rm -f file", false},            {"find . -name '*.log' -delete", true}, {"dd if=/dev/zero of=x", true},
        {"sudo useradd bob", false},      {"mkfs.ext4 /dev/sdb1", true},  {"cat img > /dev/sda", true},
        {"truncate -s 0 log", true},      {"iptables -F", true},          {"iptables -L", false},
        {"SHUTDOWN -h now", true},        {"reboot", true},               {"halt", true},
        {"poweroff", true},               {"chmod -R 777 /", true},       {"chown --recursive a /srv", true},
        {"chmod 644 file", false},        {"DROP TABLE users;", true},    {"TRUNCATE TABLE logs;", true},
        {"apt remove nginx", true},       {"yum remove httpd", true},     {"df -h", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(message_parts::looksDestructive(QString::fromUtf8(text)), expected) << text;
}

TEST(MessageParts, PromptsStrippedForInsert)
{
    EXPECT_EQ(message_parts::commandForInsert(QStringLiteral("$ cd /srv   \n> ls\nPS C:\\Users\\me> Get-Service  \n  plain")),
              QStringLiteral("cd /srv\nls\nGet-Service\n  plain"));
    EXPECT_EQ(message_parts::commandForInsert(QStringLiteral("$ $ echo")), QStringLiteral("$ echo"));
}

TEST(SlashCommands, MatchingLookupAndFollowUp)
{
    const auto words = [](const QList<SlashCommand> &commands) {
        QStringList list;
        for (const SlashCommand &command : commands)
            list << command.command;
        return list;
    };
    EXPECT_EQ(SlashCommand::matching(QStringLiteral("  /  ")).size(), 9);
    EXPECT_EQ(words(SlashCommand::matching(QStringLiteral("/check disk"))), QStringList{QStringLiteral("/check-disk")});
    EXPECT_EQ(words(SlashCommand::matching(QStringLiteral("/report"))), QStringList{QStringLiteral("/generate-report")});
    EXPECT_EQ(words(SlashCommand::matching(QStringLiteral("/ssh"))), QStringList{QStringLiteral("/check-security")});
    EXPECT_TRUE(SlashCommand::matching(QStringLiteral("run /check-disk")).isEmpty());
    EXPECT_TRUE(SlashCommand::find(QStringLiteral(" /CHECK-DISK ")).has_value());
    EXPECT_FALSE(SlashCommand::find(QStringLiteral("/check-disk now")).has_value());

    const SlashCommand disk = *SlashCommand::find(QStringLiteral("/check-disk"));
    EXPECT_EQ(disk.commandsFor(std::nullopt).first(), QStringLiteral("df -h"));
    TerminalAiContext windows;
    windows.remoteOsVersion = QStringLiteral("WINDOWS 11");
    EXPECT_TRUE(disk.commandsFor(windows).first().startsWith(QStringLiteral("Get-PSDrive")));
    EXPECT_TRUE(SlashCommand::find(QStringLiteral("/suggest-fix"))->commandsFor(std::nullopt).isEmpty());
    EXPECT_EQ(SlashCommand::followUp(QStringLiteral("P"), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("  ")),
              QStringLiteral("P\n\nThe user approved this read-only diagnostic workflow.\nCommands requested:\n- a\n- b\n\n"
                             "Captured terminal output after running the workflow:\n(No terminal output captured.)\n\n"
                             "Use only this captured output and existing terminal context as evidence. Start with findings, then risks, then recommended next steps."));
}

} // namespace
