/*
 * Tests the client launcher in forked processes, so that its outcome arrives as an exit status or
 * a process state and the test process itself lives on. One test checks exit statuses and a marker
 * file. The other sends a process id through a pipe and follows that process in /proc, which ties
 * it to Linux.
 */
#include "app/client_launcher.h"

#include "test_loop.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the launcher in a forked child; gives the child's exit status.
int launchedExitStatus(QStringList arguments)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<QByteArray> storage;
        std::vector<char *> argv;
        storage.emplace_back("tarvex");
        for (const QString &argument : arguments)
            storage.push_back(argument.toLocal8Bit());
        // Pointers are taken once storage is complete, so no later insertion can disturb them.
        for (QByteArray &bytes : storage)
            argv.push_back(bytes.data());
        argv.push_back(nullptr);
        // The closing null pointer is not counted. An empty result becomes 99, and _exit skips the
        // exit handlers copied from the test process.
        const std::optional<int> failed = runClientLauncher(int(argv.size() - 1), argv.data());
        ::_exit(failed ? *failed : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 marks a child ended by a signal; real exit statuses run from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Status 7 comes from the script itself, so it shows that the program ran. A foreign parent id
// gives 1 and no marker, a missing program gives 2, and unrelated arguments give 99.
TEST(ClientLauncher, RunsTheProgramOnlyForItsParent)
{
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("ran"));
    const QString me = QString::number(::getpid());
    // The forked child's parent is this test process.
    EXPECT_EQ(launchedExitStatus({"--tarvex-client-launcher", "--parent-pid=" + me, "--session-id=s", "--", "sh", "-c",
                                  "echo \"$1\" > \"$2\"; exit 7", "sh", "it ran", mark}),
              7);
    QFile file(mark);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("it ran\n"));
    QFile::remove(mark);
    EXPECT_EQ(launchedExitStatus({"--tarvex-client-launcher", "--parent-pid=1", "--session-id=s", "--", "sh", "-c",
                                  "touch \"$1\"", "sh", mark}),
              1);
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(launchedExitStatus({"--tarvex-client-launcher", "--parent-pid=" + me, "--session-id=s"}), 2);
    EXPECT_EQ(launchedExitStatus({"--database-workspace"}), 99);
}

// Ended: no process, or a zombie waiting for a parent that may never reap it.
bool processEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name stands in brackets and may contain some itself, hence the search from the
    // end. In "42 (sleep) Z 1" the state is two places after the last bracket.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The middle process exits after about 300 ms, long before the 60 seconds of sleep are over, so an
// early end of sleep follows from its parent's exit.
TEST(ClientLauncher, LaunchedProgramEndsWithItsParent)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        // The middle process launches a long sleep, reports its pid and exits.
        const pid_t launched = ::fork();
        if (launched == 0) {
            const QByteArray parentPid = "--parent-pid=" + QByteArray::number(::getppid());
            char *argv[] = {const_cast<char *>("tarvex"), const_cast<char *>("--tarvex-client-launcher"),
                            const_cast<char *>(parentPid.constData()), const_cast<char *>("--session-id=s"),
                            const_cast<char *>("--"), const_cast<char *>("sleep"), const_cast<char *>("60"), nullptr};
            ::_exit(runClientLauncher(7, argv).value_or(99));
        }
        ::write(pipeEnds[1], &launched, sizeof launched);
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    pid_t launched = 0;
    ASSERT_EQ(::read(pipeEnds[0], &launched, sizeof launched), ssize_t(sizeof launched));
    ::waitpid(parent, nullptr, 0);
    EXPECT_TRUE(waitUntil([&] { return processEnded(launched); }));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
