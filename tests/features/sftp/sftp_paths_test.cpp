/*
 * Covers the plain functions under the SFTP browser: joining and resolving paths, starting
 * folders, checks on names and link targets, the display of sizes, dates and durations, and the
 * sorting and filtering of entries. Most tests are tables of input and expected output and share
 * no state. Only the format test changes something global, the locale, inside a block that
 * restores it. The link test is the one that touches the disk, in temporary folders.
 */
#include "features/sftp/sftp_file_entry.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_paths.h"

#include "l10n/localization_scope.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sftp_paths;

TEST(SftpPaths, RemoteResolveHandlesRootsDrivesAndTrailingSlashes)
{
    struct Case {
        const char *folder;
        const char *name;
        bool windows;
        const char *expected;
    };
    // Going up stops at the root: "/" stays "/", and a drive root stays as it was written, even as
    // "C:\". On Windows the parent of "/home" is "c:/", not "/". A trailing slash is dropped
    // before going up, so "/tmp/" leads to "/" and not to "/tmp". Blanks around the folder are
    // cut, and an empty folder counts as the root.
    const Case cases[] = {
        {"/home/ann", "..", false, "/home"},
        {"/home", "..", false, "/"},
        {"/home", "..", true, "c:/"},
        {"/", "..", false, "/"},
        {"c:/Users", "..", true, "c:/"},
        {"c:/", "..", true, "c:/"},
        {"C:\\", "..", true, "C:\\"},
        {"/tmp/", "..", false, "/"},
        {"/tmp/", "a", false, "/tmp/a"},
        {"/", "etc", false, "/etc"},
        {"", "etc", false, "/etc"},
        {"  /srv  ", "x", false, "/srv/x"},
        {"c:/Users/ann", "..", true, "c:/Users"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(remoteResolve(QString::fromUtf8(c.folder), QString::fromUtf8(c.name), c.windows), QString::fromUtf8(c.expected))
            << c.folder << " + " << c.name;
}

TEST(SftpPaths, JoinsLocalResolveAndBasenames)
{
    EXPECT_EQ(joinRemote(QStringLiteral("/"), QStringLiteral("a")), QStringLiteral("/a"));
    // A separator that is already there is not doubled. The local join does the same with a
    // backslash.
    EXPECT_EQ(joinRemote(QStringLiteral("/x/"), QStringLiteral("a")), QStringLiteral("/x/a"));
    EXPECT_EQ(joinLocal(QStringLiteral("C:\\data\\"), QStringLiteral("a")), QStringLiteral("C:\\data\\a"));
    EXPECT_EQ(joinLocal(QStringLiteral("/home/ann"), QStringLiteral("a")), QStringLiteral("/home/ann/a"));
    EXPECT_EQ(localResolve(QStringLiteral("/home/ann"), QStringLiteral("..")), QStringLiteral("/home"));
    EXPECT_EQ(localResolve(QStringLiteral("/home"), QStringLiteral("..")), QStringLiteral("/"));
    EXPECT_EQ(basename(QStringLiteral("/a/b.txt")), QStringLiteral("b.txt"));
    // Both kinds of slash separate names, whatever system the path comes from.
    EXPECT_EQ(basename(QStringLiteral("c:\\x\\y")), QStringLiteral("y"));
    EXPECT_EQ(basename(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(SftpPaths, StartingFoldersFollowTheRemoteSystem)
{
    // The result is an ordered list of folders. The system name is recognised with blanks around
    // it and more words behind it, and the Windows list does not use the user name.
    EXPECT_EQ(initialRemotePaths(QStringLiteral(" Windows Server 2022 "), QStringLiteral("ann")),
        (QStringList{QStringLiteral("c:/"), QStringLiteral("C:/"), QStringLiteral("/")}));
    EXPECT_EQ(initialRemotePaths(QStringLiteral("macOS 14"), QStringLiteral("ann")),
        (QStringList{QStringLiteral("/Users/ann"), QStringLiteral("/")}));
    EXPECT_EQ(initialRemotePaths(QStringLiteral("Ubuntu"), QStringLiteral("  ")), (QStringList{QStringLiteral("/home/root"), QStringLiteral("/")}));
    EXPECT_TRUE(isWindowsRoot(QStringLiteral("D:")));
    EXPECT_TRUE(isWindowsRoot(QStringLiteral("d:\\")));
    EXPECT_FALSE(isWindowsRoot(QStringLiteral("d:/x")));
    // A drive is just the letter and the colon, with blanks cut; with a slash behind it, it is a
    // root and no longer a drive.
    EXPECT_TRUE(isWindowsDrive(QStringLiteral(" e: ")));
    EXPECT_FALSE(isWindowsDrive(QStringLiteral("e:/")));
}

TEST(SftpPaths, NamesFromServersMustNotLeaveTheirFolder)
{
    // Rejected are the empty name, the two dot names, either kind of slash on any system, and an
    // embedded null character.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("..\\x"),
             QStringLiteral("a") + QChar(0) + QStringLiteral("b")})
        EXPECT_FALSE(isSafeEntryName(bad)) << bad.toStdString();
    // Dots alone do not make a name bad: "..." and "a..b" are ordinary file names, so a search for
    // ".." inside the name would be too strict.
    for (const QString &good : {QStringLiteral("..."), QStringLiteral(".hidden"), QStringLiteral("it's \"q\" x"), QStringLiteral("a..b")})
        EXPECT_TRUE(isSafeEntryName(good)) << good.toStdString();

    // A link inside the chosen folder that points outside it leads outside.
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    // Must succeed, or the check on "out/file" below would test a plain path without a link.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("out"))));
    // Neither "new" nor "child" exists yet, and such a path still has to be accepted.
    EXPECT_TRUE(staysInside(root.path(), root.filePath(QStringLiteral("new/child"))));
    EXPECT_TRUE(staysInside(root.path(), root.path()));
    // As text this path lies under the root; only following the link shows that it leaves.
    EXPECT_FALSE(staysInside(root.path(), root.filePath(QStringLiteral("out/file"))));
    // "a" and the first ".." cancel out, and the second ".." climbs above the root.
    EXPECT_FALSE(staysInside(root.path(), root.filePath(QStringLiteral("a/../../x"))));
    // Begins with the root's path as a string but is a neighbour, so comparing prefixes alone
    // would let it through.
    EXPECT_FALSE(staysInside(root.path(), root.path() + QStringLiteral("-sibling/x")));
}

TEST(SftpFormat, SizesDatesAndDurations)
{
    // Units step by 1024 and show one decimal from KB on. The unit is picked before rounding:
    // 1048575 is one byte short of 1 MB, so it stays in KB and rounds up to "1024.0 KB". The last
    // value is 5 GB plus half a GB.
    const std::pair<qint64, const char *> sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {5LL * 1073741824 + 536870912, "5.5 GB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(formatSftpSize(bytes), QString::fromUtf8(text)) << bytes;

    // Month and day have no leading zero, but the hour does.
    EXPECT_EQ(formatSftpDate(QDateTime(QDate(2025, 3, 7), QTime(9, 5))), QStringLiteral("3/7/2025 09:05"));
    EXPECT_EQ(formatSftpDate(QDateTime(QDate(2025, 12, 31), QTime(23, 59))), QStringLiteral("12/31/2025 23:59"));

    {
        // In the user's language: German writes "200,0 MB" and "19.12.2026 08:00".
        LocalizationScope german;
        german.setLocale(QLocale(QLocale::German));
        EXPECT_EQ(formatSftpSize(200LL * 1048576), QStringLiteral("200,0 MB"));
        EXPECT_EQ(formatSftpSize(1048575), QStringLiteral("1024,0 KB"));
        EXPECT_EQ(formatSftpDate(QDateTime(QDate(2026, 12, 19), QTime(8, 0))), QStringLiteral("19.12.2026 08:00"));
        // 3700 seconds are 1 hour, 1 minute and 40 seconds; from an hour on the seconds are
        // dropped.
        const std::pair<qint64, const char *> germanDurations[] = {{59, "59 s"}, {61, "1 Min. 1 s"}, {3700, "1 Std. 1 Min."}};
        for (const auto &[seconds, text] : germanDurations)
            EXPECT_EQ(formatSftpDuration(seconds), QString::fromUtf8(text)) << seconds;
    }
    EXPECT_EQ(formatSftpSize(1536), QStringLiteral("1.5 KB")) << "the English scope is current again";

    const std::pair<qint64, const char *> durations[] = {{0, "0s"}, {59, "59s"}, {61, "1m 1s"}, {3599, "59m 59s"}, {3700, "1h 1m"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(formatSftpDuration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(SftpEntries, OrderKeepsParentAndFoldersFirstInBothDirections)
{
    const QDateTime base(QDate(2025, 1, 1), QTime(0, 0));
    // The values are given by position: name, folder flag, size and time of change. The times are
    // spread so that b.txt is newer than README and alpha newer than zeta.
    const QList<SftpFileEntry> entries = {
        {QStringLiteral("b.txt"), false, 10, base.addSecs(30), {}, {}, false},
        {QStringLiteral("README"), false, 5, base.addSecs(10), {}, {}, false},
        {QStringLiteral("zeta"), true, 0, base, {}, {}, false},
        {QStringLiteral(".."), true, 0, base, {}, {}, false},
        {QStringLiteral("alpha"), true, 0, base.addSecs(99), {}, {}, false},
    };
    const auto names = [](const QList<SftpFileEntry> &list) {
        QStringList result;
        for (const auto &entry : list)
            result.append(entry.name);
        return result.join(QLatin1Char(' '));
    };
    QList<SftpFileEntry> sorted = entries;
    sortSftpEntries(sorted, SftpSortColumn::Name, true);
    // Case is ignored: by character code the capital R would put README before b.txt.
    EXPECT_EQ(names(sorted), QStringLiteral(".. alpha zeta b.txt README"));
    sortSftpEntries(sorted, SftpSortColumn::Size, false);
    // Both folders have size 0, so their order among themselves is left open. Only ".." in front
    // and the files, from the fourth name on, are compared.
    EXPECT_EQ(names(sorted).left(3), QStringLiteral(".. "));
    EXPECT_EQ(names(sorted).section(QLatin1Char(' '), 3), QStringLiteral("b.txt README"));
    sortSftpEntries(sorted, SftpSortColumn::Modified, false);
    // Newest first within each group: alpha at 99 seconds before zeta at 0, then b.txt at 30
    // before README at 10. The files never mix with the folders.
    EXPECT_EQ(names(sorted), QStringLiteral(".. alpha zeta b.txt README"));

    // README and readme are equal under the name order.
    const SftpFileEntry upper{QStringLiteral("README"), false, 0, base, {}, {}, false};
    const SftpFileEntry lower{QStringLiteral("readme"), false, 0, base, {}, {}, false};
    EXPECT_EQ(compareSftpEntries(upper, lower, SftpSortColumn::Name, true), 0);

    const QList<SftpFileEntry> files = {{QStringLiteral(".."), true, 0, base, {}, {}, false},
        {QStringLiteral("notes.txt"), false, 0, base, {}, {}, false}, {QStringLiteral("notes.md"), false, 0, base, {}, {}, false}};
    // The filter is trimmed and ignores case, and ".." stays although it does not match.
    EXPECT_EQ(names(filterSftpEntries(files, QStringLiteral(" TXT "))), QStringLiteral(".. notes.txt"));
    // A filter of blanks counts as none, so all three entries remain.
    EXPECT_EQ(filterSftpEntries(files, QStringLiteral("  ")).size(), 3);
}

TEST(SftpPaths, NamesShowEveryCharacterThatHidesOrReordersText)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("report.txt"), QStringLiteral("report.txt")},
        {QStringLiteral("\u202Etxt.exe"), QStringLiteral("\\u202Etxt.exe")},
        {QStringLiteral("a\u2066b\u2069\u200F"), QStringLiteral("a\\u2066b\\u2069\\u200F")},
        {QStringLiteral("\x1b[31mred"), QStringLiteral("\\e[31mred")},
        {QStringLiteral("two\nlines\r\tx"), QStringLiteral("two\\nlines\\r\\tx")},
        {QStringLiteral("bell\x07\x7f"), QStringLiteral("bell\\x07\\x7F")},
        {QStringLiteral("c1\u0085"), QStringLiteral("c1\\x85")},
        {QStringLiteral("日本語 ü"), QStringLiteral("日本語 ü")},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(sftpVisibleName(name), shown) << name.toStdString();
}
