#pragma once

// One live terminal apart from any view: the emulator and the transport to its program.
// A view attaches and detaches; the program and the screen stay as they are, so a
// terminal can move between views without reconnecting.
#include "emulator/terminal_emulator.h"
#include "core/terminal_transport.h"

#include <QPointer>
#include <memory>

class TerminalSession : public QObject {
    Q_OBJECT
public:
    TerminalSession(int cols, int rows, int scrollback, QObject *parent = nullptr);
    ~TerminalSession() override;

    TerminalEmulator &emulator() { return *_emulator; }

    // Connects the program; whoever made the transport keeps owning it.
    void setTransport(TerminalTransport *transport);
    TerminalTransport *transport() const { return _transport; }

    // Bytes shown as if the program had written them (local notices).
    void feed(const QByteArray &bytes);
    // Bytes for the program; dropped while no transport is connected.
    void sendInput(const QByteArray &bytes);
    void resize(int cols, int rows);
    int columns() const { return _cols; }
    int rows() const { return _rows; }

    // The view showing this session; at most one at a time.
    QObject *view() const { return _view; }
    void setView(QObject *view) { _view = view; }

signals:
    // The program behind the terminal has ended.
    void finished();

private:
    std::unique_ptr<TerminalEmulator> _emulator;
    QPointer<TerminalTransport> _transport;
    QPointer<QObject> _view;
    int _cols;
    int _rows;
};
