/*
 * Checks the SFTP rules that need no connection: skip patterns, numbered names for copies, batch
 * renaming, mode input, and folder comparison with the sync plan built on it. The functions take
 * plain values such as names, modes and file entries and return a result or a plan, so each test
 * is a table or a pair of lists. A batch rename is planned as a whole, and a refusal leaves no
 * renames behind. Comparison and sync treat times differently, which the last test shows on the
 * same two lists.
 */
#include "features/sftp/sftp_rules.h"
#include "shown_texts.h"

#include <gtest/gtest.h>

TEST(SftpRules, SkipPatterns)
{
    // The list is split at commas, spaces around an item are dropped, and the empty item between
    // two commas matches nothing below.
    const SftpSkipPatterns skip(QStringLiteral(" .git , node_modules,,*.LOG,build*out"));
    struct Case {
        const char *name;
        bool skipped;
    };
    // Plain names must match in letter case, while patterns with a star ignore it: ".GIT" is kept
    // but "APP.Log" is skipped. A pattern covers the whole name, so "app.log.1" and "rebuildout"
    // stay, and a star may stand for nothing, as in "buildout".
    const Case cases[] = {
        {".git", true},     {".GIT", false},       {"node_modules", true}, {"Node_Modules", false},
        {"app.log", true},  {"APP.Log", true},     {"app.log.1", false},   {"buildout", true},
        {"build-x-out", true}, {"build?out", true}, {"rebuildout", false}, {"git", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(skip.skips(QString::fromUtf8(c.name)), c.skipped) << c.name;
    // "?" and other signs are literal.
    EXPECT_FALSE(SftpSkipPatterns(QStringLiteral("a?c")).skips(QStringLiteral("abc")));
    EXPECT_TRUE(SftpSkipPatterns(QStringLiteral("a?c")).skips(QStringLiteral("a?c")));
    // The dot is literal; taken as a regular expression, "a.c*" would match "abc".
    EXPECT_FALSE(SftpSkipPatterns(QStringLiteral("a.c*")).skips(QStringLiteral("abc")));
}

TEST(SftpRules, NumberedCandidatesKeepTheExtension)
{
    struct Case {
        const char *path;
        int n;
        const char *expected;
    };
    // The number goes before the last dot of the file name, so only ".gz" counts as the extension
    // of "archive.tar.gz". A dot in a folder name is ignored, and ".bashrc" is all extension,
    // which puts the number in front of it.
    const Case cases[] = {
        {"/tmp/report.pdf", 1, "/tmp/report (1).pdf"},
        {"/tmp/archive.tar.gz", 2, "/tmp/archive.tar (2).gz"},
        {"/tmp/README", 1, "/tmp/README (1)"},
        {"/tmp/v1.2/README", 1, "/tmp/v1.2/README (1)"},
        {"/tmp/.bashrc", 3, "/tmp/ (3).bashrc"},
        {"/tmp/data.old", 1, "/tmp/data (1).old"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numberedPathCandidate(QString::fromUtf8(c.path), c.n), QString::fromUtf8(c.expected)) << c.path;
}

TEST(SftpRules, BatchRenamePlansOrRefusesBeforeAnythingRuns)
{
    const QDateTime time;
    const QList<SftpFileEntry> targets = {{QStringLiteral("photos"), true, 0, time, {}, {}, false},
        {QStringLiteral(".bashrc"), false, 0, time, {}, {}, false}, {QStringLiteral("report.tar.gz"), false, 0, time, {}, {}, false}};
    // The names already in the folder include the targets themselves, as well as one entry that is
    // not being renamed.
    const QStringList folder = {QStringLiteral("photos"), QStringLiteral(".bashrc"), QStringLiteral("report.tar.gz"), QStringLiteral("other")};

    // Numbers start at 1 and are padded to two digits. {name} and {ext} together give back the
    // full name, whichever dot it is split at.
    const SftpBatchRenamePlan plan = planBatchRename(targets, QStringLiteral("backup-{n}-{name}{ext}"), folder);
    EXPECT_TRUE(plan.refusal.isEmpty());
    ASSERT_EQ(plan.renames.size(), 3);
    EXPECT_EQ(plan.renames.at(0).second, QStringLiteral("backup-01-photos"));
    EXPECT_EQ(plan.renames.at(1).second, QStringLiteral("backup-02-.bashrc"));
    EXPECT_EQ(plan.renames.at(2).second, QStringLiteral("backup-03-report.tar.gz"));

    // Two entries onto one name, a name that exists, or a path: refused, nothing planned, the
    // reason in the user's language.
    struct Refusal {
        QString pattern;
        QString german;
    };
    const Refusal refusals[] = {{QStringLiteral("same"), QStringLiteral("Das Muster gibt zwei Einträgen den Namen „same“.")},
        {QStringLiteral("other"), QStringLiteral("„other“ ist bereits vorhanden.")},
        {QStringLiteral("x/{n}"), QStringLiteral("„x/01“ ist kein gültiger Name.")}};
    const LanguageSwitch german(QLocale(QLocale::German));
    for (const Refusal &c : refusals) {
        // Leaves the two files without the folder, so the pattern "same" gives both one name, and
        // "x/{n}" becomes "x/01", refused for its slash.
        const SftpBatchRenamePlan refused = planBatchRename(targets.mid(1), c.pattern, folder);
        EXPECT_EQ(refused.refusal, c.german) << c.pattern.toStdString();
        EXPECT_TRUE(refused.renames.isEmpty());
    }
    // A hundred and more entries count with three digits.
    QList<SftpFileEntry> many;
    QStringList names;
    for (int i = 0; i < 100; ++i) {
        many.append({QStringLiteral("f%1").arg(i), false, 0, time, {}, {}, false});
        names.append(many.last().name);
    }
    const SftpBatchRenamePlan counted = planBatchRename(many, QStringLiteral("g{n}"), names);
    ASSERT_EQ(counted.renames.size(), 100);
    // Padding is to two digits at least: the ninth of a hundred is g09, not g009, and the
    // hundredth simply grows to g100.
    EXPECT_EQ(counted.renames.at(8).second, QStringLiteral("g09"));
    EXPECT_EQ(counted.renames.at(99).second, QStringLiteral("g100"));
}

TEST(SftpRules, ModeAnswers)
{
    struct Case {
        const char *answer;
        quint32 current;
        std::optional<quint32> expected;
    };
    // Modes are octal and carry the file type in their upper bits, which an answer never changes:
    // 755 on 0100644 gives 0100755, and a folder's 0040000 stays a folder. Spaces around the
    // answer are dropped; anything but three or four octal digits gives no value.
    const Case cases[] = {
        {"755", 0100644, 0100755},
        {" 644 ", 0104755, 0104644}, // three digits keep set-user-id
        {"4755", 0100644, 0104755},  // four digits set it
        {"0644", 0104755, 0100644},  // and clear it
        {"7777", 0040000, 0047777},
        {"75", 0100644, std::nullopt},
        {"8", 0100644, std::nullopt},
        {"07777", 0100644, std::nullopt},
        {"rwx", 0100644, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applyModeAnswer(QString::fromUtf8(c.answer), c.current), c.expected) << c.answer;
}

TEST(SftpRules, CompareAndSyncRules)
{
    const QDateTime t(QDate(2025, 1, 1), QTime(12, 0));
    const auto file = [](const char *name, qint64 size, QDateTime time) {
        return SftpFileEntry{QString::fromUtf8(name), false, size, time, {}, {}, false, {}};
    };
    const auto folder = [](const char *name, QDateTime time) { return SftpFileEntry{QString::fromUtf8(name), true, 0, time, {}, {}, false, {}}; };
    struct Case {
        SftpFileEntry entry;
        SftpFileEntry other;
        SftpCompareState state;
    };
    // The state describes the first entry as seen against the second. Times less than 3 seconds
    // apart count as equal: 2.9 s is Same, 3 s is Newer or Older. A folder against a file is
    // TypeMismatch although the sizes differ too.
    const Case cases[] = {
        {file("a", 10, t), file("a", 10, t.addMSecs(2900)), SftpCompareState::Same},
        {file("a", 10, t.addSecs(3)), file("a", 10, t), SftpCompareState::Newer},
        {file("a", 10, t), file("a", 10, t.addSecs(3)), SftpCompareState::Older},
        {file("a", 100, t), file("a", 120, t), SftpCompareState::SizeMismatch},
        {folder("a", t), file("a", 120, t), SftpCompareState::TypeMismatch},
        {folder("a", t), folder("a", t.addSecs(1)), SftpCompareState::Same},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareSftpEntry(&c.entry, &c.other), c.state);
    const SftpFileEntry lone = file("x", 1, t);
    // A null pointer stands for an entry that this side does not have.
    EXPECT_EQ(compareSftpEntry(&lone, nullptr), SftpCompareState::OnlyHere);
    EXPECT_EQ(compareSftpEntry(nullptr, &lone), SftpCompareState::Missing);

    // Apart from "halfNewer", the time-based names tell how far the remote copy lies behind the
    // local one. "kind" is a folder here and a file there, and ".." must stay out of the results.
    const QList<SftpFileEntry> local = {folder("..", t), file("same", 5, t), file("twoOlder", 5, t), file("threeOlder", 5, t),
        file("halfNewer", 5, t.addMSecs(2500)), file("sized", 100, t), folder("kind", t), file("onlyLocal", 1, t)};
    const QList<SftpFileEntry> remote = {file("same", 5, t), file("twoOlder", 5, t.addSecs(-2)), file("threeOlder", 5, t.addSecs(-3)),
        file("halfNewer", 5, t), file("sized", 120, t), file("kind", 5, t), file("extra", 1, t)};
    const auto results = compareSftpFolders(local, remote);
    // Keys carry the side as a prefix. A name found on one side only gets an entry on both:
    // OnlyHere where it exists and Missing where it does not.
    EXPECT_EQ(results.value(QStringLiteral("local:halfNewer")), SftpCompareState::Same);
    EXPECT_EQ(results.value(QStringLiteral("remote:extra")), SftpCompareState::OnlyHere);
    EXPECT_EQ(results.value(QStringLiteral("local:extra")), SftpCompareState::Missing);
    EXPECT_FALSE(results.contains(QStringLiteral("local:..")));

    // Local is the source, and true asks for deletions at the target. "twoOlder" is not copied
    // because a lead of exactly 2 s is still too small, while "sized" is copied for its size
    // alone.
    const SftpSyncPlan upload = planSftpSync(local, remote, true);
    QStringList copied;
    for (const auto &entry : upload.toCopy)
        copied.append(entry.name);
    // Times at full precision: 2.5 s newer is copied though the comparison says same.
    EXPECT_EQ(copied, (QStringList{QStringLiteral("threeOlder"), QStringLiteral("halfNewer"), QStringLiteral("sized"),
                          QStringLiteral("kind"), QStringLiteral("onlyLocal")}));
    // "kind" exists on both sides, so despite its differing type it is copied and not listed for
    // deletion.
    ASSERT_EQ(upload.toDelete.size(), 1);
    EXPECT_EQ(upload.toDelete.first().name, QStringLiteral("extra"));
    EXPECT_TRUE(planSftpSync(local, remote, false).toDelete.isEmpty());
    EXPECT_TRUE(planSftpSync({}, {}, true).toCopy.isEmpty());
}
