#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace agent_test {

namespace {

using Clock = std::chrono::steady_clock;

struct CStrings {
    explicit CStrings(const std::vector<std::string> &strings)
    {
        for (const std::string &s : strings)
            pointers.push_back(const_cast<char *>(s.c_str()));
        pointers.push_back(nullptr);
    }
    std::vector<char *> pointers;
};

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int waitExit(int pid, Clock::time_point deadline)
{
    int status = 0;
    while (true) {
        const int done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

Outcome runProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &cwd,
    const std::string &input)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    CStrings args(argv);
    CStrings envp(env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0].c_str(), args.pointers.data(), envp.pointers.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t fed = ::write(in[1], input.data(), input.size());
    ::close(in[1]);

    Outcome outcome;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && remainingMs(deadline) > 0) {
        if (::poll(fds, 2, remainingMs(deadline)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    outcome.exitCode = waitExit(pid, deadline);
    return outcome;
}

PtyProcess::PtyProcess(
    const std::vector<std::string> &argv, const std::vector<std::string> &env, int columns, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    CStrings args(argv);
    CStrings envp(env);
    _pid = ::forkpty(&_master, nullptr, nullptr, &size);
    if (_pid < 0)
        throw std::runtime_error("forkpty failed");
    if (_pid == 0) {
        ::execve(argv[0].c_str(), args.pointers.data(), envp.pointers.data());
        ::_exit(127);
    }
}

PtyProcess::~PtyProcess()
{
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    if (_master >= 0)
        ::close(_master);
}

bool PtyProcess::readUntil(const std::function<bool(const std::string &)> &seen, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!seen(_output)) {
        pollfd fd{_master, POLLIN, 0};
        if (remainingMs(deadline) == 0 || ::poll(&fd, 1, remainingMs(deadline)) <= 0)
            return seen(_output);
        char buffer[4096];
        const ssize_t got = ::read(_master, buffer, sizeof buffer);
        if (got <= 0) // EIO once the slave side is closed
            return seen(_output);
        _output.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

void PtyProcess::write(const std::string &bytes)
{
    [[maybe_unused]] const ssize_t written = ::write(_master, bytes.data(), bytes.size());
}

int PtyProcess::wait(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    readUntil([](const std::string &) { return false; }, limit);
    const int code = waitExit(_pid, deadline);
    _pid = -1;
    return code;
}

bool eventually(const std::function<bool()> &check, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!check()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace agent_test
