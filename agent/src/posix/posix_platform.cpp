/*
 * Implements the platform with POSIX calls; run is the core. It prepares arguments, environment
 * and pipes, forks, and lets the child wire up its standard streams and exec the program. The
 * parent then drains the captured output, learns from a second pipe whether exec succeeded, and
 * reaps the child, in that order. The agent's own output goes through write without buffering, so
 * it keeps its place among the output of children that share the descriptor.
 */
#include "../core/native_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Declared by hand because POSIX does not require a header to do it.
extern char **environ;

namespace agent {

namespace {

// write may take only part of the bytes, so the loop goes on with the rest, and a call interrupted
// by a signal is repeated. On other errors the remaining bytes are dropped and the caller is not
// told.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Directories commonly carry the execute bit too, so access alone would accept a folder named like
// the program.
bool isExecutableFile(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Leaves out an inherited TERM, so the new environment holds exactly one and lookups cannot find
// the old value.
std::vector<std::string> environmentWithTerm()
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TERM=", 5) != 0)
            entries.emplace_back(*entry);
    }
    entries.emplace_back("TERM=xterm-256color");
    return entries;
}

// The pointers lead into the given strings, which must stay alive and unchanged until exec. The
// closing null pointer is the end mark that exec requires.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// The descriptor a child gets for one standard stream; -1 for Capture.
int streamFd(Stream mode, int inherited, int devNull)
{
    switch (mode) {
    case Stream::Discard: return devNull;
    case Stream::Inherit: return inherited;
    case Stream::Capture: return -1;
    }
    return devNull;
}

} // namespace

std::string_view NativePlatform::osName() const
{
    return "linux";
}

std::string NativePlatform::executableFileName(std::string_view stem) const
{
    return std::string(stem);
}

std::string_view NativePlatform::archName() const
{
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#else
#error "unsupported architecture"
#endif
}

// An empty entry in PATH means the current folder, so "/a::/b" tries /a, then ".", then /b. An
// unset PATH behaves like one empty entry.
std::optional<std::string> NativePlatform::findProgram(std::string_view name)
{
    const char *path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (true) {
        const size_t colon = dirs.find(':');
        // Without a colon the position is npos, and substr takes all that is left as the last
        // folder.
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = joinPath(dir.empty() ? "." : dir, name);
        if (isExecutableFile(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

std::string NativePlatform::homeFolder()
{
    const char *home = std::getenv("HOME");
    return home ? home : "";
}

bool NativePlatform::fileExists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Adds a slash only where one is missing: "/a" and "/a/" both give "/a/x". An empty folder returns
// the name alone, without turning it into a path from the root.
std::string NativePlatform::joinPath(std::string_view folder, std::string_view name) const
{
    if (folder.empty())
        return std::string(name);
    std::string joined(folder);
    if (joined.back() != '/')
        joined += '/';
    return joined + std::string(name);
}

std::string NativePlatform::baseName(std::string_view path) const
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Blocks until the child has ended. A program that could not be started leaves started false and
// exitCode at -1, with the reason in failure.
ChildResult NativePlatform::run(const ChildRun &child)
{
    ChildResult result;
    std::vector<std::string> argvStrings{child.program};
    argvStrings.insert(argvStrings.end(), child.args.begin(), child.args.end());
    std::vector<std::string> envStrings;
    if (child.withTerm)
        envStrings = environmentWithTerm();
    // Built before the fork, so the child has nothing left to allocate between fork and exec.
    std::vector<char *> argv = pointers(argvStrings);
    std::vector<char *> envp = pointers(envStrings);

    // Close-on-exec keeps the spare descriptors out of the new program; the child's three standard
    // streams are exempted below.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int capture[2] = {-1, -1};
    // Reports exec errors. A successful exec closes the write end and the parent reads end of
    // file; a failed one sends its errno first. This tells a missing program from one that itself
    // exits with 127.
    int startError[2] = {-1, -1};
    if (devNull < 0 || (child.output == Stream::Capture && ::pipe2(capture, O_CLOEXEC) != 0)
        || ::pipe2(startError, O_CLOEXEC) != 0) {
        result.failure = std::string("cannot start ") + child.program + ": " + std::strerror(errno);
        for (int fd : {devNull, capture[0], capture[1], startError[0], startError[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        return result;
    }
    const int in = streamFd(child.input, STDIN_FILENO, devNull);
    const int out = child.output == Stream::Capture ? capture[1] : streamFd(child.output, STDOUT_FILENO, devNull);
    const int err = streamFd(child.error, STDERR_FILENO, devNull);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies; an fd that already sits
        // at its place needs it cleared by hand.
        const int fds[3] = {in, out, err};
        for (int target = 0; target < 3; ++target) {
            if (fds[target] == target)
                ::fcntl(target, F_SETFD, 0);
            else if (::dup2(fds[target], target) < 0)
                ::_exit(127);
        }
        // Neither call searches PATH, so child.program must be a usable path, as findProgram
        // returns it.
        if (child.withTerm)
            ::execve(argv[0], argv.data(), envp.data());
        else
            ::execv(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(startError[1], &error, sizeof error);
        ::_exit(127);
    }
    // Saved at once, since the close calls below may change errno.
    const int forkError = errno;
    ::close(startError[1]);
    // The parent must give up its write ends, or its reads would never see end of file.
    if (capture[1] >= 0)
        ::close(capture[1]);
    ::close(devNull);
    if (pid < 0) {
        ::close(startError[0]);
        if (capture[0] >= 0)
            ::close(capture[0]);
        result.failure = std::string("cannot start ") + child.program + ": " + std::strerror(forkError);
        return result;
    }

    // Read to the end before waiting: a child with more output than the pipe holds would block on
    // writing while the parent blocked in waitpid.
    if (capture[0] >= 0) {
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(capture[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.output.append(buffer, static_cast<size_t>(got));
        }
        ::close(capture[0]);
    }
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(startError[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(startError[0]);

    int status = 0;
    // Also done after a failed exec, as the forked child would otherwise stay behind as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (got == sizeof execError) {
        result.failure = std::string("cannot start ") + child.program + ": " + std::strerror(execError);
        return result;
    }
    result.started = true;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode != 0)
            result.failure = exitStatusText(result.exitCode);
    } else {
        // exitCode stays at -1 here, so ok() is false although the program did start.
        result.failure = "terminated by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

void NativePlatform::writeOut(std::string_view bytes)
{
    writeAll(STDOUT_FILENO, bytes);
}

void NativePlatform::writeErr(std::string_view bytes)
{
    writeAll(STDERR_FILENO, bytes);
}

// A pseudo terminal hands written bytes to its reader's side from a kernel worker; tmux's
// client flushes the terminal's output as it starts, which drops bytes the worker has not
// moved yet (on a loaded host, the whole replay). The kernel tells the writer nothing of
// that move, so the replay gets a moment.
void NativePlatform::letOutputPass()
{
    // Only a terminal can lose the bytes this way; output into a pipe or file goes on without the
    // delay.
    if (!::isatty(STDOUT_FILENO))
        return;
    ::tcdrain(STDOUT_FILENO);
    // In nanoseconds: 100 * 1000 * 1000 is a tenth of a second, added to each attach on a
    // terminal.
    constexpr timespec kPass{0, 100 * 1000 * 1000};
    ::nanosleep(&kPass, nullptr);
}

} // namespace agent
