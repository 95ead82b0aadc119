// The local PTY channel runs real shells: one typed session per id, started once,
// written, resized, and ended and reaped without ever waiting on the UI thread.
#include "core/errors.h"
#include "features/terminal/local_pty_channel.h"
#include "features/terminal/local_pty_service.h"
#include "kept_environment.h"
#include "test_loop.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Gone for good: not running and not left as a zombie.
bool reaped(qint64 pid) { return kill(pid_t(pid), 0) == -1 && errno == ESRCH; }

const QVariantMap kSize{{QStringLiteral("cols"), 80}, {QStringLiteral("rows"), 24}};

// Becomes a program that ignores the hang-up and never touches its terminal again.
const QByteArray kStubbornShell("trap '' HUP; echo trapped-$((1+1)); exec sleep 1000\n");

// A handler as the app's own for the signals that end it: a byte into a pipe it reads.
int endSignalPipe[2] = {-1, -1};
void noteEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endSignalPipe[1], &byte, 1);
}

struct ShellFixture : ::testing::Test {
    KeptEnvironment environment{"SHELL", "HOME"};
    QTemporaryDir home;
    LocalPtyChannel channel;
    QHash<QString, QByteArray> events; // the channel's event stream, by id
    QString id = QStringLiteral("local-1-1");

    void SetUp() override
    {
        qputenv("SHELL", "/bin/sh");
        qputenv("HOME", home.path().toLocal8Bit());
        QObject::connect(&channel, &LocalPtyChannel::event, &channel, [this](const QVariantMap &e) {
            events[e.value(QStringLiteral("id")).toString()] += e.value(QStringLiteral("data")).toByteArray();
        });
    }
    void call(const QString &method, QVariantMap args, const QString &which = {})
    {
        args.insert(QStringLiteral("id"), which.isEmpty() ? id : which);
        channel.invoke(method, args);
    }
    qint64 pid(const QString &which) { return channel.session(which) ? channel.session(which)->processId() : -1; }
};

} // namespace

TEST_F(ShellFixture, RunsOneShellPerIdAndReapsItOnStop)
{
    call(QStringLiteral("start"), kSize);
    const qint64 shell = pid(id);
    ASSERT_GT(shell, 0);
    call(QStringLiteral("start"), {{QStringLiteral("cols"), 100}, {QStringLiteral("rows"), 30}});
    EXPECT_EQ(pid(id), shell);

    call(QStringLiteral("resize"), {{QStringLiteral("cols"), 91}, {QStringLiteral("rows"), 17}});
    call(QStringLiteral("write"), {{QStringLiteral("data"), QByteArray("stty size; echo done-$((6*7))\n")}});
    ASSERT_TRUE(waitUntil([&] { return events[id].contains("done-42"); })) << events[id].constData();
    EXPECT_TRUE(events[id].contains("17 91"));

    call(QStringLiteral("stop"), {});
    EXPECT_EQ(channel.session(id), nullptr);
    EXPECT_TRUE(waitUntil([&] { return reaped(shell); }));
    // Stopping again is harmless; writing to a stopped shell fails.
    EXPECT_NO_THROW(call(QStringLiteral("stop"), {}));
    EXPECT_THROW(call(QStringLiteral("write"), {{QStringLiteral("data"), QByteArray("x")}}), StateError);
}

TEST_F(ShellFixture, EachSessionCarriesOnlyItsOwnShell)
{
    const QString other = QStringLiteral("local-1-2");
    QByteArray mine, theirs;
    QObject::connect(&channel.start(id, 80, 24), &TerminalTransport::output, [&](const QByteArray &b) { mine += b; });
    QObject::connect(&channel.start(other, 80, 24), &TerminalTransport::output, [&](const QByteArray &b) { theirs += b; });
    channel.session(id)->write("echo mine-$((1+1))\n");
    channel.session(other)->write("echo theirs-$((2+2))\n");
    ASSERT_TRUE(waitUntil([&] { return mine.contains("mine-2") && theirs.contains("theirs-4"); }));
    EXPECT_FALSE(mine.contains("theirs-4"));
    EXPECT_FALSE(theirs.contains("mine-2"));
    // The channel's event stream carries the same output, tagged with the id.
    EXPECT_TRUE(events[id].contains("mine-2"));
    EXPECT_TRUE(events[other].contains("theirs-4"));
}

TEST_F(ShellFixture, AShellThatExitsShowsItsLastWordsAndIsForgotten)
{
    LocalPtySession &session = channel.start(id, 80, 24);
    QByteArray output;
    int finished = 0;
    QObject::connect(&session, &TerminalTransport::output, [&](const QByteArray &b) { output += b; });
    QObject::connect(&session, &TerminalTransport::finished, [&] { ++finished; });
    const qint64 shell = session.processId();
    session.write("echo last-$((3+4)); exit\n");
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    EXPECT_TRUE(output.contains("last-7"));
    EXPECT_EQ(channel.session(id), nullptr);
    EXPECT_TRUE(reaped(shell));
    processEvents();
    EXPECT_EQ(finished, 1);
}

// What the app ignores or blocks is not the tab's: a pipe's reader that goes ends its
// writer with SIGPIPE (status 141), and the programs start with no signal ignored or blocked.
TEST_F(ShellFixture, ProgramsStartWithTheDefaultSignals)
{
    struct sigaction ignore {}, previousPipe {}, previousInterrupt {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigaction(SIGINT, &ignore, &previousInterrupt);
    sigset_t usr1, previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    call(QStringLiteral("start"), kSize);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    sigaction(SIGINT, &previousInterrupt, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    call(QStringLiteral("write"), {{QStringLiteral("data"),
        QByteArray("(yes; echo status-$? >&2) | head -1 >/dev/null; grep -E '^Sig(Ign|Blk)' /proc/self/status; echo done-$((6*7))\n")}});
    ASSERT_TRUE(waitUntil([&] { return events[id].contains("done-42"); })) << events[id].constData();
    EXPECT_TRUE(events[id].contains("status-141")) << events[id].constData();
    EXPECT_TRUE(events[id].contains("SigIgn:\t0000000000000000")) << events[id].constData();
    EXPECT_TRUE(events[id].contains("SigBlk:\t0000000000000000")) << events[id].constData();
}

// A program that floods the terminal with queries and never reads its input: the answers
// the shell has not read wait bounded, a repeat of a waiting one is dropped, and what the
// user types goes ahead of them (only what the kernel already holds comes before it); a
// typed Ctrl+C drops them; in canonical mode (a program that reads answers leaves it) none
// is written.
TEST_F(ShellFixture, UnreadAnswersWaitBoundedBehindTypedKeys)
{
    const struct {
        const char *name;
        const char *mode; // for stty; without isig Ctrl+C is a byte the reader keeps
        QByteArray typed;
        bool answersWait, anyAnswer;
    } cases[] = {
        {"raw", "-icanon -echo -isig min 1", "typed-line\n", true, true},
        {"raw, Ctrl+C typed", "-icanon -echo -isig min 1", "\x03typed-line\n", false, true},
        {"canonical", "-echo -isig", "typed-line\n", false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString which = QStringLiteral("local-flood-%1").arg(++n);
        LocalPtySession &shell = channel.start(which, 80, 24);
        QByteArray shown;
        QObject::connect(&shell, &TerminalTransport::output, [&](const QByteArray &b) { shown += b; });
        const QString got = home.filePath(QStringLiteral("got-%1").arg(n));
        shell.write(QByteArray("stty ") + c.mode + "; echo ready-$((1+1)); sleep 1; timeout 1 cat > '"
                    + got.toLocal8Bit() + "'; echo counted-$((6*7))\n");
        ASSERT_TRUE(waitUntil([&] { return shown.contains("ready-2"); })) << shown.constData();
        for (int i = 1; i <= 10000; ++i) {
            shell.writeAnswers("\x1b[" + QByteArray::number(i) + ";1R");
            shell.writeAnswers("\x1b[0n");
        }
        shell.write(c.typed);
        ASSERT_TRUE(waitUntil([&] { return shown.contains("counted-42"); }, 10000)) << shown.constData();
        QFile file(got);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray read = file.readAll();
        // The pseudo-terminal's own buffers hold about 16 KB of the 200 KB of answers.
        constexpr qsizetype kKernelQueue = 24 * 1024;
        const qsizetype at = read.indexOf(c.typed);
        ASSERT_GE(at, 0) << c.name;
        EXPECT_LE(at, kKernelQueue) << c.name << ": typed keys waited behind unread answers";
        EXPECT_EQ(read.contains("\x1b["), c.anyAnswer) << c.name;
        const QByteArray waited = read.mid(at + c.typed.size());
        EXPECT_LE(waited.size(), LocalPtySession::kMaxWaitingAnswers + 16) << c.name;
        EXPECT_LE(waited.count("\x1b[0n"), 1) << c.name << ": a repeated answer waited again";
        if (c.answersWait)
            EXPECT_GT(waited.size(), LocalPtySession::kMaxWaitingAnswers / 2) << c.name << ": the waiting answers were not written";
        else
            EXPECT_EQ(waited, "") << c.name;
    }
}

TEST_F(ShellFixture, BadArgumentsAreRefused)
{
    EXPECT_THROW(channel.invoke(QStringLiteral("start"), {{QStringLiteral("cols"), 80}}), StateError);
    EXPECT_THROW(call(QStringLiteral("start"), {{QStringLiteral("cols"), 0}, {QStringLiteral("rows"), 24}}), StateError);
    EXPECT_THROW(call(QStringLiteral("launch"), {}), StateError);
    EXPECT_EQ(channel.session(id), nullptr);
}

// Stop returns at once; the shell is hung up, killed when it ignores that, and reaped
// when it has exited, all while the event loop runs.
TEST_F(ShellFixture, StopNeverWaitsAndAShellIgnoringTheHangUpStillEnds)
{
    LocalPtySession &session = channel.start(id, 80, 24);
    bool finished = false;
    QObject::connect(&session, &TerminalTransport::finished, [&] { finished = true; });
    const qint64 shell = session.processId();
    session.write(kStubbornShell);
    ASSERT_TRUE(waitUntil([&] { return events[id].contains("trapped-2"); }));

    call(QStringLiteral("stop"), {});
    EXPECT_EQ(channel.session(id), nullptr);
    EXPECT_FALSE(reaped(shell)) << "stop waited for the shell";
    const qsizetype seen = events[id].size();
    EXPECT_TRUE(waitUntil([&] { return reaped(shell); }));
    EXPECT_TRUE(finished);
    EXPECT_EQ(events[id].size(), seen); // nothing shown after the stop
}

TEST(LocalPtyChannelEnd, DestroyingTheChannelNeverWaitsAndStillEndsItsShells)
{
    const KeptEnvironment environment{"SHELL"};
    qputenv("SHELL", "/bin/sh");
    auto channel = std::make_unique<LocalPtyChannel>();
    QByteArray output;
    LocalPtySession &stubborn = channel->start(QStringLiteral("local-stubborn"), 80, 24);
    QObject::connect(&stubborn, &TerminalTransport::output, [&](const QByteArray &b) { output += b; });
    const qint64 stubbornPid = stubborn.processId();
    const qint64 plainPid = channel->start(QStringLiteral("local-plain"), 80, 24).processId();
    stubborn.write(kStubbornShell);
    ASSERT_TRUE(waitUntil([&] { return output.contains("trapped-2"); }));

    channel.reset();
    EXPECT_FALSE(reaped(stubbornPid)) << "the channel waited for its shells";
    EXPECT_TRUE(waitUntil([&] { return reaped(stubbornPid) && reaped(plainPid); }));
}

// The app's exit: every shell, running, stopped or ignoring the hang-up, has exited
// and been reaped when the step completes.
TEST(LocalPtyChannelEnd, EndingAllCompletesOnceEveryShellIsReaped)
{
    const KeptEnvironment environment{"SHELL"};
    qputenv("SHELL", "/bin/sh");
    LocalPtyChannel channel;
    QByteArray output;
    LocalPtySession &stubborn = channel.start(QStringLiteral("local-stubborn"), 80, 24);
    QObject::connect(&stubborn, &TerminalTransport::output, [&](const QByteArray &b) { output += b; });
    stubborn.write(kStubbornShell);
    ASSERT_TRUE(waitUntil([&] { return output.contains("trapped-2"); }));
    const qint64 pids[] = {stubborn.processId(), channel.start(QStringLiteral("local-plain"), 80, 24).processId(),
                           channel.start(QStringLiteral("local-stopped"), 80, 24).processId()};
    channel.stop(QStringLiteral("local-stopped"));

    runTask(channel.endAll());
    for (const qint64 pid : pids)
        EXPECT_TRUE(reaped(pid)) << pid;
    EXPECT_EQ(channel.session(QStringLiteral("local-plain")), nullptr);
}

// Bash writes its history as it exits: once ending all completes nothing is written any
// more, so the home the shells ran in can be removed whole.
TEST(LocalPtyChannelEnd, AShellsHomeCanGoOnceEndingAllCompletes)
{
    const KeptEnvironment environment{"SHELL", "HOME"};
    auto home = std::make_unique<QTemporaryDir>();
    qputenv("SHELL", "/bin/bash");
    qputenv("HOME", home->path().toLocal8Bit());
    LocalPtyChannel channel;
    QByteArray output;
    LocalPtySession &shell = channel.start(QStringLiteral("local-history"), 80, 24);
    QObject::connect(&shell, &TerminalTransport::output, [&](const QByteArray &b) { output += b; });
    shell.write("echo typed-$((3*3))\n");
    ASSERT_TRUE(waitUntil([&] { return output.contains("typed-9"); })) << output.constData();
    channel.stop(QStringLiteral("local-history")); // hung up, not yet reaped

    runTask(channel.endAll());
    const QString path = home->path();
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("/.bash_history"))) << "the shell wrote no history";
    home.reset();
    runEventsFor(200);
    EXPECT_FALSE(QFile::exists(path));
}

// The shell's environment is made before the fork: a child of this threaded process that
// called setenv would hang on the environment lock another thread held at the fork.
TEST(LocalPtyChannelStart, ShellsStartWhileAnotherThreadHoldsTheEnvironmentLock)
{
    const KeptEnvironment environment{"SHELL", "TARVEX_PASSED_ON", "TERM"};
    qputenv("SHELL", "/bin/sh");
    qputenv("TARVEX_PASSED_ON", "kept");
    qputenv("TERM", "dumb");
    LocalPtyChannel channel;
    constexpr int kShells = 20;
    QHash<QString, QByteArray> outputs;
    QObject::connect(&channel, &LocalPtyChannel::event, &channel, [&](const QVariantMap &e) {
        outputs[e.value(QStringLiteral("id")).toString()] += e.value(QStringLiteral("data")).toByteArray();
    });
    std::atomic<bool> done{false};
    // unsetenv of an absent name takes the lock and changes nothing.
    std::thread holder([&] {
        while (!done)
            unsetenv("TARVEX_NEVER_SET");
    });
    for (int i = 0; i < kShells; ++i)
        channel.start(QString::number(i), 80, 24);
    done = true;
    holder.join();

    for (int i = 0; i < kShells; ++i)
        channel.session(QString::number(i))->write("echo env:$TERM:$COLORTERM:$TARVEX_PASSED_ON\n");
    const QByteArray expected("env:xterm-256color:truecolor:kept");
    const auto allUp = [&] {
        for (int i = 0; i < kShells; ++i)
            if (!outputs[QString::number(i)].contains(expected))
                return false;
        return true;
    };
    const bool up = waitUntil(allUp);
    int started = 0;
    for (int i = 0; i < kShells; ++i)
        started += outputs[QString::number(i)].contains(expected);
    EXPECT_TRUE(up) << started << " of " << kShells << " shells came up";
}

// A tab closed as its shell starts: the hang-up that reached the child between its fork and
// its exec ran the app's handler there, whose byte in the app's pipe ended the app.
TEST(LocalPtyChannelStart, AHangUpAsTheShellStartsNeverRunsTheAppsHandler)
{
    const KeptEnvironment environment{"SHELL"};
    qputenv("SHELL", "/bin/sh");
    ASSERT_EQ(::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK), 0);
    struct sigaction noting {}, before {};
    noting.sa_handler = noteEndSignal;
    sigemptyset(&noting.sa_mask);
    sigaction(SIGHUP, &noting, &before);
    {
        LocalPtyChannel channel;
        for (int i = 0; i < 50; ++i)
            ::kill(pid_t(channel.start(QStringLiteral("local-%1").arg(i), 80, 24).processId()), SIGHUP);
        runTask(channel.endAll());
    }
    sigaction(SIGHUP, &before, nullptr);
    char byte = 0;
    EXPECT_EQ(::read(endSignalPipe[0], &byte, 1), -1) << "a starting shell ran the app's handler";
    ::close(endSignalPipe[0]);
    ::close(endSignalPipe[1]);
}

TEST(LocalPtyService, FailuresSurfaceInTheReturnedTask)
{
    LocalPtyChannel channel;
    LocalPtyService service(channel);
    EXPECT_THROW(runTask(service.write(QByteArray("x"), QStringLiteral("local-none"))), StateError);
    EXPECT_NO_THROW(runTask(service.stop(QStringLiteral("local-none"))));
    EXPECT_EQ(service.session(QStringLiteral("local-none")), nullptr);
}
