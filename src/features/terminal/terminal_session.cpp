/*
 * Sits between a terminal emulator and the transport of its program. Program output goes to the
 * emulator, the emulator's input and answers go to the transport, and a full backlog pauses the
 * program's output. The transport can be absent or replaced, so it is tested before use.
 */
#include "features/terminal/terminal_session.h"

TerminalSession::TerminalSession(int cols, int rows, int scrollback, QObject *parent)
    : QObject(parent), _emulator(std::make_unique<TerminalEmulator>(cols, rows, scrollback)), _cols(cols), _rows(rows)
{
    connect(_emulator.get(), &TerminalEmulator::output, this, &TerminalSession::sendInput);
    connect(_emulator.get(), &TerminalEmulator::answers, this, [this](const QByteArray &bytes) {
        if (_transport)
            _transport->writeAnswers(bytes);
    });
    connect(_emulator.get(), &TerminalEmulator::backlogFull, this, [this](bool full) {
        if (_transport)
            _transport->setOutputPaused(full);
    });
}

TerminalSession::~TerminalSession() = default;

void TerminalSession::setTransport(TerminalTransport *transport)
{
    // Without this the replaced transport would go on feeding the screen and could still signal
    // finished.
    if (_transport)
        _transport->disconnect(this);
    _transport = transport;
    if (!transport)
        return;
    connect(transport, &TerminalTransport::output, this, &TerminalSession::feed);
    connect(transport, &TerminalTransport::finished, this, &TerminalSession::finished);
    // The size may have changed while no transport was set, so a new one is told the current size
    // at once.
    transport->resize(_cols, _rows);
}

void TerminalSession::feed(const QByteArray &bytes) { _emulator->feed(bytes); }

void TerminalSession::sendInput(const QByteArray &bytes)
{
    if (interruptsProgram(bytes))
        _emulator->interrupted();
    if (_transport)
        _transport->write(bytes);
}

void TerminalSession::resize(int cols, int rows)
{
    if (cols == _cols && rows == _rows)
        return;
    _cols = cols;
    _rows = rows;
    _emulator->resize(cols, rows);
    if (_transport)
        _transport->resize(cols, rows);
}
