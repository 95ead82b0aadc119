/*
 * Moves random data between a temporary local directory and a folder on the test SSH server, then
 * compares both ends by digest or by bytes. The tests build a request with paths and an offset,
 * run it on the fixture's open SFTP channel and wait for the task to finish or fail. A control
 * object shared with a running upload sets its speed, cancels it and tells how many bytes were
 * confirmed. Failures are examined as SshError values, whose kind and SFTP status tell a refused
 * operation from a canceled transfer or a lost connection.
 */
#include "ssh/sftp_channel.h"
#include "sftp_test_files.h"
#include "sftp_test.h"
#include "tcp_proxy.h"
#include "ssh/file_names.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

class SftpDataPathTest : public SftpTest {
protected:
    SftpDataPathTest() : SftpTest(QStringLiteral("data")) {}

    // Empties the remote folder before removing it, since SFTP removes only empty directories. The
    // loop handles plain files in one level: a test that makes a subdirectory has to remove it
    // itself.
    void TearDown() override
    {
        if (sftp) {
            // An exception that escaped from here would be counted as a failure of the test, so a
            // cleanup that cannot finish is ignored.
            try {
                for (const SftpEntry &entry : runTask(sftp->list(folder), kSshTaskLimitMs))
                    runTask(sftp->remove(folder + QLatin1Char('/') + entry.name), kSshTaskLimitMs);
                runTask(sftp->removeDirectory(folder), kSshTaskLimitMs);
            } catch (const std::exception &) {
            }
        }
    }

    QTemporaryDir local;
};

TEST_F(SftpDataPathTest, BulkCopiesArriveWholeUnderAnyName)
{
    // Several megabytes keep many requests in flight on every upload lane; the odd tail
    // ends in a short request. The names hold blanks, quotes and a byte that is not UTF-8.
    const QByteArray source = randomBytes(6 * 1024 * 1024 + 12345);
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so the name survives only if decoding
    // and encoding are exact opposites.
    const QString name = QStringLiteral("it's a \"file\" ") + decodeFileName(QByteArray("\xff\xfe.bin"));
    const QString localSource = local.filePath(name);
    ASSERT_TRUE(writeLocal(localSource, source));
    const QString remote = folder + QLatin1Char('/') + name;

    SftpUploadRequest up;
    up.localPath = localSource;
    up.remotePath = remote;
    // The test keeps its own reference to the control, so the confirmed count can still be read
    // once the upload is over.
    const auto upControl = std::make_shared<SftpTransferControl>();
    EXPECT_EQ(runTask(sftp->upload(up, upControl), kSshTaskLimitMs), source.size());
    EXPECT_EQ(upControl->confirmed.load(), source.size());
    EXPECT_EQ(runTask(sftp->sha256(remote), kSshTaskLimitMs), sha256(source));

    const QList<SftpEntry> listing = runTask(sftp->list(folder), kSshTaskLimitMs);
    ASSERT_EQ(listing.size(), 1);
    // Compared as encoded bytes, because those are what the server stores as the name.
    EXPECT_EQ(encodeFileName(listing.first().name), encodeFileName(name));
    EXPECT_EQ(listing.first().size, source.size());

    SftpDownloadRequest down;
    down.remotePath = remote;
    down.localPath = local.filePath(QStringLiteral("back"));
    EXPECT_EQ(runTask(sftp->download(down), kSshTaskLimitMs), source.size());
    EXPECT_EQ(sha256(readLocal(down.localPath)), sha256(source));

    // Bounded reads stop at their length; an empty file reads as nothing.
    EXPECT_EQ(runTask(sftp->read(remote, 100, 70000), kSshTaskLimitMs), source.mid(100, 70000));
    // Writing no bytes must still create the file, or the read and the digest below would fail on
    // a missing path.
    runTask(sftp->write(folder + QStringLiteral("/empty"), 0, QByteArray(), true), kSshTaskLimitMs);
    EXPECT_TRUE(runTask(sftp->read(folder + QStringLiteral("/empty"), 0, 1 << 20), kSshTaskLimitMs).isEmpty());
    EXPECT_EQ(runTask(sftp->sha256(folder + QStringLiteral("/empty")), kSshTaskLimitMs), sha256(QByteArray()));
}

TEST_F(SftpDataPathTest, ResumedCopiesContinueFromTheirOffset)
{
    const QByteArray source = randomBytes(3 * 1024 * 1024);
    const QString localSource = local.filePath(QStringLiteral("source"));
    ASSERT_TRUE(writeLocal(localSource, source));
    // 1,048,583 bytes: seven past a 32 KiB boundary, so a resume that rounds its offset to whole
    // requests would spoil the digest.
    const qint64 offset = 1024 * 1024 + 7;

    // The remote part holds the first `offset` bytes; the rest follows without truncation.
    const QString remote = folder + QStringLiteral("/part");
    runTask(sftp->write(remote, 0, source.left(offset), true), kSshTaskLimitMs);
    SftpUploadRequest up;
    up.localPath = localSource;
    up.remotePath = remote;
    up.offset = offset;
    // Truncating here would drop the first 1,048,583 bytes, which this upload does not send again.
    up.truncate = false;
    runTask(sftp->upload(up), kSshTaskLimitMs);
    EXPECT_EQ(runTask(sftp->sha256(remote), kSshTaskLimitMs), sha256(source));

    // A local part longer than its trusted offset is cut back to it before appending.
    const QString localPart = local.filePath(QStringLiteral("part"));
    // Appending behind the 5000 extra bytes would give 3,150,728 bytes instead of 3,145,728.
    ASSERT_TRUE(writeLocal(localPart, source.left(offset) + QByteArray(5000, 'x')));
    SftpDownloadRequest down;
    down.remotePath = remote;
    down.localPath = localPart;
    down.offset = offset;
    // The result counts the whole file, including the part that was already there, not just the
    // 2,097,145 bytes fetched now.
    EXPECT_EQ(runTask(sftp->download(down), kSshTaskLimitMs), source.size());
    EXPECT_EQ(sha256(readLocal(localPart)), sha256(source));
}

TEST_F(SftpDataPathTest, CanceledUploadKeepsOnlyConfirmedBytesTrusted)
{
    const QByteArray source = randomBytes(4 * 1024 * 1024);
    const QString localSource = local.filePath(QStringLiteral("source"));
    ASSERT_TRUE(writeLocal(localSource, source));
    const QString remote = folder + QStringLiteral("/canceled");

    // Slowed to 1 MiB/s so the cancel lands in the middle.
    const auto control = std::make_shared<SftpTransferControl>();
    control->limitBytesPerSecond = 1024 * 1024;
    // At this rate the full 4 MiB needs about four seconds, so a cancel after 1.2 seconds leaves a
    // good part unsent.
    QTimer::singleShot(1200, [control] { control->canceled = true; });
    SftpUploadRequest up;
    up.localPath = localSource;
    up.remotePath = remote;
    const SshError canceled = failureOf([&] { runTask(sftp->upload(up, control), kSshTaskLimitMs); });
    EXPECT_EQ(canceled.kind(), SshError::Canceled);

    const qint64 confirmed = control->confirmed.load();
    EXPECT_GT(confirmed, 0);
    EXPECT_LT(confirmed, source.size());
    // The confirmed count must describe an unbroken prefix, as a resume would start from it.
    // Counting a later block while an earlier one was still missing would make this comparison
    // fail. Bytes beyond the count may exist remotely and are not checked.
    EXPECT_EQ(runTask(sftp->read(remote, 0, confirmed), kSshTaskLimitMs), source.left(confirmed));
}

TEST_F(SftpDataPathTest, BandwidthLimitHoldsWhateverTheRequestSize)
{
    // 256 KiB at 64 KiB/s: four seconds, though each request is 32 KiB and a one-second
    // cap on a single wait would let it finish in less.
    const QByteArray source = randomBytes(256 * 1024);
    const QString localSource = local.filePath(QStringLiteral("slow"));
    ASSERT_TRUE(writeLocal(localSource, source));
    const auto control = std::make_shared<SftpTransferControl>();
    control->limitBytesPerSecond = 64 * 1024;
    SftpUploadRequest up;
    up.localPath = localSource;
    up.remotePath = folder + QStringLiteral("/slow");
    QElapsedTimer clock;
    clock.start();
    runTask(sftp->upload(up, control), kSshTaskLimitMs);
    // Only a lower bound, so a slow machine does not fail it. If one of the eight requests goes
    // out without a wait, the other seven at half a second each still take 3.5 seconds.
    EXPECT_GE(clock.elapsed(), 3400);
}

TEST_F(SftpDataPathTest, ReplaceIsAtomicAndStatusCodesReachTheCaller)
{
    EXPECT_TRUE(sftp->supportsAtomicReplace());
    const QString target = folder + QStringLiteral("/target");
    const QString part = folder + QStringLiteral("/target.filepart");
    runTask(sftp->write(target, 0, QByteArray("old"), true), kSshTaskLimitMs);
    runTask(sftp->write(part, 0, QByteArray("new"), true), kSshTaskLimitMs);

    // Plain SFTP v3 rename refuses an existing target; replace puts the part in place.
    const SshError refused = failureOf([&] { runTask(sftp->rename(part, target), kSshTaskLimitMs); });
    EXPECT_EQ(refused.kind(), SshError::Sftp);
    // The name that is taken is the one named; a missing source names the source.
    EXPECT_TRUE(refused.message().startsWith(target + QStringLiteral(": "))) << refused.message().toStdString();
    const QString nothing = folder + QStringLiteral("/nothing");
    const SshError gone = failureOf([&] { runTask(sftp->rename(nothing, target), kSshTaskLimitMs); });
    EXPECT_TRUE(gone.message().startsWith(nothing + QStringLiteral(": "))) << gone.message().toStdString();
    // Needs the part file intact, so this also shows that the refused rename left it alone.
    runTask(sftp->replace(part, target), kSshTaskLimitMs);
    EXPECT_EQ(runTask(sftp->read(target, 0, 100), kSshTaskLimitMs), QByteArray("new"));
    // One entry remains: the part's name is gone and no helper file stays behind.
    EXPECT_EQ(runTask(sftp->list(folder), kSshTaskLimitMs).size(), 1);

    const SshError missing = failureOf([&] { runTask(sftp->stat(folder + QStringLiteral("/nothing")), kSshTaskLimitMs); });
    // Status 2 is SFTP's "no such file"; the 3 expected below is "permission denied".
    EXPECT_EQ(missing.sftpStatus(), 2);
    // The test user may not write here.
    const SshError denied = failureOf([&] { runTask(sftp->write(QStringLiteral("/etc/tarvex-denied"), 0, QByteArray("x"), true), kSshTaskLimitMs); });
    EXPECT_EQ(denied.sftpStatus(), 3);

    // Attributes set are read back; lstat sees a link itself.
    SftpSetAttributes attributes;
    attributes.permissions = 0640;
    // SFTP v3 sends access and modification time as a pair, in whole seconds.
    attributes.accessedAt = 1'600'000'000;
    attributes.modifiedAt = 1'700'000'000;
    runTask(sftp->setAttributes(target, attributes), kSshTaskLimitMs);
    const SftpEntry entry = runTask(sftp->stat(target), kSshTaskLimitMs);
    // The mask drops the file type bits that a server reports along with the mode: 0100640 becomes
    // 0640.
    EXPECT_EQ(entry.permissions & 07777, 0640u);
    EXPECT_EQ(entry.modifiedAt, 1'700'000'000);
    EXPECT_TRUE(entry.uid.has_value());
}

TEST_F(SftpDataPathTest, LostConnectionFailsTheTransferAsConnectionLevel)
{
    // Only this test's own client goes through the proxy. The fixture's connection survives the
    // cut and can still clean up the folder.
    TcpProxy proxy(server->port(), 0);
    SshClient viaProxy;
    connect(viaProxy, options(proxy.port()));
    SftpChannel *remote = runTask(viaProxy.openSftp(), kSshTaskLimitMs);
    const QByteArray source = randomBytes(2 * 1024 * 1024);
    const QString localSource = local.filePath(QStringLiteral("source"));
    ASSERT_TRUE(writeLocal(localSource, source));

    const auto control = std::make_shared<SftpTransferControl>();
    // Two MiB at this rate take about four seconds, so the cut after one second hits a running
    // transfer.
    control->limitBytesPerSecond = 512 * 1024;
    QTimer::singleShot(1000, [&proxy] { proxy.cut(); });
    SftpUploadRequest up;
    up.localPath = localSource;
    up.remotePath = folder + QStringLiteral("/cut");
    const SshError lost = failureOf([&] { runTask(remote->upload(up, control), kSshTaskLimitMs); });
    EXPECT_TRUE(lost.kind() == SshError::Network || lost.kind() == SshError::Closed) << lost.message().toStdString();
    // -1 means that no SFTP status came with the failure, unlike the 2 and 3 of an operation the
    // server answered.
    EXPECT_EQ(lost.sftpStatus(), -1);
}
