#pragma once

// What carries a terminal's bytes to and from its program: a local pseudo-terminal,
// later an SSH channel. A terminal session drives one; it does not own it.
#include <QByteArray>
#include <QObject>

// Typed bytes that stop the program in front (Ctrl+C, Ctrl+\\, Ctrl+Z): the answers to its
// queries that have not reached it yet answer nobody any more.
inline bool interruptsProgram(const QByteArray &typed)
{
    return typed.contains('\x03') || typed.contains('\x1c') || typed.contains('\x1a');
}

class TerminalTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Input for the program (keys, pastes).
    virtual void write(const QByteArray &bytes) = 0;
    // The terminal's answers to the program's queries: no one typed them, so they skip
    // whatever a transport does with typed input.
    virtual void writeAnswers(const QByteArray &bytes) { write(bytes); }
    virtual void resize(int cols, int rows) = 0;
    // Stops reading the program's output while the emulator is behind (flow control).
    virtual void setOutputPaused(bool paused) = 0;

signals:
    void output(const QByteArray &bytes);
    // The program has ended; no output follows.
    void finished();
};
