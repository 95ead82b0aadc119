#include "features/terminal/local_pty_session.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QSocketNotifier>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// One activation reads at most this much, so the event loop keeps answering input.
constexpr qsizetype kReadBudget = 256 * 1024;
// How long a hung-up shell may take to exit before it is killed.
constexpr int kHangUpGraceMs = 2000;

QByteArray shellPath()
{
    const QByteArray shell = qgetenv("SHELL");
    return !shell.isEmpty() && access(shell.constData(), X_OK) == 0 ? shell : QByteArrayLiteral("/bin/sh");
}

// Built before forking: the child of a threaded process may only make async-signal-safe
// calls, and setenv takes a lock that another thread may hold at the fork.
QByteArrayList childEnvironment()
{
    QByteArrayList entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray text(*entry);
        if (!text.startsWith("TERM=") && !text.startsWith("COLORTERM="))
            entries << text;
    }
    entries << QByteArrayLiteral("TERM=xterm-256color") << QByteArrayLiteral("COLORTERM=truecolor");
    return entries;
}

winsize windowSize(int cols, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    return size;
}

// For a shell whose owner is gone: waits on a thread of its own, so no caller blocks.
void reapInBackground(pid_t pid, int pidfd)
{
    std::thread([pid, pidfd] {
        pollfd exited{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&exited, 1, kHangUpGraceMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }).detach();
}

// What the app ignores or blocks (SIGPIPE for its sockets, whatever its own parent
// ignored) would pass to every program of the tab: `yes | head -1` would print "Broken
// pipe" and Ctrl+C would stop nothing. Only async-signal-safe calls: this runs between
// fork and exec, every signal blocked until the end, where one that came meanwhile takes
// its default action.
void restoreDefaultSignals()
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

LocalPtySession::LocalPtySession(int cols, int rows, QObject *parent) : TerminalTransport(parent)
{
    const QByteArray shell = shellPath();
    const QByteArray home = qgetenv("HOME");
    QByteArrayList environment = childEnvironment();
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(shell.constData()), nullptr};

    winsize size = windowSize(cols, rows);
    int fd = -1;
    // Signals wait until the child has put back their default actions: one that came before
    // would run the app's own handler in the child, and the app's end-signal handler writes
    // to the pipe that ends the app.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid != 0)
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        throw StateError(FailureKind::LocalPtyFailed, QStringLiteral("Unable to open a pseudo-terminal: ") + reason, {}, reason);
    }
    if (pid == 0) {
        restoreDefaultSignals();
        if (!home.isEmpty() && chdir(home.constData()) != 0) {
            // stay in the current folder
        }
        execve(shell.constData(), argv, envp.data());
        _exit(127);
    }
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        ::close(fd);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const QString reason = QString::fromLocal8Bit(strerror(error));
        throw StateError(FailureKind::LocalShellWatchFailed, QStringLiteral("Unable to watch the local shell: ") + reason, {}, reason);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    _pid = pid;
    _fd = fd;
    _pidfd = pidfd;

    _reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    _writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    _writer->setEnabled(false);
    _exitWatch = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    connect(_reader, &QSocketNotifier::activated, this, &LocalPtySession::readOutput);
    connect(_writer, &QSocketNotifier::activated, this, &LocalPtySession::flushInput);
    connect(_exitWatch, &QSocketNotifier::activated, this, &LocalPtySession::reap);
    _killTimer.setSingleShot(true);
    _killTimer.setInterval(kHangUpGraceMs);
    connect(&_killTimer, &QTimer::timeout, this, [this] {
        if (_pidfd >= 0)
            kill(_pid, SIGKILL);
    });
}

LocalPtySession::~LocalPtySession()
{
    closeTerminal();
    if (_pidfd < 0)
        return;
    _exitWatch->setEnabled(false); // the reaper thread takes the descriptor over
    kill(_pid, SIGHUP);
    reapInBackground(_pid, _pidfd);
}

void LocalPtySession::write(const QByteArray &bytes)
{
    if (_fd < 0)
        return;
    if (interruptsProgram(bytes) && !_answersWaiting.isEmpty()) {
        // Only an answer partly written stays: its rest must follow what went.
        _answersWaiting.erase(_answersWaiting.begin() + (_answerStarted > 0 ? 1 : 0), _answersWaiting.end());
        _answerBytes = _answersWaiting.isEmpty() ? 0 : _answersWaiting.front().size();
    }
    _pendingInput += bytes;
    flushInput();
}

void LocalPtySession::writeAnswers(const QByteArray &bytes)
{
    // While the shell does not read (a program floods it with queries and never reads its
    // input), answers wait here, bounded, and one equal to a waiting one is not repeated.
    if (_fd < 0 || bytes.isEmpty() || _answersWaiting.contains(bytes)
        || _answerBytes + bytes.size() > kMaxWaitingAnswers)
        return;
    // A terminal in canonical mode hands nothing to a reader before an Enter, and a program
    // that reads answers switches it off first: in canonical mode an answer waits for no one
    // and would only turn up in the shell's next command line.
    termios mode{};
    if (tcgetattr(_fd, &mode) == 0 && (mode.c_lflag & ICANON))
        return;
    _answersWaiting.append(bytes);
    _answerBytes += bytes.size();
    flushInput();
}

void LocalPtySession::flushInput()
{
    while (_fd >= 0) {
        // Typed bytes go ahead of waiting answers, but never into the middle of one.
        const bool answer = _answerStarted > 0 || (_pendingInput.isEmpty() && !_answersWaiting.isEmpty());
        if (!answer && _pendingInput.isEmpty())
            break;
        const QByteArray &bytes = answer ? _answersWaiting.front() : _pendingInput;
        const qsizetype from = answer ? _answerStarted : 0;
        const ssize_t n = ::write(_fd, bytes.constData() + from, size_t(bytes.size() - from));
        if (n > 0) {
            if (!answer) {
                _pendingInput.remove(0, n);
            } else if (from + n < bytes.size()) {
                _answerStarted = from + n;
            } else {
                _answerBytes -= bytes.size();
                _answerStarted = 0;
                _answersWaiting.removeFirst();
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // The shell is gone; its end is noticed by the reader.
            _pendingInput.clear();
            _answersWaiting.clear();
            _answerBytes = 0;
            _answerStarted = 0;
        }
        break;
    }
    if (_writer)
        _writer->setEnabled(!_pendingInput.isEmpty() || !_answersWaiting.isEmpty());
}

void LocalPtySession::resize(int cols, int rows)
{
    if (_fd < 0)
        return;
    const winsize size = windowSize(cols, rows);
    ioctl(_fd, TIOCSWINSZ, &size);
}

void LocalPtySession::setOutputPaused(bool paused)
{
    _paused = paused;
    if (_reader)
        _reader->setEnabled(!paused);
}

void LocalPtySession::readOutput()
{
    qsizetype budget = kReadBudget;
    while (budget > 0 && !_paused && _fd >= 0) {
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        const ssize_t n = ::read(_fd, chunk.data(), size_t(chunk.size()));
        if (n > 0) {
            chunk.truncate(n);
            budget -= n;
            emit output(chunk);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of the shell (EIO on Linux once the last holder of the other side is gone).
        end();
        return;
    }
}

void LocalPtySession::end()
{
    if (_fd < 0)
        return;
    closeTerminal();
    if (_pidfd < 0)
        return; // already reaped
    kill(_pid, SIGHUP);
    _killTimer.start();
}

void LocalPtySession::closeTerminal()
{
    if (_fd < 0)
        return;
    // Deleted later: this may run inside one of their own notifications.
    for (QSocketNotifier *notifier : {_reader, _writer}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    _reader = _writer = nullptr;
    _pendingInput.clear();
    ::close(_fd);
    _fd = -1;
}

void LocalPtySession::reap()
{
    pid_t done = 0;
    do {
        done = waitpid(_pid, nullptr, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return;
    _exitWatch->setEnabled(false);
    _exitWatch->deleteLater();
    _exitWatch = nullptr;
    ::close(_pidfd);
    _pidfd = -1;
    _killTimer.stop();
    // What the shell wrote just before it exited is still shown.
    _paused = false;
    readOutput();
    closeTerminal();
    emit finished();
}
