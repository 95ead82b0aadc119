// Logging in to a host that asks for a one-time code against a host that takes the saved
// password, through our SSH client to the SSH tests' sshd: two servers with the same
// config, logging in through PAM's questions, one asking for the code (pam_oath), the other
// for the password (pam_unix). Each side is timed from the connect to the shell's first
// output; the time the login prompt holds the question (here the bench working out the
// code, where a person reads it off a phone) is left out. The sides alternate which goes
// first; every round logs in on a users file written afresh, so no code is refused as used.
//
//   one_time_code_login [rounds]    (default 11; runs as root through
//                                    tests/integration/sshd/with_accounts.sh)
#include "alternating_rounds.h"
#include "ssh/ssh_channel.h"
#include "ssh/ssh_client.h"
#include "sshd_server.h"
#include "test_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kLimitMs = 60000;

// One login and shell on `options`, in ms without the time spent answering the prompt.
// With no `answer` nobody is there to ask: the saved password must do.
qint64 loginToFirstOutput(const SshConnectOptions &options, const std::function<QString()> &answer)
{
    qint64 askedMs = 0;
    SshClient::LoginPrompter prompter;
    if (answer)
        prompter = [&](SshLoginPrompt prompt) -> QCoro::Task<std::optional<QStringList>> {
            QElapsedTimer asking;
            asking.start();
            QStringList given;
            for (qsizetype i = 0; i < prompt.questions.size(); ++i)
                given.append(answer());
            askedMs += asking.elapsed();
            co_return given;
        };
    const SshClient::HostKeyCheck trust = [](SshHostKey) -> QCoro::Task<bool> { co_return true; };

    QElapsedTimer clock;
    clock.start();
    SshClient client;
    runTask(client.connectToHost(options, trust, prompter), kLimitMs);
    SshChannel *shell = runTask(client.openShell(QStringLiteral("xterm-256color"), 80, 24), kLimitMs);
    bool shown = false;
    QObject::connect(shell, &SshChannel::output, [&](const QByteArray &bytes) { shown = shown || !bytes.isEmpty(); });
    if (!waitUntil([&] { return shown; }, kLimitMs))
        return -1;
    return clock.elapsed() - askedMs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    SshdServer sshd;
    const QStringList pamOnly{QStringLiteral("UsePAM yes"), QStringLiteral("KbdInteractiveAuthentication yes"),
                              QStringLiteral("PasswordAuthentication no"), QStringLiteral("AuthenticationMethods keyboard-interactive")};
    const QString rest = QStringLiteral("account required pam_unix.so\npassword required pam_unix.so\nsession required pam_permit.so\n");
    const int codePort = sshd.startVariant(pamOnly, {}, sshd.oathStack() + rest);
    const int passwordPort = sshd.startVariant(pamOnly, {}, QStringLiteral("auth required pam_unix.so\n") + rest);

    SshConnectOptions code;
    code.host = QStringLiteral("127.0.0.1");
    code.username = SshdServer::kUser;
    code.timeoutMs = kLimitMs;
    SshConnectOptions password = code;
    code.port = codePort;
    password.port = passwordPort;
    password.password = sshd.password();

    std::printf("connect to the shell's first output, the wait at the login prompt left out, ms\n");
    alternating_rounds::run(rounds, "code host", "password", [&](int side, int) {
        if (side == 0) {
            sshd.oathStack();
            return loginToFirstOutput(code, &SshdServer::currentOathCode);
        }
        return loginToFirstOutput(password, {});
    });
    return 0;
}
