/*
 * Checks the text helpers behind remote provisioning without a remote host: user name rules, the
 * JSON form of a step, quoting for the POSIX shell and PowerShell, and the decoding of
 * PowerShell's CLIXML. Where a reader is at hand, the text makes a round trip: /bin/sh reads the
 * quoted words back, and the encoded command is decoded again. The other cases compare with fixed
 * expected texts.
 */
#include "core/shell_quote.h"
#include "remote_exec/powershell_text.h"
#include "remote_exec/remote_provision_step.h"
#include "remote_exec/remote_username.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(RemoteUsername, RefusesWhatTheRuleRefusesWithItsMessage)
{
    const QString required = "Remote username is required.";
    const QString shape = "Use 1-32 lowercase letters, numbers, underscore, or hyphen. Start with a letter or underscore.";
    const QString reserved = "This remote username is reserved.";
    // No value means the name is accepted. Outer spaces are dropped before the rules apply: "
    // alice  " passes, "   " counts as missing and " root " as reserved. The 32 and 33 letter
    // names sit on both sides of the length limit.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"", required},
        {"   ", required},
        {"  alice  ", std::nullopt},
        {"a", std::nullopt},
        {"_svc", std::nullopt},
        {"dev-01_x", std::nullopt},
        {"Alice", shape},
        {"1abc", shape},
        {"a.b", shape},
        {"a b", shape},
        {QString(32, 'a'), std::nullopt},
        {QString(33, 'a'), shape},
        {"www-data", reserved},
        {"nobody", reserved},
        {" root ", reserved},
        {"systemd-resolve", reserved},
    };
    for (const auto &[name, expected] : cases) {
        const std::optional<NameRefusal> refused = validateRemoteUsername(name);
        // Turning the refusal into an optional message lets one comparison catch a missing
        // refusal, an unwanted one and a wrong text.
        EXPECT_EQ(refused ? std::optional(refused->message) : std::nullopt, expected) << name.toStdString();
    }
}

TEST(RemoteProvisionStep, WritesItsKeysInOrderAndFailedStepsCarryTheError)
{
    const RemoteProvisionStep step{"create user", "managed SSH provisioning command", 0, " out\n", "", true};
    const QJsonObject failed = RemoteProvisionStep::failed("provision VNC access", "Boom.").toJson();
    EXPECT_EQ(failed.value("command").toString(), "");
    EXPECT_EQ(failed.value("exit_code").toInt(), -1);
    EXPECT_EQ(failed.value("stdout").toString(), "");
    EXPECT_EQ(failed.value("stderr").toString(), "Boom.");
    EXPECT_FALSE(failed.value("ok").toBool());
    // QJsonObject returns its keys sorted, so this list is alphabetical and not in the order of
    // the struct's fields.
    EXPECT_EQ(step.toJson().keys(), (QStringList{"command", "exit_code", "label", "ok", "stderr", "stdout"}));
    // The step keeps the output as it came, with its leading space and line feed.
    EXPECT_EQ(step.toJson().value("stdout").toString(), " out\n");
}

// The shell itself reads each quoted word back as the text it was made from.
TEST(PosixQuoting, EveryTextComesBackAsOneWord)
{
    const QStringList texts{"plain", "", "it's", "'", "''", "a b\tc", "$(id) `id` $HOME", "\\n\"", "new\nline", "日本語 ’"};
    QStringList words;
    for (const QString &text : texts)
        words.append(shellQuote(text));
    QProcess shell;
    // A NUL ends each word because no shell word can contain one, while a line feed occurs in the
    // texts themselves.
    shell.start("/bin/sh", {"-c", "for w in " + words.join(' ') + "; do printf '%s\\0' \"$w\"; done"});
    ASSERT_TRUE(shell.waitForFinished());
    const QList<QByteArray> back = shell.readAllStandardOutput().split('\0');
    // The NUL after the last word leaves one empty piece at the end. A text that fell apart into
    // two words would raise the count.
    ASSERT_EQ(back.size(), texts.size() + 1);
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(back[i]), texts[i]);
}

TEST(PowerShellText, LiteralsDoubleEveryCharacterPowerShellTakesAsAQuote)
{
    // PowerShell also takes the curly marks U+2018 to U+201B as single quotes, so each is doubled
    // as itself. Double quotes and $ stay as they are, since nothing expands inside a
    // single-quoted literal.
    const QList<std::pair<QString, QString>> cases{
        {"alice", "'alice'"},
        {"", "''"},
        {"o'brien", "'o''brien'"},
        {QString::fromUtf8("o\u2019brien"), QString::fromUtf8("'o\u2019\u2019brien'")},
        {QString::fromUtf8("\u2018a\u201A\u201B"), QString::fromUtf8("'\u2018\u2018a\u201A\u201A\u201B\u201B'")},
        {"\"$env:x\"", "'\"$env:x\"'"},
    };
    for (const auto &[text, literal] : cases)
        EXPECT_EQ(powershell_text::literal(text), literal) << text.toStdString();
}

TEST(PowerShellText, EncodedCommandIsUtf16LittleEndianWithoutByteOrderMark)
{
    const QString script = QString::fromUtf8("Write-Output 'caf\u00e9 \u2019'\n");
    const QString command = powershell_text::command(script);
    const QString prefix = "powershell -NoProfile -NonInteractive -EncodedCommand ";
    ASSERT_TRUE(command.startsWith(prefix));
    const QByteArray bytes = QByteArray::fromBase64(command.mid(prefix.size()).toLatin1());
    // Each character here, the accented one and the curly quote included, is one UTF-16 unit of
    // two bytes. A byte order mark would add two more.
    ASSERT_EQ(bytes.size(), script.size() * 2);
    // The length is given because the second byte is NUL; the low byte of "W" comes first.
    EXPECT_EQ(bytes.left(2), QByteArray("W\0", 2));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2), script);
}

TEST(PowerShellCliXml, DecodesErrorsOrOutputAndLeavesOtherTextAlone)
{
    // _x000D__x000A_ stands for a carriage return and line feed. The same error given twice comes
    // out once, and "Error" and "error" both count.
    const QString twoDenied =
        "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
        "<S S=\"Error\">Access denied_x000D__x000A_</S><S S=\"error\">Access denied_x000D__x000A_</S></Objs>";
    // Has no "#< CLIXML" line and is decoded all the same. Blank lines go, each line is trimmed,
    // and the records are joined by line feeds.
    const QString outputOnly =
        "<Objs Version=\"1.1.0.1\"><S S=\"Output\">first_x000D__x000A__x000D__x000A_  second  </S>"
        "<S S=\"Output\">third</S></Objs>";
    // One error is enough to drop the output records. Entities are decoded, and the "At line:1
    // char:1" position is cut off.
    const QString errorBeatsOutput =
        "#< CLIXML\n<Objs><S S=\"Output\">ignored</S><S S=\"Error\" N=\"x\">New-LocalUser : &lt;name&gt; &amp; "
        "&quot;x&quot;_x000D__x000A_At line:1 char:1</S></Objs>";
    // A byte order mark may precede the header; colour sequences are removed, and a record holding
    // only a line break adds nothing.
    const QString withEscapes = QChar(0xFEFF) + QString("#< CLIXML\n<Objs><S S=\"Error\">\x1b[31;1mRed\x1b[0m text_x000A_</S><S S=\"Error\">_x000D__x000A_</S></Objs>");
    // Plain text comes back unchanged, spaces and line feed included, while CLIXML without records
    // gives an empty text.
    const QList<std::pair<QString, QString>> cases{
        {twoDenied, "Access denied"},
        {outputOnly, "first\nsecond\nthird"},
        {errorBeatsOutput, "New-LocalUser : <name> & \"x\""},
        {withEscapes, "Red text"},
        {"  plain output\n", "  plain output\n"},
        {"", ""},
        {"#< CLIXML\n<Objs></Objs>", ""},
    };
    for (const auto &[text, decoded] : cases)
        EXPECT_EQ(decodePowerShellCliXml(text), decoded) << text.toStdString();
}

} // namespace
