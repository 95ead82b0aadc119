/*
 * Turns end signals into one callback on the event loop by way of a pipe shared through file-level
 * state. install() fills the pipe and the handled table, and watch() relies on both, so it must
 * run second.
 */
#include "app/end_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};
int endPipe[2] = {-1, -1};

void onEndSignal(int number)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(endPipe[1], &byte, 1);
    errno = saved;
}

// Which of them the app handles: one the parent set to be ignored (nohup) stays ignored.
std::array<bool, kEndSignals.size()> handled{};

void setEndSignalAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kEndSignals.size(); ++i)
        if (handled[i])
            ::sigaction(kEndSignals[i], &action, nullptr);
}

} // namespace

namespace end_signals {

void install()
{
    // Non-blocking, so a full pipe cannot stall the handler. On failure the descriptors stay -1,
    // the signals keep their actions and watch() does nothing.
    if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    for (size_t i = 0; i < kEndSignals.size(); ++i) {
        struct sigaction before = {};
        handled[i] = ::sigaction(kEndSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
    }
    setEndSignalAction(onEndSignal);
}

void watch(QObject *context, std::function<void()> end)
{
    if (endPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, end = std::move(end)] {
        char bytes[16];
        // SIGTERM then SIGINT before this read give bytes 15 and 2: count is 2, and SIGINT is
        // raised.
        const ssize_t count = ::read(endPipe[0], bytes, sizeof bytes);
        if (count <= 0)
            return;
        setEndSignalAction(SIG_DFL);
        // Two before the first was read: the second ends the process as it would have.
        if (count > 1) {
            ::raise(bytes[count - 1]);
            return;
        }
        notifier->setEnabled(false);
        end();
    });
}

} // namespace end_signals
