/*
 * Checks how the workspace process turns raw bytes into lines and how it reads a locale text.
 * Bytes go in through feed(), one call for each read, and finish() marks the end of the input;
 * complete lines come out as line signals. A reading closes with ended, or with failed on
 * malformed UTF-8 or an overlong line, after which neither further bytes nor finish() bring
 * anything more.
 */
#include "features/database_workspace/process/database_workspace_entry.h"
#include "features/database_workspace/process/database_workspace_input.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *name;
    // Each entry is a separate feed() call, so the place of a cut is part of the case.
    QList<QByteArray> reads;
    QStringList lines;
};

TEST(WorkspaceInput, LinesSplitAtEveryEndingAcrossReads)
{
    // A CR ends its line at once, and an LF opening the next read belongs to it: "a\r" then
    // "\nb\n" gives a and b with no blank line between. In the cut character, c3 and a9 form one
    // é, so decoding each read by itself would fail.
    const QList<SplitCase> cases = {
        {"lf", {"a\nb\n"}, {"a", "b"}},
        {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
        {"cr", {"a\rb\r"}, {"a", "b"}},
        {"cr ends one read, lf opens the next", {"a\r", "\nb\n"}, {"a", "b"}},
        {"cr then a new line in the next read", {"a\r", "b\n"}, {"a", "b"}},
        {"blank line between", {"a\n\nb\n"}, {"a", "", "b"}},
        {"line cut inside a character", {"\xc3", "\xa9t\xc3\xa9\n"}, {QStringLiteral("été")}},
        {"last line without an ending", {"a\nb"}, {"a", "b"}},
    };
    for (const SplitCase &c : cases) {
        DatabaseWorkspaceInput input(-1);
        QStringList lines;
        QObject::connect(&input, &DatabaseWorkspaceInput::line, [&](const QString &line) { lines.append(line); });
        QSignalSpy ended(&input, &DatabaseWorkspaceInput::ended);
        for (const QByteArray &read : c.reads)
            input.feed(read);
        // Hands over a last line that has no ending; after a final line break it adds no empty
        // line.
        input.finish();
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(ended.size(), 1) << c.name;
    }
}

TEST(WorkspaceInput, MalformedUtf8StopsTheReading)
{
    DatabaseWorkspaceInput input(-1);
    QStringList lines;
    QObject::connect(&input, &DatabaseWorkspaceInput::line, [&](const QString &line) { lines.append(line); });
    QSignalSpy failed(&input, &DatabaseWorkspaceInput::failed);
    QSignalSpy ended(&input, &DatabaseWorkspaceInput::ended);
    // The byte ff never occurs in UTF-8. The line before it has already been delivered, while the
    // bad line and the one after it are dropped.
    input.feed("good\nbad \xff\nlater\n");
    input.finish();
    EXPECT_EQ(lines, QStringList{"good"});
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(ended.size(), 0);
}

// A line that never ends is not kept growing: the reading stops at the cap, in pieces or whole.
TEST(WorkspaceInput, ALineOverTheCapStopsTheReading)
{
    // Small pieces go over the cap gradually across many reads, the large one within a single
    // read.
    for (const qsizetype piece : {qsizetype(64 * 1024), DatabaseWorkspaceInput::kMaxLineBytes + 1}) {
        DatabaseWorkspaceInput input(-1);
        QStringList lines;
        QObject::connect(&input, &DatabaseWorkspaceInput::line, [&](const QString &line) { lines.append(line); });
        QSignalSpy failed(&input, &DatabaseWorkspaceInput::failed);
        input.feed("{\"profile\":1}\n");
        const QByteArray chunk(piece, 'x');
        // Stops at the first failure, or once more than the cap has been fed.
        for (qsizetype fed = 0; fed <= DatabaseWorkspaceInput::kMaxLineBytes && failed.isEmpty(); fed += piece)
            input.feed(chunk);
        input.feed("\nlater\n");
        input.finish();
        EXPECT_EQ(lines, QStringList{"{\"profile\":1}"}) << piece;
        EXPECT_EQ(failed.size(), 1) << piece;
    }
    // A line of exactly the cap still passes.
    DatabaseWorkspaceInput input(-1);
    qsizetype longest = 0;
    QObject::connect(&input, &DatabaseWorkspaceInput::line, [&](const QString &line) { longest = line.size(); });
    // The cap counts the line without its ending, and 'y' is one byte, so bytes and characters
    // agree here.
    input.feed(QByteArray(DatabaseWorkspaceInput::kMaxLineBytes, 'y') + "\n");
    EXPECT_EQ(longest, DatabaseWorkspaceInput::kMaxLineBytes);
}

TEST(WorkspaceInput, LocaleTexts)
{
    // Hyphen and underscore both separate the parts, and a language alone gets its usual
    // territory, as "de" does.
    const struct {
        const char *text;
        std::optional<QString> name;
    } cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-x", std::nullopt},
        {"de", QStringLiteral("de_DE")},
        {"pt-BR", QStringLiteral("pt_BR")},
        {"zh_Hant_TW", QStringLiteral("zh_TW")},
    };
    for (const auto &c : cases) {
        const std::optional<QLocale> locale = databaseWorkspaceLocale(QString::fromUtf8(c.text));
        EXPECT_EQ(locale ? std::optional<QString>(locale->name()) : std::nullopt, c.name) << c.text;
    }
    // QLocale::name() leaves out the script, so "zh_Hant_TW" reads zh_TW above; only these checks
    // show that the script was kept.
    EXPECT_EQ(databaseWorkspaceLocale(QStringLiteral("zh-Hans"))->script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(databaseWorkspaceLocale(QStringLiteral("zh_Hant_TW"))->script(), QLocale::TraditionalHanScript);
}

} // namespace
