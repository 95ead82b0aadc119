/*
 * Moves single files and folders between a local temporary folder and a real SSH server, first by
 * calling the transfer functions directly and then through the queue. The direct tests share the
 * fixture's context and change its settings or replace its control between steps. Partial files
 * resume only when a record in the preferences fits the source, so the tests plant both parts and
 * records to provoke each case. The queue tests hand the queue callbacks for its channel, settings
 * and reconnects, and wait on job status while the event loop runs.
 */
#include "memory_preference_store.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_file_transfers.h"
#include "features/sftp/sftp_transfer_queue.h"
#include "l10n/localization_scope.h"
#include "ssh/sftp_channel.h"
#include "sftp_test_files.h"
#include "sftp_test.h"
#include "tcp_proxy.h"
#include "ssh/file_names.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

// Keeps one context for a whole test. A step that cancels, throttles or counts bytes needs a new
// control before the next one, since those values stay in the old control.
class SftpTransfersTest : public SftpTest {
protected:
    SftpTransfersTest() : SftpTest(QStringLiteral("xfer")) {}

    void SetUp() override
    {
        // Has to come first: the channel is null until the base class has connected.
        SftpTest::SetUp();
        context.channel = sftp;
        context.preferences = &sftpPreferences;
        context.server = QStringLiteral("127.0.0.1:%1").arg(server->port());
    }

    // Runs a command on the server as the test user.
    void shell(const QString &command)
    {
        const SshExecResult result = runTask(client.exec(command), kSshTaskLimitMs);
        // A failed assertion leaves only this helper, not the test that called it. The test is
        // marked as failed but goes on.
        ASSERT_EQ(result.exitCode, 0) << command.toStdString() << ": " << result.combinedOutput.toStdString();
    }

    QString remoteSum(const QString &path) { return runTask(sftp->sha256(path), kSshTaskLimitMs); }

    LocalizationScope texts;
    QTemporaryDir local;
    MemoryPreferenceStore store;
    // Declared after the store it refers to, so it is destroyed first.
    SftpPreferences sftpPreferences{store};
    SftpTransferContext context;
};

TEST_F(SftpTransfersTest, FolderDownloadFollowsLinksEndsCyclesAndSkipsNames)
{
    // A tree with a link to a file, a link to a folder, a link back up (a cycle), odd
    // names, and a folder the default patterns skip.
    shell(QStringLiteral("cd '%1' && mkdir -p tree/sub tree/node_modules other && printf hello > tree/sub/a.txt"
                         " && printf 'with blank' > 'tree/name with blank' && printf quoted > \"tree/it's \\\"q\\\"\""
                         " && printf latin > \"tree/$(printf 'caf\\351')\" && printf skip > tree/node_modules/x"
                         " && printf target > other/t.txt && ln -s sub/a.txt tree/filelink && ln -s ../other tree/dirlink"
                         " && ln -s .. tree/sub/up && printf odd > 'tree/back\\slash'")
              .arg(folder));
    // Links are copied as what they point to, which is what makes the link back up in tree/sub a
    // possible endless loop.
    context.settings.symlinkCopyMode = SftpSymlinkMode::Follow;
    const QString target = local.filePath(QStringLiteral("tree"));
    runTask(sftpDownloadDirectory(context, folder + QStringLiteral("/tree"), target), kSshTaskLimitMs);

    EXPECT_EQ(readLocal(target + QStringLiteral("/sub/a.txt")), QByteArray("hello"));
    EXPECT_EQ(readLocal(target + QStringLiteral("/filelink")), QByteArray("hello"));
    // A link to a folder arrives as a folder.
    EXPECT_TRUE(local_files::status(target + QStringLiteral("/dirlink"), false)->isDir);
    // The file lies outside the downloaded tree, in other, so it can only have come through the
    // link.
    EXPECT_EQ(readLocal(target + QStringLiteral("/dirlink/t.txt")), QByteArray("target"));
    EXPECT_EQ(readLocal(target + QStringLiteral("/name with blank")), QByteArray("with blank"));
    EXPECT_EQ(readLocal(target + QStringLiteral("/it's \"q\"")), QByteArray("quoted"));
    // The name holds the single byte E9, which is not valid UTF-8. Decoding it here and encoding
    // it again in readLocal must give back the same byte, or the file isn't found.
    EXPECT_EQ(readLocal(target + QLatin1Char('/') + decodeFileName(QByteArray("caf\xe9"))), QByteArray("latin"));
    EXPECT_FALSE(local_files::status(target + QStringLiteral("/node_modules"), false).has_value());
    // A name that could not be written safely here is left out and named; the rest arrives.
    EXPECT_EQ(context.skippedNames, QStringList{QStringLiteral("back\\slash")});
    EXPECT_EQ(sftpSkippedNote(context), QStringLiteral("1 folder skipped by your skip patterns: node_modules · Skipped unsafe names: back\\slash"));
    // The cycle was entered at most once more: no endless nesting.
    EXPECT_FALSE(local_files::status(target + QStringLiteral("/sub/up/sub/up"), false).has_value());

    // With links skipped, none of them arrives.
    const QString skipped = local.filePath(QStringLiteral("skipped"));
    context.settings.symlinkCopyMode = SftpSymlinkMode::Skip;
    runTask(sftpDownloadDirectory(context, folder + QStringLiteral("/tree"), skipped), kSshTaskLimitMs);
    EXPECT_FALSE(local_files::status(skipped + QStringLiteral("/filelink"), false).has_value());
    EXPECT_FALSE(local_files::status(skipped + QStringLiteral("/dirlink"), false).has_value());
    EXPECT_TRUE(local_files::status(skipped + QStringLiteral("/sub/a.txt"), false).has_value());

    // The size walk leaves skipped names out and counts links as themselves (and every file
    // it lists, the one a download leaves out too).
    const qint64 size = runTask(sftpRemoteSize(sftp, folder + QStringLiteral("/tree"), true, QStringLiteral(".git,node_modules")), kSshTaskLimitMs);
    // The five files have 5 + 10 + 6 + 5 + 3 = 29 bytes. A link counts the length of its target
    // text, 9 + 8 + 2 = 19, which makes 48. The file in node_modules is not in the sum, nor is the
    // one in other, which is reached only through a link.
    EXPECT_EQ(size, 5 + 10 + 6 + 5 + 3 + QByteArray("sub/a.txt").size() + QByteArray("../other").size() + QByteArray("..").size());
}

TEST_F(SftpTransfersTest, FolderUploadEndsLocalLinkCycles)
{
    const QString tree = local.filePath(QStringLiteral("up"));
    local_files::makePath(tree + QStringLiteral("/inner"));
    ASSERT_TRUE(writeLocal(tree + QStringLiteral("/inner/f.bin"), QByteArray("payload")));
    // The link in inner points at the tree's top folder, so following it blindly would give
    // inner/loop/inner/loop without end.
    ASSERT_EQ(::symlink("..", encodeFileName(tree + QStringLiteral("/inner/loop")).constData()), 0);
    context.settings.symlinkCopyMode = SftpSymlinkMode::Follow;
    runTask(sftpUploadDirectory(context, tree, folder + QStringLiteral("/up")), kSshTaskLimitMs);
    // Asks for up to 100 bytes and gets the 7 that exist, so extra bytes at the end would show
    // too.
    EXPECT_EQ(runTask(sftp->read(folder + QStringLiteral("/up/inner/f.bin"), 0, 100), kSshTaskLimitMs), QByteArray("payload"));
    // An inner folder below loop would mean that the upload had gone around the cycle.
    const std::optional<SftpEntry> loop = runTask(sftpTryStat(sftp, folder + QStringLiteral("/up/inner/loop/inner")), kSshTaskLimitMs);
    EXPECT_FALSE(loop.has_value());
}

TEST_F(SftpTransfersTest, PartsResumeOnlyForTheSourceTheyWereRecordedWith)
{
    const QByteArray first = randomBytes(4 * 1024 * 1024);
    const QString source = local.filePath(QStringLiteral("source.bin"));
    ASSERT_TRUE(writeLocal(source, first));
    const QString remote = folder + QStringLiteral("/dest.bin");

    // Interrupted half way: the part and its record stay.
    context.control->limitBytesPerSecond = 1024 * 1024;
    // Copies the pointer, because context.control is replaced further down and the timer must keep
    // acting on the control of this upload.
    QTimer::singleShot(1500, [control = context.control] { control->canceled = true; });
    EXPECT_THROW(runTask(sftpUploadFile(context, source, remote), kSshTaskLimitMs), SshError);
    const std::optional<SftpEntry> part = runTask(sftpTryStat(sftp, remote + QStringLiteral(".filepart")), kSshTaskLimitMs);
    ASSERT_TRUE(part.has_value());
    EXPECT_GT(part->size, 0);
    // The destination name stays free until the upload is complete; unfinished data is kept only
    // under the .filepart name.
    EXPECT_FALSE(runTask(sftpTryStat(sftp, remote), kSshTaskLimitMs).has_value());

    // The same source resumes from the confirmed offset: only the rest is sent.
    context.control = std::make_shared<SftpTransferControl>();
    runTask(sftpUploadFile(context, source, remote), kSshTaskLimitMs);
    EXPECT_GT(context.control->moved.load(), 0);
    EXPECT_LT(context.control->moved.load(), first.size());
    EXPECT_EQ(remoteSum(remote), sha256(first));
    EXPECT_FALSE(runTask(sftpTryStat(sftp, remote + QStringLiteral(".filepart")), kSshTaskLimitMs).has_value());

    // A part left for another version of the source (other time) starts over.
    runTask(sftp->write(remote + QStringLiteral(".filepart"), 0, first.left(1000), true), kSshTaskLimitMs);
    // The key must match the one the upload builds, or this would only test a part without a
    // record. Both versions of the source are 4 MiB, so the size can't tell them apart; the
    // recorded time of 1 has to.
    sftpPreferences.setPartial(QStringLiteral("up %1 %2.filepart").arg(context.server, remote), SftpPartialRecord{first.size(), 1, 1000});
    const QByteArray second = randomBytes(4 * 1024 * 1024);
    ASSERT_TRUE(writeLocal(source, second));
    context.control = std::make_shared<SftpTransferControl>();
    runTask(sftpUploadFile(context, source, remote), kSshTaskLimitMs);
    // Had the 1000 bytes been reused, only 4193304 of the 4194304 would have been moved.
    EXPECT_EQ(context.control->moved.load(), second.size());
    EXPECT_EQ(remoteSum(remote), sha256(second));

    // A stray part nobody recorded is not trusted either.
    runTask(sftp->write(remote + QStringLiteral(".filepart"), 0, QByteArray(5000, 'x'), true), kSshTaskLimitMs);
    // Runs on the control of the upload before, so its byte count says nothing here. The digest
    // decides: 5000 kept x bytes at the start would change it.
    runTask(sftpUploadFile(context, source, remote), kSshTaskLimitMs);
    EXPECT_EQ(remoteSum(remote), sha256(second));

    // Downloads: the same rules on the local side, and the time is kept.
    const QString back = local.filePath(QStringLiteral("back.bin"));
    // Planted without a record, so the download must drop these bytes and start from the
    // beginning.
    ASSERT_TRUE(writeLocal(back + QStringLiteral(".filepart"), QByteArray(3000, 'y')));
    runTask(sftpDownloadFile(context, remote, back), kSshTaskLimitMs);
    EXPECT_EQ(sha256(readLocal(back)), sha256(second));
    EXPECT_FALSE(local_files::status(back + QStringLiteral(".filepart"), false).has_value());
    EXPECT_EQ(local_files::status(back, false)->modified, runTask(sftp->stat(remote), kSshTaskLimitMs).modifiedAt);

    // A download that fails before any byte arrives leaves no empty part behind.
    shell(QStringLiteral("chmod 000 '%1'").arg(remote));
    const QString denied = local.filePath(QStringLiteral("denied.bin"));
    EXPECT_THROW(runTask(sftpDownloadFile(context, remote, denied), kSshTaskLimitMs), SshError);
    EXPECT_FALSE(local_files::status(denied + QStringLiteral(".filepart"), false).has_value());
    EXPECT_FALSE(local_files::status(denied, false).has_value());
}

TEST_F(SftpTransfersTest, QueueRetriesAfterTheConnectionDropsAndEndsIdentical)
{
    // The queue's session goes through a relay that the test cuts mid-transfer; the
    // retry reconnects through it and resumes.
    TcpProxy proxy(server->port(), 0);
    std::unique_ptr<SshClient> viaProxy;
    SftpChannel *channel = nullptr;
    // Used for the first connection and for each reconnect. The coroutine reaches its variables
    // through this lambda object, so the lambda must outlive the tasks it returns.
    const auto open = [&]() -> QCoro::Task<> {
        viaProxy = std::make_unique<SshClient>();
        // The old channel went with the old client. Until the new one is open, or if connecting
        // fails, the queue gets null instead of a dangling pointer.
        channel = nullptr;
        SshConnectOptions settings = options(proxy.port());
        const SshClient::HostKeyCheck trust = [](SshHostKey) -> QCoro::Task<bool> { co_return true; };
        co_await viaProxy->connectToHost(settings, trust);
        channel = co_await viaProxy->openSftp();
    };
    runTask(open(), kSshTaskLimitMs);

    SftpSettings settings;
    // 6 MiB take about three seconds at this rate, so the cut after 1.5 seconds lands
    // mid-transfer.
    settings.bandwidthLimitBytesPerSecond = 2 * 1024 * 1024;
    int reconnects = 0;
    QStringList failures;
    SftpTransferQueue::Dependencies deps;
    // Handed over as a function because the channel is a different object after each reconnect.
    deps.channel = [&] { return channel; };
    deps.reconnect = [&]() -> QCoro::Task<> {
        ++reconnects;
        // A failed reconnect is not passed on as an exception; the queue can tell from the
        // channel, which is then still null.
        try {
            co_await open();
        } catch (const std::exception &) {
        }
    };
    deps.settings = [&] { return settings; };
    deps.preferences = &sftpPreferences;
    deps.server = QStringLiteral("relay");
    deps.failed = [&](const QString &text) { failures.append(text); };
    SftpTransferQueue queue(deps);

    const QByteArray source = randomBytes(6 * 1024 * 1024);
    const QString localSource = local.filePath(QStringLiteral("big.bin"));
    ASSERT_TRUE(writeLocal(localSource, source));
    const QString remote = folder + QStringLiteral("/big.bin");
    const int id = queue.enqueue(SftpTransferDirection::ToRemote, QStringLiteral("big.bin"), false, localSource, remote);
    QTimer::singleShot(1500, [&proxy] { proxy.cut(); });
    ASSERT_TRUE(waitUntil([&] { return sftpStatusEnded(queue.job(id)->status); }, kSshTaskLimitMs));

    // Used only until the next job is added; after that, jobs are looked up again by id.
    const SftpTransferJob *job = queue.job(id);
    EXPECT_EQ(job->status, SftpTransferStatus::Done) << job->message.value_or(QString()).toStdString();
    EXPECT_GE(reconnects, 1);
    // Each retry reconnects exactly once, and the first run is not counted as an attempt.
    EXPECT_EQ(job->attempts, reconnects);
    // Succeeded after a retry: no error text stays with it or its record.
    EXPECT_FALSE(job->message.has_value());
    EXPECT_FALSE(sftpPreferences.history().first().error.has_value());
    EXPECT_EQ(sftpPreferences.history().first().status, QStringLiteral("Done"));
    EXPECT_EQ(remoteSum(remote), sha256(source));
    EXPECT_TRUE(failures.isEmpty());

    // Permission refusals fail at once, without a retry.
    const int denied = queue.enqueue(SftpTransferDirection::ToRemote, QStringLiteral("x"), false, localSource, QStringLiteral("/etc/tarvex-x"));
    ASSERT_TRUE(waitUntil([&] { return sftpStatusEnded(queue.job(denied)->status); }, kSshTaskLimitMs));
    EXPECT_EQ(queue.job(denied)->status, SftpTransferStatus::Failed);
    EXPECT_EQ(queue.job(denied)->attempts, 0);
    // The list was empty before, so this also shows that the failure was reported just once.
    EXPECT_EQ(failures, QStringList{QStringLiteral("Permission denied. Check target folder permissions or choose a writable location.")});
}

TEST_F(SftpTransfersTest, QueueRunsOneJobPerDestinationAndCancelsQueuedJobsAtOnce)
{
    SftpSettings settings;
    // Room for all three jobs, so the second one can only be waiting because of its destination.
    settings.parallelTransfers = 3;
    // Slows the 1 MiB file to about a second or more, long enough to pause it while it runs.
    settings.bandwidthLimitBytesPerSecond = 1024 * 1024;
    SftpTransferQueue::Dependencies deps;
    deps.channel = [&] { return sftp; };
    deps.settings = [&] { return settings; };
    deps.preferences = &sftpPreferences;
    SftpTransferQueue queue(deps);

    const QString localSource = local.filePath(QStringLiteral("one.bin"));
    ASSERT_TRUE(writeLocal(localSource, randomBytes(1024 * 1024)));
    const QString remote = folder + QStringLiteral("/same.bin");
    const int first = queue.enqueue(SftpTransferDirection::ToRemote, QStringLiteral("one.bin"), false, localSource, remote);
    const int second = queue.enqueue(SftpTransferDirection::ToRemote, QStringLiteral("one.bin"), false, localSource, remote);
    const int third = queue.enqueue(SftpTransferDirection::ToRemote, QStringLiteral("one.bin"), false, localSource, remote + QStringLiteral("2"));
    // Two jobs into one destination never run together.
    EXPECT_TRUE(queue.job(first)->running);
    EXPECT_FALSE(queue.job(second)->running);
    EXPECT_EQ(queue.job(second)->status, SftpTransferStatus::Queued);
    EXPECT_TRUE(queue.job(third)->running);
    // A waiting job has nothing to wind down, so its status and history entry must be there as
    // soon as the call returns.
    queue.cancel(second);
    EXPECT_EQ(queue.job(second)->status, SftpTransferStatus::Canceled);
    EXPECT_EQ(sftpPreferences.history().first().status, QStringLiteral("Canceled"));
    EXPECT_EQ(sftpPreferences.history().first().error, QStringLiteral("Canceled"));

    queue.pause(first);
    // Unlike the canceled job, this one is running and reaches Paused only after its transfer has
    // stopped, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return queue.job(first)->status == SftpTransferStatus::Paused; }, kSshTaskLimitMs));
    const qint64 pausedAt = queue.job(first)->transferred;
    queue.resume(first);
    ASSERT_TRUE(waitUntil([&] { return sftpStatusEnded(queue.job(first)->status) && sftpStatusEnded(queue.job(third)->status); }, kSshTaskLimitMs));
    EXPECT_EQ(queue.job(first)->status, SftpTransferStatus::Done);
    // Progress must not fall back after a pause. At the end it shows the full 1048576 bytes of the
    // file, not just those sent since resuming.
    EXPECT_GE(queue.job(first)->transferred, pausedAt);
    EXPECT_EQ(queue.job(first)->transferred, 1024 * 1024);

    // Retry puts an ended job back at its place, counters reset.
    queue.retry(second);
    // Whether it is queued or already running is left open; it only must not be canceled any more.
    EXPECT_NE(queue.job(second)->status, SftpTransferStatus::Canceled);
    ASSERT_TRUE(waitUntil([&] { return sftpStatusEnded(queue.job(second)->status); }, kSshTaskLimitMs));
    EXPECT_EQ(queue.job(second)->status, SftpTransferStatus::Done);
    // All three jobs have ended, so clearing the finished ones has to leave an empty list.
    queue.clearFinished();
    EXPECT_TRUE(queue.jobs().isEmpty());
}
