/*
 * Runs login-independent shells in pseudo-terminals, each under a caller-chosen id. Commands come
 * in through invoke(); output goes out as event signals when a socket notifier finds the
 * terminal's descriptor readable. Input that the terminal can't take at once waits in the session
 * until the write notifier fires. Descriptors are non-blocking, so reading and writing stop at
 * EAGAIN rather than stall the event loop. A session ends by stop(), by the channel's destruction
 * or when reading finds the shell gone, and all three pass through endSession().
 */
#include "local_pty_channel.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Held by shared pointer, so a method working on a session keeps it valid even if a signal handler
// removes it from the table. The notifiers and the descriptor are released by endSession, not by
// this struct.
struct LocalPtyChannel::Session {
    pid_t pid = -1;
    int fd = -1;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
    QByteArray pendingInput;
    bool paused = false;
};

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// One activation reads at most this much, so the event loop keeps answering input.
constexpr qsizetype kReadBudget = 256 * 1024;

QString requireId(const QVariantMap &arguments)
{
    const QString id = arguments.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        throw StateError(QStringLiteral("A local shell needs an id."));
    return id;
}

int requireSize(const QVariantMap &arguments, const QString &key)
{
    bool ok = false;
    const int value = arguments.value(key).toInt(&ok);
    // winsize stores unsigned shorts, so 65535 is the limit; 65536 would wrap to 0. A missing key
    // or a non-numeric value leaves ok false and is refused too.
    if (!ok || value < 1 || value > 65535)
        throw StateError(QStringLiteral("Invalid ") + key + QLatin1Char('.'));
    return value;
}

const char *shellPath()
{
    const char *shell = getenv("SHELL");
    // An unset, empty or non-executable SHELL falls back to /bin/sh.
    return shell && *shell && access(shell, X_OK) == 0 ? shell : "/bin/sh";
}

} // namespace

LocalPtyChannel::LocalPtyChannel(QObject *parent) : QObject(parent) {}

LocalPtyChannel::~LocalPtyChannel()
{
    // keys() returns a copy, which is needed because endSession removes entries during the loop.
    for (const QString &id : _sessions.keys())
        endSession(id, true);
}

LocalPtyChannel &LocalPtyChannel::instance()
{
    // The application object owns the channel and ends the shells through its destructor. It must
    // exist before the first call, or the channel gets no parent.
    static LocalPtyChannel *channel = new LocalPtyChannel(QCoreApplication::instance());
    return *channel;
}

QVariant LocalPtyChannel::invoke(const QString &method, const QVariantMap &arguments)
{
    const QString id = requireId(arguments);
    if (method == QLatin1String("start"))
        start(id, requireSize(arguments, QStringLiteral("cols")), requireSize(arguments, QStringLiteral("rows")));
    else if (method == QLatin1String("write"))
        write(id, arguments.value(QStringLiteral("data")).toByteArray());
    else if (method == QLatin1String("resize"))
        resize(id, requireSize(arguments, QStringLiteral("cols")), requireSize(arguments, QStringLiteral("rows")));
    else if (method == QLatin1String("stop"))
        stop(id);
    else
        throw StateError(QStringLiteral("Unknown local terminal method: ") + method);
    return {};
}

qint64 LocalPtyChannel::processId(const QString &id) const
{
    const auto session = _sessions.value(id);
    return session ? session->pid : -1;
}

void LocalPtyChannel::start(const QString &id, int cols, int rows)
{
    if (_sessions.contains(id))
        return; // a running shell is never started twice
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    int fd = -1;
    const char *shell = shellPath();
    // Returns twice: 0 in the child, whose standard streams are the terminal, and the child's pid
    // in the parent, which holds the master side in fd.
    const pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid < 0)
        throw StateError(QStringLiteral("Unable to open a pseudo-terminal: ") + QString::fromLocal8Bit(strerror(errno)));
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        const char *home = getenv("HOME");
        if (home && chdir(home) != 0) {
            // stay in the current folder
        }
        execl(shell, shell, static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stream buffers copied
        // from the parent; 127 is the shells' usual code for a command that can't be run.
        _exit(127);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Keeps shells started later from inheriting this descriptor, which would hold the terminal
    // open after it is closed here.
    fcntl(fd, F_SETFD, FD_CLOEXEC);

    auto session = std::make_shared<Session>();
    session->pid = pid;
    session->fd = fd;
    session->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    session->writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A terminal is writable nearly all the time, so an enabled write notifier would fire without
    // pause. flushInput turns it on only while input is waiting.
    session->writer->setEnabled(false);
    connect(session->reader, &QSocketNotifier::activated, this, [this, id] { readOutput(id); });
    connect(session->writer, &QSocketNotifier::activated, this, [this, id] {
        if (auto s = _sessions.value(id))
            flushInput(*s);
    });
    _sessions.insert(id, session);
}

void LocalPtyChannel::write(const QString &id, const QByteArray &data)
{
    auto session = _sessions.value(id);
    if (!session)
        throw StateError(QStringLiteral("No local shell is running for this tab."));
    // New bytes join the queue before anything is sent, so they can't overtake input that is still
    // waiting.
    session->pendingInput += data;
    flushInput(*session);
}

void LocalPtyChannel::flushInput(Session &session)
{
    while (!session.pendingInput.isEmpty()) {
        const ssize_t n = ::write(session.fd, session.pendingInput.constData(), size_t(session.pendingInput.size()));
        if (n > 0) {
            // A write may take only part of the input; the rest stays queued and is tried again at
            // once until EAGAIN.
            session.pendingInput.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            session.pendingInput.clear(); // the shell is gone; its end is noticed by the reader
        break;
    }
    session.writer->setEnabled(!session.pendingInput.isEmpty());
}

void LocalPtyChannel::resize(const QString &id, int cols, int rows)
{
    auto session = _sessions.value(id);
    if (!session)
        throw StateError(QStringLiteral("No local shell is running for this tab."));
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    // The kernel also sends SIGWINCH to the terminal's foreground processes, which lets
    // full-screen programs redraw.
    ioctl(session->fd, TIOCSWINSZ, &size);
}

void LocalPtyChannel::stop(const QString &id)
{
    // Unlike write and resize, stopping an unknown id is no error.
    if (_sessions.contains(id))
        endSession(id, true);
}

void LocalPtyChannel::setOutputPaused(const QString &id, bool paused)
{
    if (auto session = _sessions.value(id)) {
        // The flag also ends a readOutput loop that is already running, which disabling the
        // notifier alone would not. Unread output stays in the kernel's buffer, and the shell
        // blocks once that is full.
        session->paused = paused;
        session->reader->setEnabled(!paused);
    }
}

void LocalPtyChannel::readOutput(const QString &id)
{
    auto session = _sessions.value(id);
    if (!session)
        return;
    qsizetype budget = kReadBudget;
    // Four full chunks of 64 KiB use up the budget of 256 KiB. Data left over makes the notifier
    // fire again, after other events have had their turn.
    while (budget > 0 && !session->paused) {
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        const ssize_t n = ::read(session->fd, chunk.data(), size_t(chunk.size()));
        if (n > 0) {
            chunk.truncate(n);
            budget -= n;
            emit event({{QStringLiteral("id"), id}, {QStringLiteral("data"), chunk}});
            // A listener may have stopped the shell during the signal; its descriptor is then
            // closed and must not be read again.
            if (!_sessions.contains(id))
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of the shell (EIO on Linux once the last holder of the slave side is gone).
        endSession(id, false);
        return;
    }
}

void LocalPtyChannel::endSession(const QString &id, bool terminate)
{
    // Taken out of the table first, so a repeated call for the same id finds nothing and returns.
    auto session = _sessions.take(id);
    if (!session)
        return;
    // The notifiers go before the descriptor is closed, since they must not watch a closed or
    // reused number.
    delete session->reader;
    delete session->writer;
    if (terminate)
        kill(session->pid, SIGHUP);
    ::close(session->fd);
    // Reap the child; one that ignores the hang-up is killed after a short grace.
    for (int waited = 0; waited < 200; waited += 5) {
        const pid_t done = waitpid(session->pid, nullptr, WNOHANG);
        if (done == session->pid || (done < 0 && errno == ECHILD))
            return;
        QThread::msleep(5);
    }
    kill(session->pid, SIGKILL);
    // Waits without WNOHANG, because SIGKILL can't be ignored and the child would otherwise remain
    // a zombie.
    waitpid(session->pid, nullptr, 0);
}
