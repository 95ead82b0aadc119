/*
 * Runs the client side of an SFTP session over a libssh channel. The constructor sends INIT, and
 * onReady fires when VERSION arrives. A request takes an id from begin and goes out through send,
 * which files its handler under that id. Incoming bytes enter through feed, which cuts them into
 * packets for dispatch to match with their handlers. When the session ends, detach calls the
 * waiting handlers with type 0.
 */
#include "ssh/sftp_session.h"

SftpSession::SftpSession(ssh_channel channel) : _channel(channel)
{
    const QByteArray init = sftp::PacketWriter(sftp::Init).u32(3).finish();
    if (ssh_channel_write(_channel, init.constData(), uint32_t(init.size())) == SSH_ERROR)
        _closeReason = QStringLiteral("The SFTP channel failed.");
}

SftpSession::~SftpSession()
{
    detach(QStringLiteral("The SFTP session is closed."));
}

sftp::PacketWriter SftpSession::begin(quint8 type, quint32 &id)
{
    id = _nextId++;
    sftp::PacketWriter writer(type);
    writer.u32(id);
    return writer;
}

void SftpSession::send(quint32 id, const QByteArray &packet, Handler handler)
{
    // Here the handler runs before send returns, so callers must have their state ready.
    if (!_channel || !_closeReason.isEmpty()) {
        sftp::PacketReader empty(nullptr, 0);
        handler(0, empty);
        return;
    }
    _pending.insert(id, std::move(handler));
    if (ssh_channel_write(_channel, packet.constData(), uint32_t(packet.size())) == SSH_ERROR) {
        // The channel is broken: the worker detaches the session when it sees the end.
        _closeReason = QStringLiteral("The SFTP channel failed.");
        // Taken out first, so that a later detach does not call it again.
        Handler failed = _pending.take(id);
        sftp::PacketReader empty(nullptr, 0);
        failed(0, empty);
    }
}

void SftpSession::feed(const char *data, int size)
{
    _input.append(data, size);
    int at = 0;
    while (true) {
        const int length = sftp::completePacketLength(_input.constData() + at, int(_input.size()) - at);
        if (length == 0)
            break;
        if (length < 0) {
            _input.clear();
            // Text where the VERSION packet belongs is what a login script's echo makes:
            // the shell that starts the SFTP server printed it first.
            detach(_ready ? QStringLiteral("The SFTP server sent a damaged packet.")
                          : QStringLiteral("The server's shell printed text before SFTP started. Make sure the login "
                                           "scripts (such as ~/.bashrc) print nothing for non-interactive sessions."));
            return;
        }
        // Handlers may send; the input buffer is ours alone meanwhile.
        dispatch(_input.constData() + at + 4, length - 4);
        at += length;
        if (!_channel)
            return;
    }
    // Cut once after the loop: with packets of 9 and 20 bytes and 3 bytes more, 29 go and 3 wait
    // for the next feed.
    _input.remove(0, at);
}

void SftpSession::dispatch(const char *packet, int size)
{
    sftp::PacketReader reader(packet, size);
    const quint8 type = reader.u8();
    // VERSION carries no id: its first number is the protocol version, then come pairs of
    // extension name and data, of which the name is kept.
    if (type == sftp::Version) {
        reader.u32();
        while (!reader.atEnd() && !reader.failed()) {
            const QByteArray name = reader.string();
            reader.string();
            if (!reader.failed())
                _extensions.insert(name);
        }
        _ready = true;
        if (onReady)
            onReady();
        return;
    }
    const quint32 id = reader.u32();
    // Removed before the call, as the handler may send and change the map; a reply with an unknown
    // id finds no handler and is ignored.
    Handler handler = _pending.take(id);
    if (handler && !reader.failed())
        handler(type, reader);
}

void SftpSession::detach(const QString &reason)
{
    // A reason left by a failed write outlives the detach that follows it, so handlers report the
    // first cause.
    if (_closeReason.isEmpty() || !_channel)
        _closeReason = reason;
    _channel = nullptr;
    // Channel and map are cleared before the handlers run: one that sends again gets type 0 at
    // once instead of changing the map being walked.
    const auto pending = std::exchange(_pending, {});
    for (const Handler &handler : pending) {
        sftp::PacketReader empty(nullptr, 0);
        handler(0, empty);
    }
}
