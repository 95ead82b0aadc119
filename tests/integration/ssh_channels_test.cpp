#include "core/error_sink.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_channel.h"
#include "ssh/ssh_worker.h"
#include "ssh_test.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <atomic>

class SshChannelsTest : public SshTest {
protected:
    void SetUp() override
    {
        SshTest::SetUp();
        connect(client, options());
    }

    SshClient client;
};

TEST_F(SshChannelsTest, ExecReportsExitCodesAndKeepsStderrApart)
{
    const SshExecResult failed = runTask(client.exec(QStringLiteral("printf out; printf err >&2; exit 7")), kSshTaskLimitMs);
    EXPECT_EQ(failed.exitCode, 7);
    EXPECT_EQ(failed.standardOutput, QByteArray("out"));
    EXPECT_EQ(failed.standardError, QByteArray("err"));
    EXPECT_EQ(failed.combinedOutput.size(), 6);

    const SshExecResult ok = runTask(client.exec(QStringLiteral("true")), kSshTaskLimitMs);
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_TRUE(ok.combinedOutput.isEmpty());

    SshExecOptions withPty;
    withPty.pty = true;
    const SshExecResult terminal = runTask(client.exec(QStringLiteral("test -t 0 && echo tty"), withPty), kSshTaskLimitMs);
    EXPECT_EQ(terminal.exitCode, 0);
    EXPECT_EQ(terminal.standardOutput.trimmed(), QByteArray("tty"));

    // A large output arrives whole (beyond the window libssh re-grants on its own).
    SshExecOptions patient;
    patient.timeoutMs = kSshTaskLimitMs;
    const SshExecResult large = runTask(client.exec(QStringLiteral("head -c 1500000 /dev/zero"), patient), kSshTaskLimitMs);
    EXPECT_EQ(large.standardOutput.size(), 1500000);

    SshExecOptions shortLimit;
    shortLimit.timeoutMs = 1000;
    const SshError timedOut = failureOf([&] { runTask(client.exec(QStringLiteral("sleep 30"), shortLimit), kSshTaskLimitMs); });
    EXPECT_EQ(timedOut.kind(), SshError::Timeout);
    // The connection is still usable after a command timed out.
    EXPECT_EQ(runTask(client.exec(QStringLiteral("echo still")), kSshTaskLimitMs).standardOutput, QByteArray("still\n"));
}

TEST_F(SshChannelsTest, ShellFollowsResizesAndEndsWithItsExitStatus)
{
    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
    ASSERT_NE(shell, nullptr);
    QByteArray output;
    bool finished = false;
    QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { output += bytes; });
    QObject::connect(shell, &SshChannel::finished, [&] { finished = true; });

    shell->write("stty size\n");
    EXPECT_TRUE(waitUntil([&] { return output.contains("24 80"); }, 30000)) << output.constData();
    shell->resize(100, 40);
    shell->write("stty size\n");
    EXPECT_TRUE(waitUntil([&] { return output.contains("40 100"); }, 30000)) << output.constData();
    shell->write("exit 3\n");
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    EXPECT_EQ(shell->exitStatus(), 3);
    EXPECT_FALSE(shell->isOpen());
}

TEST_F(SshChannelsTest, ACommandThatEndsBeforeItsOpenerResumesIsStillHandedOverWithItsEnd)
{
    struct Case {
        const char *command;
        QByteArray output;
        int status;
    };
    for (const Case &c : {Case{"exit 4", "", 4}, Case{"printf gone; exit 5", "gone", 5}}) {
        SCOPED_TRACE(c.command);
        // The worker's answer to the opening and the channel's end, seen on the worker's thread.
        std::atomic<bool> answered = false;
        std::atomic<bool> ended = false;
        SshWorker *worker = client.worker()->worker();
        const QMetaObject::Connection onAnswer = QObject::connect(
            worker, &SshWorker::succeeded, worker, [&answered](quint64, const QVariant &) { answered = true; },
            Qt::DirectConnection);
        const QMetaObject::Connection onEnd = QObject::connect(
            worker, &SshWorker::channelClosed, worker, [&ended](int, int) { ended = true; }, Qt::DirectConnection);
        QCoro::Task<SshChannel *> opening =
            client.openCommand(QString::fromLatin1(c.command), QStringLiteral("xterm-256color"), 80, 24);
        // The UI thread handles no event until the worker has sent both: the opening's answer
        // and the channel's end then wait together in its queue.
        QElapsedTimer waited;
        waited.start();
        while (!(answered && ended) && waited.elapsed() < kSshTaskLimitMs)
            QThread::msleep(5);
        QObject::disconnect(onAnswer);
        QObject::disconnect(onEnd);
        ASSERT_TRUE(answered && ended) << "the worker never sent the opening's answer and the end";
        SshChannel *channel = runTask(std::move(opening), kSshTaskLimitMs);
        ASSERT_NE(channel, nullptr);
        QByteArray output;
        bool finished = false;
        QObject::connect(channel, &SshChannel::output, [&](const QByteArray &bytes) { output += bytes; });
        QObject::connect(channel, &SshChannel::finished, [&] { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return finished; }, kSshTaskLimitMs));
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(channel->exitStatus(), c.status);
        EXPECT_FALSE(channel->isOpen());
    }
}

TEST_F(SshChannelsTest, AnInterruptTypedIntoAFloodingShellStopsItAtOnce)
{
    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
    ASSERT_NE(shell, nullptr);
    QByteArray output;
    QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { output += bytes; });
    shell->write("seq 100000000\n");
    ASSERT_TRUE(waitUntil([&] { return output.size() > 4 * 1024 * 1024; }, kSshTaskLimitMs));
    shell->write("\x03");
    QElapsedTimer stopping;
    stopping.start();
    // The prompt is back: the flood's last line and the shell's new prompt end the output.
    ASSERT_TRUE(waitUntil([&] { return output.endsWith("$ "); }, 30000)) << output.right(200).toStdString();
    EXPECT_LT(stopping.elapsed(), 10000);
    shell->write("echo stopped-$((6*7))\n");
    EXPECT_TRUE(waitUntil([&] { return output.right(4096).contains("stopped-42"); }, 30000));
    EXPECT_FALSE(output.contains("99999999"));
}

TEST_F(SshChannelsTest, APausedTerminalHoldsTheServerBackAndResumesWithEveryByteInOrder)
{
    constexpr int kLines = 600000;
    QByteArray expected;
    for (int line = 1; line <= kLines; ++line)
        expected += QByteArray::number(line) + '\n';
    SshChannel *channel = runTask(client.openCommand(QStringLiteral("stty -onlcr; seq %1").arg(kLines),
                                      QStringLiteral("xterm-256color"), 80, 24),
        kSshTaskLimitMs);
    ASSERT_NE(channel, nullptr);
    QByteArray output;
    bool finished = false;
    QObject::connect(channel, &SshChannel::output, [&](const QByteArray &bytes) { output += bytes; });
    QObject::connect(channel, &SshChannel::finished, [&] { finished = true; });
    channel->setOutputPaused(true);
    QElapsedTimer held;
    held.start();
    waitUntil([&] { return finished; }, 1500);
    const qsizetype whilePaused = output.size();
    // Another channel of the connection is served while this one holds the server back.
    EXPECT_EQ(runTask(client.exec(QStringLiteral("echo beside")), kSshTaskLimitMs).standardOutput, QByteArray("beside\n"));
    waitUntil([&] { return finished; }, 500);
    EXPECT_FALSE(finished);
    EXPECT_EQ(output.size(), whilePaused) << "output arrived while paused";
    EXPECT_LT(whilePaused, expected.size() / 2);

    // Paused and resumed over and over, as a terminal's backlog fills and empties.
    bool paused = true;
    QElapsedTimer overall;
    overall.start();
    while (!finished && overall.elapsed() < kSshTaskLimitMs) {
        paused = !paused;
        channel->setOutputPaused(paused);
        waitUntil([&] { return finished; }, paused ? 5 : 15);
    }
    if (paused)
        channel->setOutputPaused(false);
    ASSERT_TRUE(waitUntil([&] { return finished; }, kSshTaskLimitMs));
    output.replace("\r", "");
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected) << "the bytes differ from the command's output";
    EXPECT_EQ(channel->exitStatus(), 0);
}

TEST_F(SshChannelsTest, TwoTerminalsFloodingOneConnectionEachGetTheirOwnBytesWhole)
{
    constexpr int kLines = 300000;
    struct Flood {
        QString command;
        QByteArray prefix;
        SshChannel *channel = nullptr;
        QByteArray output = {};
        bool finished = false;
    };
    std::array<Flood, 2> floods{Flood{QStringLiteral("stty -onlcr; seq %1").arg(kLines), ""},
        Flood{QStringLiteral("stty -onlcr; seq %1 | sed s/^/b/").arg(kLines), "b"}};
    for (Flood &flood : floods) {
        flood.channel = runTask(client.openCommand(flood.command, QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
        ASSERT_NE(flood.channel, nullptr);
        QObject::connect(flood.channel, &SshChannel::output, [&flood](const QByteArray &bytes) { flood.output += bytes; });
        QObject::connect(flood.channel, &SshChannel::finished, [&flood] { flood.finished = true; });
    }
    ASSERT_TRUE(waitUntil([&] { return floods[0].finished && floods[1].finished; }, kSshTaskLimitMs));
    for (const Flood &flood : floods) {
        QByteArray expected;
        for (int line = 1; line <= kLines; ++line)
            expected += flood.prefix + QByteArray::number(line) + '\n';
        EXPECT_EQ(flood.output.size(), expected.size()) << flood.command.toStdString();
        EXPECT_TRUE(flood.output == expected) << flood.command.toStdString();
    }
}

TEST_F(SshChannelsTest, TransfersAndCommandsBesideAFloodingOrPausedTerminalArriveWhole)
{
    QByteArray data(100 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(54);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    QTemporaryDir local;
    const QString remote = QStringLiteral("/home/%1/beside-%2").arg(SshdServer::kUser).arg(generator.generate());
    SftpChannel *sftp = runTask(client.openSftp(), kSshTaskLimitMs);
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused terminal" : "flooding terminal");
        SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
        ASSERT_NE(shell, nullptr);
        qsizetype printed = 0;
        QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { printed += bytes.size(); });
        shell->write("seq 100000000\n");
        ASSERT_TRUE(waitUntil([&] { return printed > 1024 * 1024; }, kSshTaskLimitMs));
        shell->setOutputPaused(paused);

        SftpUploadRequest up;
        up.bytes = data;
        up.remotePath = remote;
        EXPECT_EQ(runTask(sftp->upload(up), kSshTaskLimitMs), data.size());
        SshExecOptions patient;
        patient.timeoutMs = kSshTaskLimitMs;
        const SshExecResult sum = runTask(client.exec(QStringLiteral("sha256sum %1").arg(remote), patient), kSshTaskLimitMs);
        EXPECT_EQ(sum.standardOutput.left(64), digest);
        SftpDownloadRequest down;
        down.remotePath = remote;
        down.localPath = local.filePath(QStringLiteral("down-%1").arg(paused));
        runTask(sftp->download(down), kSshTaskLimitMs);
        QFile file(down.localPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(), digest);
        file.remove();
        if (!paused) {
            EXPECT_GT(printed, 2 * 1024 * 1024) << "the terminal stalled beside the transfers";
        }
        shell->setOutputPaused(false);
        shell->write("\x03");
        shell->close();
    }
    runTask(sftp->remove(remote), kSshTaskLimitMs);
}

TEST_F(SshChannelsTest, SftpRoundTrip)
{
    SftpChannel *sftp = runTask(client.openSftp(), kSshTaskLimitMs);
    const QString home = QStringLiteral("/home/%1").arg(SshdServer::kUser);
    const QString folder = home + QStringLiteral("/sftp-%1").arg(QRandomGenerator::global()->generate());
    runTask(sftp->makeDirectory(folder), kSshTaskLimitMs);

    QByteArray data(300 * 1024 + 17, Qt::Uninitialized);
    for (char &byte : data)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QString file = folder + QStringLiteral("/data.bin");
    runTask(sftp->write(file, 0, data, true), kSshTaskLimitMs);
    runTask(sftp->write(file, data.size(), QByteArray("tail"), false), kSshTaskLimitMs);

    const SftpEntry entry = runTask(sftp->stat(file), kSshTaskLimitMs);
    EXPECT_EQ(entry.size, data.size() + 4);
    EXPECT_FALSE(entry.isDirectory);
    EXPECT_EQ(runTask(sftp->read(file, 0, data.size()), kSshTaskLimitMs), data);
    EXPECT_EQ(runTask(sftp->read(file, data.size(), 1000), kSshTaskLimitMs), QByteArray("tail"));

    const QString renamed = folder + QStringLiteral("/renamed.bin");
    runTask(sftp->rename(file, renamed), kSshTaskLimitMs);
    const QList<SftpEntry> listing = runTask(sftp->list(folder), kSshTaskLimitMs);
    ASSERT_EQ(listing.size(), 1);
    EXPECT_EQ(listing[0].name, QStringLiteral("renamed.bin"));

    const SshError missing = failureOf([&] { runTask(sftp->stat(file), kSshTaskLimitMs); });
    EXPECT_EQ(missing.kind(), SshError::Sftp);
    EXPECT_EQ(missing.sftpStatus(), 2);
    EXPECT_TRUE(missing.message().startsWith(file + QStringLiteral(": "))) << missing.message().toStdString();

    runTask(sftp->remove(renamed), kSshTaskLimitMs);
    runTask(sftp->removeDirectory(folder), kSshTaskLimitMs);
    EXPECT_TRUE(runTask(sftp->list(home), kSshTaskLimitMs).size() >= 0);
    const SshError gone = failureOf([&] { runTask(sftp->list(folder), kSshTaskLimitMs); });
    EXPECT_EQ(gone.kind(), SshError::Sftp);
}

namespace {

// Keeps the failures reported while it lives.
struct ReportedFailures : ErrorSink {
    ReportedFailures() { setErrorSink(this); }
    ~ReportedFailures() override { setErrorSink(nullptr); }
    void report(const std::exception &failure, const QString &, const QString &operationId, const QVariantMap &context) override
    {
        QString line = operationId + QStringLiteral(": ") + QString::fromUtf8(failure.what());
        for (auto it = context.begin(); it != context.end(); ++it)
            line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value().toString();
        lines << line;
    }
    QStringList lines;
};

} // namespace

TEST_F(SshChannelsTest, ChannelsBesideATerminalOnAServerAllowingOneSessionEachGetAConnection)
{
    ReportedFailures reported;
    SshConnectOptions settings = options(server->startTinysshd());
    settings.password.clear();
    settings.privateKey = server->readFile(QStringLiteral("client_ed25519"));
    settings.passphrase = QStringLiteral("open sesame");
    SshClient tiny;
    connect(tiny, settings);
    SshChannel *shell = runTask(tiny.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
    QByteArray screen;
    QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { screen += bytes; });

    const auto spares = [&] { return tiny.findChildren<SshClient *>().size(); };
    EXPECT_EQ(runTask(tiny.exec(QStringLiteral("echo beside")), kSshTaskLimitMs).standardOutput, QByteArray("beside\n"));
    EXPECT_EQ(spares(), 0);
    SftpChannel *sftp = runTask(tiny.openSftp(), kSshTaskLimitMs);
    EXPECT_EQ(runTask(sftp->realPath(QStringLiteral(".")), kSshTaskLimitMs), QStringLiteral("/home/") + SshdServer::kUser);
    EXPECT_EQ(spares(), 1);

    // The terminal lives on.
    shell->write("echo still-$((40+2))\n");
    EXPECT_TRUE(waitUntil([&] { return screen.contains("still-42"); }, 30000)) << screen.constData();

    // Each refusal is reported, without the key's passphrase; the extra connection ends
    // with its channel.
    EXPECT_EQ(reported.lines.filter(QStringLiteral("ssh.sessionChannelRefused")).size(), 2) << reported.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reported.lines.filter(QStringLiteral("open sesame")).isEmpty());
    delete sftp;
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return spares() == 0;
    }, 30000));
}

TEST_F(SshChannelsTest, RemoteListenerHandsOverIncomingConnections)
{
    const int bound = runTask(client.listenRemote(QStringLiteral("127.0.0.1"), 0), kSshTaskLimitMs);
    ASSERT_GT(bound, 0);
    SshChannel *incoming = nullptr;
    QObject::connect(&client, &SshClient::forwardedConnection, [&](SshChannel *channel, int port, const QString &, int) {
        EXPECT_EQ(port, bound);
        incoming = channel;
        // Answers like a local service behind the forward.
        QObject::connect(channel, &SshChannel::output, channel, [channel](const QByteArray &bytes) { channel->write(bytes.toUpper()); });
    });

    QTcpSocket visitor;
    visitor.connectToHost(QHostAddress::LocalHost, bound);
    ASSERT_TRUE(waitUntil([&] { return visitor.state() == QAbstractSocket::ConnectedState; }, 30000));
    visitor.write("knock knock");
    QByteArray answer;
    QObject::connect(&visitor, &QTcpSocket::readyRead, [&] { answer += visitor.readAll(); });
    EXPECT_TRUE(waitUntil([&] { return answer == "KNOCK KNOCK"; }, 30000)) << answer.constData();
    EXPECT_NE(incoming, nullptr);

    runTask(client.cancelRemoteListen(QStringLiteral("127.0.0.1"), bound), kSshTaskLimitMs);
}

TEST_F(SshChannelsTest, ClosingTheClientFailsWaitingWorkAndEndsChannels)
{
    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kSshTaskLimitMs);
    bool finished = false;
    QObject::connect(shell, &SshChannel::finished, [&] { finished = true; });
    std::optional<QString> outcome;
    auto slow = [&]() -> QCoro::Task<> {
        try {
            co_await client.exec(QStringLiteral("sleep 60"));
            outcome = QStringLiteral("finished");
        } catch (const SshError &error) {
            outcome = error.message();
        }
    };
    auto running = slow();
    processEvents();
    client.close();
    EXPECT_TRUE(finished);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_EQ(*outcome, QStringLiteral("Connection closed."));
    const SshError after = failureOf([&] { runTask(client.exec(QStringLiteral("true")), kSshTaskLimitMs); });
    EXPECT_EQ(after.kind(), SshError::Closed);
}
