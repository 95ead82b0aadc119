/*
 * Copies whole folder trees to a real SSH server and back, cancels such copies midway and deletes
 * a remote tree, then compares both sides file by file. Each transfer runs on its own context, so
 * counters, skip lists and the cancel flag start clean, while the preferences behind the contexts
 * last for the whole test. That sharing lets a second transfer go on with the parts a canceled one
 * left. Results are compared as maps keyed by relative path, so a missing, extra or altered file
 * makes the maps unequal.
 */
#include "memory_preference_store.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_file_transfers.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "features/sftp/sftp_tree_walks.h"
#include "l10n/localization_scope.h"
#include "ssh/sftp_channel.h"
#include "sftp_test_files.h"
#include "sftp_test.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>

// Folders of many files against a real sshd: copied both ways, interrupted and resumed,
// deleted with progress.
class SftpFoldersTest : public SftpTest {
protected:
    SftpFoldersTest() : SftpTest(QStringLiteral("folders")) {}

    SftpTransferContext freshContext()
    {
        // The server text must come out the same for each context of a test: records of partial
        // files are stored under a key that contains it, and a different text would hide them from
        // the next transfer.
        SftpTransferContext context;
        context.channel = sftp;
        context.preferences = &preferences;
        context.server = QStringLiteral("127.0.0.1:%1").arg(server->port());
        return context;
    }

    // Relative path -> content of every file under a local folder.
    static QMap<QString, QByteArray> localTree(const QString &root)
    {
        QMap<QString, QByteArray> files;
        // Hidden files are listed too, so a skipped name such as .git that was copied by mistake
        // would show up. Folders are not listed, which is why empty ones need a check of their
        // own.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(root).relativeFilePath(path), readLocal(path));
        }
        return files;
    }

    // Relative path -> SHA-256 of every file under a remote folder, as the server sees it.
    QMap<QString, QString> remoteSums(const QString &root)
    {
        // Running find inside the folder gives paths relative to it. The root goes between single
        // quotes, so it must not contain one. If cd fails the map is simply empty, and the
        // caller's comparison fails.
        const SshExecResult result =
            runTask(client.exec(QStringLiteral("cd '%1' && find . -type f -exec sha256sum {} +").arg(root)), kSshTaskLimitMs);
        QMap<QString, QString> sums;
        for (const QByteArray &line : result.standardOutput.split('\n')) {
            // A line is 64 hex digits, two separator characters, then "./" and the path, so the
            // path starts at 64 + 2 + 2 = 68. The length check drops the empty piece after the
            // last line break.
            if (line.size() > 67)
                sums.insert(QString::fromUtf8(line.mid(68)), QString::fromLatin1(line.left(64)));
        }
        return sums;
    }

    static QMap<QString, QString> sumsOf(const QMap<QString, QByteArray> &files)
    {
        QMap<QString, QString> sums;
        for (auto it = files.begin(); it != files.end(); ++it)
            sums.insert(it.key(), sha256(it.value()));
        return sums;
    }

    LocalizationScope texts;
    QTemporaryDir local;
    MemoryPreferenceStore store;
    // Holds on to the store above, so it is declared after it and destroyed before it.
    SftpPreferences preferences{store};
};

TEST_F(SftpFoldersTest, ManyFilesCopyBothWaysIdenticalAndSkippedNamesAreTold)
{
    // 600 files in nested folders (empty ones, odd sizes, one large enough for striped
    // lanes), an empty folder, and what the default patterns skip.
    const QString tree = local.filePath(QStringLiteral("tree"));
    QMap<QString, QByteArray> expected;
    for (int i = 0; i < 600; ++i) {
        // 7 and 3 share no factor, so the files spread over 21 folders. File 100 becomes
        // d2/e1/f100.bin and is empty, as is every fiftieth file: 12 empty ones in all.
        const QString relative = QStringLiteral("d%1/e%2/f%3.bin").arg(i % 7).arg(i % 3).arg(i);
        const qint64 size = i % 50 == 0 ? 0 : QRandomGenerator::global()->bounded(1, 70000);
        expected.insert(relative, randomBytes(size));
    }
    expected.insert(QStringLiteral("big.bin"), randomBytes(9 * 1024 * 1024 + 17));
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // For big.bin the path part is ".", which makes the tree folder itself. Most calls name a
        // folder that already exists, and that must not be an error.
        local_files::makePath(tree + QLatin1Char('/') + QFileInfo(it.key()).path());
        ASSERT_TRUE(writeLocal(tree + QLatin1Char('/') + it.key(), it.value()));
    }
    local_files::makePath(tree + QStringLiteral("/empty"));
    local_files::makePath(tree + QStringLiteral("/.git/objects"));
    // Left out of the expected map on purpose: if .git were copied, the byte total, the file count
    // and the checksums would all be off.
    ASSERT_TRUE(writeLocal(tree + QStringLiteral("/.git/HEAD"), "ref"));
    local_files::makePath(tree + QStringLiteral("/d1/node_modules"));

    SftpTransferContext up = freshContext();
    // Starts at -1 so that a callback that never ran can't pass for a measured size.
    qint64 measured = -1;
    up.measured = [&](qint64 bytes) { measured = bytes; };
    const QString remote = folder + QStringLiteral("/tree");
    const qint64 sent = runTask(sftpUploadDirectory(up, tree, remote), kSshTaskLimitMs);
    qint64 total = 0;
    for (const QByteArray &bytes : std::as_const(expected))
        total += bytes.size();
    EXPECT_EQ(sent, total);
    EXPECT_EQ(measured, total);
    EXPECT_EQ(up.filesDone, expected.size());
    EXPECT_EQ(up.filesTotal, expected.size());
    // Equals the total only because nothing was there to resume; a resumed transfer moves fewer
    // bytes than it returns.
    EXPECT_EQ(up.control->moved.load(), total);
    EXPECT_EQ(remoteSums(remote), sumsOf(expected));
    EXPECT_TRUE(runTask(sftpTryStat(sftp, remote + QStringLiteral("/empty")), kSshTaskLimitMs).has_value());
    QStringList skipped;
    for (const SftpSkippedEntry &entry : std::as_const(up.skipped))
        skipped.append(entry.path + (entry.isDir ? QStringLiteral("/") : QString()));
    // Sorted so that this check does not depend on the order of the walk. A skipped folder appears
    // once, without the entries below it: .git/ is listed, .git/HEAD is not.
    skipped.sort();
    EXPECT_EQ(skipped, (QStringList{QStringLiteral(".git/"), QStringLiteral("d1/node_modules/")}));
    EXPECT_EQ(sftpSkippedNote(up), QStringLiteral("2 folders skipped by your skip patterns: .git, d1/node_modules"));

    // Times and permissions went along, and no part is left.
    const SftpEntry big = runTask(sftp->stat(remote + QStringLiteral("/big.bin")), kSshTaskLimitMs);
    EXPECT_EQ(big.modifiedAt, local_files::status(tree + QStringLiteral("/big.bin"), false)->modified);
    EXPECT_EQ(runTask(client.exec(QStringLiteral("find '%1' -name '*.filepart' | wc -l").arg(remote)), kSshTaskLimitMs).standardOutput.trimmed(),
        QByteArray("0"));

    // And back: a download of the same tree gives the same files.
    SftpTransferContext down = freshContext();
    const QString back = local.filePath(QStringLiteral("back"));
    // The upload left .git out, so the server needs one of its own for the download to skip.
    runTask(client.exec(QStringLiteral("mkdir -p '%1/.git' && echo x > '%1/.git/config'").arg(remote)), kSshTaskLimitMs);
    const qint64 received = runTask(sftpDownloadDirectory(down, remote, back), kSshTaskLimitMs);
    EXPECT_EQ(received, total);
    EXPECT_EQ(down.filesDone, expected.size());
    EXPECT_EQ(localTree(back), expected);
    EXPECT_TRUE(local_files::status(back + QStringLiteral("/empty"), false).has_value());
    ASSERT_EQ(down.skipped.size(), 1);
    EXPECT_EQ(down.skipped[0].path, QStringLiteral(".git"));
}

TEST_F(SftpFoldersTest, InterruptedFolderTransfersResumeTheirParts)
{
    // Three files of 2 MiB at 1 MiB/s: a cancel after a second and a half leaves a part.
    const QString tree = local.filePath(QStringLiteral("src"));
    local_files::makePath(tree + QStringLiteral("/inner"));
    QMap<QString, QByteArray> expected;
    for (const QString &name : {QStringLiteral("a.bin"), QStringLiteral("inner/b.bin"), QStringLiteral("inner/c.bin")}) {
        expected.insert(name, randomBytes(2 * 1024 * 1024));
        ASSERT_TRUE(writeLocal(tree + QLatin1Char('/') + name, expected.value(name)));
    }
    // 6 MiB, which takes about six seconds at the limit below, so the cancel comes well before the
    // end.
    const qint64 total = 3 * 2 * 1024 * 1024;

    struct Direction {
        const char *name;
        bool up;
    };
    for (const Direction direction : {Direction{"upload", true}, Direction{"download", false}}) {
        SCOPED_TRACE(direction.name);
        const QString remote = folder + QStringLiteral("/copy");
        const QString back = local.filePath(QStringLiteral("back"));
        const auto transfer = [&](SftpTransferContext &context) {
            return direction.up ? sftpUploadDirectory(context, tree, remote) : sftpDownloadDirectory(context, remote, back);
        };
        // The download needs a complete remote copy. It is sent with a separate context that has
        // no speed limit, so neither its counters nor its control touch the transfer under test.
        if (!direction.up) {
            SftpTransferContext seed = freshContext();
            runTask(sftpUploadDirectory(seed, tree, remote), kSshTaskLimitMs);
        }

        SftpTransferContext first = freshContext();
        first.control->limitBytesPerSecond = 1024 * 1024;
        // The timer fires while runTask waits. It holds its own copy of the pointer to the
        // control, so it does not depend on the context.
        QTimer::singleShot(1500, [control = first.control] { control->canceled = true; });
        EXPECT_THROW(runTask(transfer(first), kSshTaskLimitMs), SshError);
        EXPECT_LT(first.filesDone, 3);

        // A new control is needed because the old one stays canceled and throttled. The record of
        // the part is found again through the shared preferences.
        SftpTransferContext second = freshContext();
        const qint64 moved = runTask(transfer(second), kSshTaskLimitMs);
        // The return value counts the whole tree, the control only the bytes of this run. With 1.5
        // MiB confirmed earlier, that would be 6 MiB returned and about 4.5 MiB moved.
        EXPECT_EQ(moved, total);
        // The interrupted part went on from where it was confirmed.
        EXPECT_LT(second.control->moved.load(), total);
        if (direction.up) {
            EXPECT_EQ(remoteSums(remote), sumsOf(expected));
            // Clears the way for the download pass, which seeds the same remote folder again.
            runTask(client.exec(QStringLiteral("rm -rf '%1'").arg(remote)), kSshTaskLimitMs);
        } else {
            EXPECT_EQ(localTree(back), expected);
        }
    }
}

TEST_F(SftpFoldersTest, RemoteFolderIsDeletedWithProgress)
{
    const QString tree = folder + QStringLiteral("/doomed");
    runTask(client.exec(QStringLiteral("mkdir -p '%1/a/b' '%1/c' && cd '%1' && for i in $(seq 1 300); do echo $i > a/f$i; done"
                                       " && touch c/x a/b/y && ln -s /etc c/link")
                            .arg(tree)),
        kSshTaskLimitMs);
    QList<qint64> counts;
    const std::function<void(qint64)> removed = [&](qint64 count) { counts.append(count); };
    // A folder can be removed over SFTP only once it is empty, so the contents go first and the
    // tree's own folder is the last step counted.
    runTask(sftpDeleteRemoteTree(sftp, tree, removed), kSshTaskLimitMs);
    // 300 + 2 files, a link, four folders; one step at a time.
    ASSERT_EQ(counts.size(), 307);
    EXPECT_EQ(counts.first(), 1);
    EXPECT_EQ(counts.last(), 307);
    EXPECT_FALSE(runTask(sftpTryStat(sftp, tree), kSshTaskLimitMs).has_value());
    // The link was removed, not followed.
    EXPECT_TRUE(runTask(sftpTryStat(sftp, QStringLiteral("/etc/hostname")), kSshTaskLimitMs).has_value());
}
