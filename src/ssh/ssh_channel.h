#pragma once

#include "core/terminal_transport.h"

#include <QPointer>

class SshClient;

// One open channel of an SshClient (a shell, a direct-tcpip or a forwarded connection)
// as a terminal transport: `output` carries standard output and standard error in
// arrival order, `finished` comes once, after the last output. `resize` applies to a
// channel with a PTY. Destroying it closes the channel. Output that arrives before
// anything listens (between the channel's opening and its owner's next turn, where the
// shell's first lines land) is kept and handed to the first listener, then `finished`;
// an end that came before anyone listened to it is handed to its first listener.
class SshChannel : public TerminalTransport {
    Q_OBJECT
public:
    SshChannel(SshClient *client, int channelId);
    ~SshChannel() override;

    void write(const QByteArray &bytes) override;
    void resize(int cols, int rows) override;
    void setOutputPaused(bool paused) override;
    void close();

    bool isOpen() const { return _open; }
    // False for a shell the server ran without the PTY it refused ("PermitTTY no").
    bool hasPty() const { return _pty; }
    void setHasPty(bool pty) { _pty = pty; }
    // The remote program's exit status once finished; -1 when the server sent none.
    int exitStatus() const { return _exitStatus; }

    // Called by the client with the worker's events.
    void deliver(const QByteArray &bytes);
    void end(int exitStatus);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void flushEarly();

    QPointer<SshClient> _client;
    int _channelId;
    bool _open = true;
    bool _finished = false;
    bool _pty = true;
    int _exitStatus = -1;
    QByteArray _early;
    bool _finishPending = false;
};
