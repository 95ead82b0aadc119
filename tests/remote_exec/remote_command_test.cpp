#include "remote_exec/remote_command.h"
#include "remote_exec/remote_step_log.h"
#include "remote_exec/sudo_script.h"
#include "core/errors.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "sshd_server.h"
#include "test_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Longer than the 60000 ms connect timeout below, so the client's own error comes before the outer
// wait gives up.
constexpr int kLimitMs = 90000;

// Commands on a real OpenSSH server as its test login (no root, no sudo rule): sudo is a
// stand-in on PATH that does what `sudo -A` does: asks the askpass program, refuses a
// wrong answer, and runs the command with the standard input it was given.
class RemoteCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stub.isValid());
        QFile::setPermissions(stub.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        // Every call that passes the -A test logs the mode and path of the askpass folder, for
        // example "700 /tmp/x", before the password is compared, so refused calls are logged too.
        // The final exec hands the command the standard input untouched.
        write("sudo", QStringLiteral(R"sh(#!/bin/sh
[ "$1" = -A ] || { echo "stand-in sudo: -A expected" >&2; exit 2; }
shift
while [ "$1" = -p ]; do shift 2; done
dir=$(dirname "$SUDO_ASKPASS")
printf '%s %s\n' "$(stat -c %a "$dir")" "$dir" >> @DIR@/log
typed=$("$SUDO_ASKPASS")
[ "$typed" = "$(cat @DIR@/expected)" ] || { echo "sudo: 1 incorrect password attempt" >&2; exit 1; }
exec "$@"
)sh").replace("@DIR@", stub.path()), 0755);
        write("log", "", 0666);
        write("expected", server.password(), 0644);
        SshConnectOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = server.port();
        options.username = SshdServer::kUser;
        options.password = server.password();
        options.timeoutMs = 60000;
        SshClient::HostKeyCheck trust = [](SshHostKey) -> QCoro::Task<bool> { co_return true; };
        runTask(client.connectToHost(options, trust), kLimitMs);
    }

    // A failed ASSERT in here ends only this helper; the caller goes on.
    void write(const QString &name, const QString &text, int mode)
    {
        QFile file(stub.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        // An explicit chmod is not narrowed by the umask, which could otherwise take write access
        // from the 0666 log.
        ASSERT_EQ(::chmod(file.fileName().toLocal8Bit().constData(), mode), 0);
    }
    QString withStub(const QString &body) const { return "PATH=" + stub.path() + ":$PATH\n" + body; }
    RemoteCommandResult run(const SudoScript &script) { return runTask(remote_command::run(client, script.command, script.input), kLimitMs); }
    QString stubLog() const
    {
        QFile file(stub.filePath("log"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Declared before the client and so destroyed after it: the connection goes before its server
    // does.
    SshdServer server;
    QTemporaryDir stub;
    SshClient client;
};

TEST_F(RemoteCommandTest, RunsWithoutPtyGivingExitCodeOutputsAndTheInput)
{
    // cat returns only at the end of its input, so this also shows that standard input is closed
    // after "typed".
    const RemoteCommandResult result = runTask(
        remote_command::run(client, "cat; echo \"tty:$(tty)\"; echo warn >&2; exit 3", "typed\n"), kLimitMs);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.stdout, "typed\ntty:not a tty\n");
    EXPECT_EQ(result.stderr, "warn\n");
}

TEST_F(RemoteCommandTest, AHostThatReportsNoExitStatusGivesMinusOneAndAFailedStep)
{
    QList<RemoteProvisionStep> live;
    RemoteStepLog log([&](const RemoteProvisionStep &step) { live.append(step); });
    try {
        // $$ is the shell running the command. It dies by the signal, so there is no exit status
        // to report and -1 takes its place. With standard error empty too, the message is built
        // from the label and the code.
        runTask(log.required(client, "create user", "kill -9 $$"), kLimitMs);
        FAIL() << "a command killed by a signal passed";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "create user failed with exit code -1.");
    }
    ASSERT_EQ(log.steps().size(), 1);
    EXPECT_EQ(live, log.steps());
    // The step holds a fixed text in place of the command line, so "kill -9 $$" does not show up
    // in the record.
    EXPECT_EQ(log.steps()[0], (RemoteProvisionStep{"create user", "managed SSH provisioning command", -1, "", "", false}));
}

TEST_F(RemoteCommandTest, RequiredCommandsFailWithTheirTrimmedStandardError)
{
    RemoteStepLog log;
    EXPECT_EQ(runTask(log.required(client, "check", "echo ready"), kLimitMs).stdout, "ready\n");
    try {
        runTask(log.required(client, "check xrdp", "echo 'xrdp must be installed and running.' >&2; exit 1"), kLimitMs);
        FAIL();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), "xrdp must be installed and running.");
    }
    // The failed command is recorded as well, before its exception reaches the caller.
    ASSERT_EQ(log.steps().size(), 2);
    EXPECT_TRUE(log.steps()[0].ok);
    EXPECT_EQ(log.steps()[1].exitCode, 1);
    for (const RemoteProvisionStep &step : log.steps())
        EXPECT_EQ(step.command, "managed SSH provisioning command");
}

TEST_F(RemoteCommandTest, ACommandThatDoesNotEndFailsWithinItsLimit)
{
    QElapsedTimer clock;
    clock.start();
    try {
        runTask(remote_command::run(client, "sleep 60", {}, 1500), kLimitMs);
        FAIL() << "sleep 60 ended";
    } catch (const SshError &error) {
        EXPECT_EQ(error.kind(), SshError::Timeout);
    }
    // Well under the 60 seconds of the sleep, so the 1500 ms limit ended the wait, with room for a
    // slow machine.
    EXPECT_LT(clock.elapsed(), 30000);
}

// The script's input starts at its first secret line, whatever the password line held
// and whether sudo asked or not; sudo gets the password from the askpass program in a
// 0700 folder that is gone afterwards, and never takes a piped command's input.
TEST_F(RemoteCommandTest, SecretsReachTheScriptFramedAndSudoThroughAskpass)
{
    const QString body = withStub(R"sh(IFS= read -r first; IFS= read -r second
printf '%s|%s\n' "$first" "$second"
printf 'piped line\n' | sudo -p '' cat
rest=$(cat); printf 'rest:%s\n' "$rest"
)sh");
    // One decoy looks like the start of the marker line and the other is an empty line; both must
    // arrive as the second secret.
    for (const QString &decoy : {QString("tarvex-input-0"), QString("")}) {
        SudoScript script = SudoScript::asLogin(body, server.password(), {"new 'secret'", decoy});
        EXPECT_FALSE(script.command.contains(server.password()));
        EXPECT_FALSE(script.command.contains("secret"));
        const RemoteCommandResult result = run(script);
        EXPECT_EQ(result.exitCode, 0) << result.stderr.toStdString();
        EXPECT_EQ(result.stdout, "new 'secret'|" + decoy + "\npiped line\nrest:\n");
    }
    const QStringList uses = stubLog().split('\n', Qt::SkipEmptyParts);
    // One sudo call in each of the two rounds.
    ASSERT_EQ(uses.size(), 2);
    for (const QString &use : uses) {
        EXPECT_TRUE(use.startsWith("700 ")) << use.toStdString();
        EXPECT_FALSE(QDir(use.section(' ', 1)).exists()) << use.toStdString();
    }
}

TEST_F(RemoteCommandTest, AWrongPasswordFailsTheSudoCallAndARootScriptKeepsItsInput)
{
    const RemoteCommandResult wrong = run(SudoScript::asLogin(withStub("sudo true"), "not it", {}));
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.stderr.contains("incorrect password")) << wrong.stderr.toStdString();

    // As root: the stand-in runs "bash -c <script>" as the login, which shows the framing.
    SudoScript asRoot = SudoScript::asRoot("IFS= read -r p; printf 'got:%s\\n' \"$p\"; exit 4", server.password(), {"n3w"});
    // asRoot calls sudo outside the script body, so a PATH set by withStub inside the body would
    // come too late.
    asRoot.command = "PATH=" + stub.path() + ":$PATH " + asRoot.command;
    const RemoteCommandResult root = run(asRoot);
    ASSERT_EQ(root.exitCode, 4) << root.stderr.toStdString();
    EXPECT_EQ(root.stdout, "got:n3w\n");
}

TEST(SudoScriptInput, IsPasswordMarkerAndSecretsAndRefusesLineBreaks)
{
    const SudoScript script = SudoScript::asRoot("true", "admin pw", {"one", "two"});
    // The input is "admin pw", the marker, "one" and "two", each ended by a line feed, so the
    // split gives a fifth, empty piece.
    const QList<QByteArray> lines = script.input.split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "admin pw");
    EXPECT_TRUE(lines[1].startsWith("tarvex-input-"));
    // The prefix has 13 characters, so at least 17 more must follow it.
    EXPECT_GE(lines[1].size(), 30);
    EXPECT_EQ(lines[2], "one");
    EXPECT_EQ(lines[3], "two");
    EXPECT_EQ(lines[4], "");
    // Each script gets a marker of its own, even with the same password.
    EXPECT_NE(SudoScript::asRoot("true", "admin pw", {}).input.split('\n')[1], lines[1]);
    // The input is framed by lines, so a line break inside a value would shift all that follows
    // it.
    EXPECT_THROW(SudoScript::asRoot("true", "admin\npw", {}), StateError);
    EXPECT_THROW(SudoScript::asLogin("true", "pw", {"a\rb"}), StateError);
}

} // namespace
