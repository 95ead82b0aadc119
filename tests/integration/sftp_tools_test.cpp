#include "features/sftp/local_files.h"
#include "features/sftp/sftp_remote_text.h"
#include "features/sftp/sftp_tree_walks.h"
#include "ssh/sftp_channel.h"
#include "sftp_test_files.h"
#include "sftp_test.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

// Folder sizes, the remote search, saving a remote file and digests, against the real
// server as the test user.
class SftpToolsTest : public SftpTest {
protected:
    SftpToolsTest() : SftpTest(QStringLiteral("tools")) {}

    QString shell(const QString &command)
    {
        const SshExecResult result = runTask(client.exec(command), kSshTaskLimitMs);
        EXPECT_EQ(result.exitCode, 0) << command.toStdString() << ": " << result.combinedOutput.toStdString();
        return QString::fromUtf8(result.standardOutput).trimmed();
    }

};

TEST_F(SftpToolsTest, FolderSizeCountsFilesSkipsPatternsAndEndsCycles)
{
    // 10 bytes, two of 5 below, a .git folder the default patterns skip, and a link to
    // the folder above (remote: counted as itself; local: a cycle that must end).
    shell(QStringLiteral("cd '%1' && mkdir -p t/sub t/.git empty && printf 0123456789 > t/ten && printf abcde > t/sub/a"
                         " && printf fghij > t/sub/b && printf xxxxxxxxxxxxxxxx > t/.git/objects && ln -s .. t/sub/up")
              .arg(folder));
    const SftpSkipPatterns skip(QStringLiteral(".git,node_modules"));
    auto count = std::make_shared<SftpSizeCount>();
    runTask(sftpWalkRemoteSize(sftp, folder + QStringLiteral("/t"), skip, count), kSshTaskLimitMs);
    const qint64 linkSize = QStringLiteral("..").size();
    EXPECT_EQ(count->items.load(), 4);
    EXPECT_EQ(count->bytes.load(), 20 + linkSize);

    auto none = std::make_shared<SftpSizeCount>();
    runTask(sftpWalkRemoteSize(sftp, folder + QStringLiteral("/empty"), skip, none), kSshTaskLimitMs);
    EXPECT_EQ(none->items.load(), 0);
    // A stopped walk counts nothing more.
    auto stopped = std::make_shared<SftpSizeCount>();
    stopped->stop = true;
    runTask(sftpWalkRemoteSize(sftp, folder + QStringLiteral("/t"), skip, stopped), kSshTaskLimitMs);
    EXPECT_EQ(stopped->items.load(), 0);

    // The same tree on this machine: the link to the folder above is followed once.
    QTemporaryDir local;
    writeLocal(local.filePath(QStringLiteral("ten")), "0123456789");
    ASSERT_TRUE(QDir(local.path()).mkpath(QStringLiteral("sub")));
    writeLocal(local.filePath(QStringLiteral("sub/a")), "abcde");
    ASSERT_EQ(::symlink("..", local.filePath(QStringLiteral("sub/up")).toUtf8().constData()), 0);
    SftpSizeCount here;
    walkLocalSize(local.path(), skip, here);
    EXPECT_EQ(here.items.load(), 2);
    EXPECT_EQ(here.bytes.load(), 15);
}

TEST_F(SftpToolsTest, SearchMatchesAnyCaseDownToDepthTwenty)
{
    // "deep" is at depth 1, so its d19 is at depth 20 (listed) and d20 at 21 (not listed).
    QString d19 = QStringLiteral("deep");
    for (int level = 1; level <= 19; ++level)
        d19 += QStringLiteral("/d%1").arg(level);
    const QString d20 = d19 + QStringLiteral("/d20");
    shell(QStringLiteral("cd '%1' && mkdir -p logs %2/d21 && printf x > syslog && printf x > logs/App.LOG && printf x > notes"
                         " && printf x > %3/d19-log && printf x > %2/d20-log")
              .arg(folder, d20, d19));
    const QStringList found = runTask(sftpSearchRemote(sftp, folder, QStringLiteral("log")), kSshTaskLimitMs);
    for (const QString &path : {QStringLiteral("syslog"), QStringLiteral("logs"), QStringLiteral("logs/App.LOG"), d19 + QStringLiteral("/d19-log")})
        EXPECT_TRUE(found.contains(folder + QLatin1Char('/') + path)) << path.toStdString();
    EXPECT_FALSE(found.contains(folder + QStringLiteral("/notes")));
    EXPECT_FALSE(found.contains(folder + QLatin1Char('/') + d20 + QStringLiteral("/d20-log")));
    EXPECT_EQ(found.size(), 4);
}

TEST_F(SftpToolsTest, SavingReplacesInOneStepKeepsTheModeAndFollowsLinks)
{
    shell(QStringLiteral("cd '%1' && printf 'old text' > conf && chmod 640 conf && ln -s conf link").arg(folder));
    const QString conf = folder + QStringLiteral("/conf");
    runTask(sftpSaveFile(sftp, folder + QStringLiteral("/link"), "new text\n", false), kSshTaskLimitMs);
    EXPECT_EQ(shell(QStringLiteral("cat '%1'").arg(conf)), QStringLiteral("new text"));
    EXPECT_EQ(shell(QStringLiteral("stat -c %a '%1'").arg(conf)), QStringLiteral("640"));
    // The link still points at the file; no temporary file is left.
    EXPECT_EQ(shell(QStringLiteral("readlink '%1/link'").arg(folder)), QStringLiteral("conf"));
    EXPECT_EQ(shell(QStringLiteral("ls -A '%1' | wc -l").arg(folder)), QStringLiteral("2"));
    // With the times set, both are the moment of saving.
    runTask(sftpSaveFile(sftp, conf, "x", true), kSshTaskLimitMs);
    EXPECT_EQ(shell(QStringLiteral("stat -c '%X %Y' '%1' | awk '{print ($1 == $2)}'").arg(conf)), QStringLiteral("1"));
    EXPECT_EQ(shell(QStringLiteral("date -r '%1' +%Y").arg(conf)), QString::number(QDate::currentDate().year()));

    // A save that fails (the folder may not be written) leaves the file as it was.
    shell(QStringLiteral("chmod 555 '%1'").arg(folder));
    EXPECT_THROW(runTask(sftpSaveFile(sftp, conf, "lost", false), kSshTaskLimitMs), SshError);
    shell(QStringLiteral("chmod 755 '%1'").arg(folder));
    EXPECT_EQ(shell(QStringLiteral("cat '%1'").arg(conf)), QStringLiteral("x"));
}

TEST_F(SftpToolsTest, LocalAndRemoteDigestsAgree)
{
    QTemporaryDir local;
    const QByteArray bytes = randomBytes(300 * 1024 + 7);
    for (const auto &[name, content] : {std::pair{QStringLiteral("empty"), QByteArray()}, std::pair{QStringLiteral("data"), bytes}}) {
        ASSERT_TRUE(writeLocal(local.filePath(name), content));
        runTask(sftp->write(folder + QLatin1Char('/') + name, 0, content, true), kSshTaskLimitMs);
        EXPECT_EQ(local_files::sha256(local.filePath(name)), sha256(content)) << name.toStdString();
        EXPECT_EQ(runTask(sftp->sha256(folder + QLatin1Char('/') + name), kSshTaskLimitMs), sha256(content)) << name.toStdString();
    }
    EXPECT_EQ(local_files::readHead(local.filePath(QStringLiteral("data")), 1000), bytes.left(1000));
    EXPECT_THROW(local_files::sha256(local.filePath(QStringLiteral("missing"))), LocalFileError);
}
