#pragma once

#include "ssh/sftp_protocol.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <libssh/libssh.h>

// One SFTP v3 session of our own on an SSH channel (subsystem "sftp"), on the worker's
// thread. Requests are written at once and many may be in flight; each reply goes to the
// handler of its request id. libssh's own SFTP client waits for every reply, which caps
// a transfer at one request per round trip.
class SftpSession {
public:
    // Called with the reply's type and the fields after its id; type 0 when the session
    // ended before the reply came (the reader is then empty).
    using Handler = std::function<void(quint8 type, sftp::PacketReader &fields)>;

    explicit SftpSession(ssh_channel channel);
    SftpSession(const SftpSession &) = delete;
    SftpSession &operator=(const SftpSession &) = delete;
    ~SftpSession();

    ssh_channel channel() const { return _channel; }
    // The server answered INIT; requests may be sent before that (they queue in order).
    bool ready() const { return _ready; }
    bool closed() const { return _channel == nullptr; }
    QString closeReason() const { return _closeReason; }
    bool hasExtension(const QByteArray &name) const { return _extensions.contains(name); }
    int inFlight() const { return int(_pending.size()); }

    // Starts a request of `type`: the id is written; the caller appends the fields.
    sftp::PacketWriter begin(quint8 type, quint32 &id);
    // Sends the finished packet; a session already closed answers with type 0 at once.
    void send(quint32 id, const QByteArray &packet, Handler handler);
    // Bytes read from the channel.
    void feed(const char *data, int size);
    // The channel is gone (the worker frees it): every waiting handler gets type 0.
    void detach(const QString &reason);
    // Called once when VERSION arrives.
    std::function<void()> onReady;

private:
    void dispatch(const char *packet, int size);

    ssh_channel _channel;
    QHash<quint32, Handler> _pending;
    QSet<QByteArray> _extensions;
    QByteArray _input;
    QString _closeReason;
    quint32 _nextId = 1;
    bool _ready = false;
};
