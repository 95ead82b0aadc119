#pragma once

// One shell in a pseudo-terminal. Ending it never blocks: the shell gets SIGHUP, then
// SIGKILL once a grace has passed, and is reaped when its process descriptor reports
// the exit.
#include "core/terminal_transport.h"

#include <QByteArrayList>
#include <QTimer>
#include <sys/types.h>

class QSocketNotifier;

class LocalPtySession : public TerminalTransport {
    Q_OBJECT
public:
    // Starts the user's shell at that size; throws StateError when it cannot.
    LocalPtySession(int cols, int rows, QObject *parent = nullptr);
    // A shell still running is hung up and reaped off the UI thread.
    ~LocalPtySession() override;

    void write(const QByteArray &bytes) override;
    void writeAnswers(const QByteArray &bytes) override;
    void resize(int cols, int rows) override;
    void setOutputPaused(bool paused) override;

    // Hangs the shell up; finished() follows once it is reaped. No output after this.
    void end();
    // Answers that may wait for the shell to read, at most.
    static constexpr qsizetype kMaxWaitingAnswers = 4 * 1024;

    bool isEnded() const { return _fd < 0; }
    bool isReaped() const { return _pidfd < 0; }
    qint64 processId() const { return _pid; }

private:
    void readOutput();
    void flushInput();
    void closeTerminal();
    void reap();

    pid_t _pid = -1;
    int _fd = -1;
    int _pidfd = -1;
    QSocketNotifier *_reader = nullptr;
    QSocketNotifier *_writer = nullptr;
    QSocketNotifier *_exitWatch = nullptr;
    QTimer _killTimer;
    QByteArray _pendingInput;
    QByteArrayList _answersWaiting;
    qsizetype _answerBytes = 0;
    qsizetype _answerStarted = 0; // bytes of the first waiting answer already written
    bool _paused = false;
};
