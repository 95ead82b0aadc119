/*
 * Passes bytes unchanged between one PostgreSQL client and the server, and groups the client's
 * message types into one string per round trip. The constructor listens on loopback and starts a
 * thread, which accepts the client, connects to the server and copies both ways until an end
 * closes or the destructor sets _stop. readMessages cuts the copied bytes into messages and passes
 * their types to sent and ready, which build _trips under _mutex. take empties that list from the
 * caller's thread, and is meant to be called while the client is idle.
 */
#pragma once

#include <QByteArray>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Relays one client to the server (no TLS) and writes down the frontend message types of
// each round trip: what the client sends from an idle connection up to the server's
// ReadyForQuery ("PBDES" for a statement in one, "Q" for a simple query).
class PgRoundTripRelay {
public:
    explicit PgRoundTripRelay(int serverPort)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(_listener, 1) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("relay: cannot listen");
        // The port was left at 0 for bind, so the system picked a free one, and getsockname has
        // filled it in.
        _port = ntohs(address.sin_port);
        address.sin_port = htons(quint16(serverPort));
        _thread = std::thread([this, address] { relay(address); });
    }

    ~PgRoundTripRelay()
    {
        _stop = true;
        _thread.join();
        ::close(_listener);
    }

    int port() const { return _port; }

    // The round trips since the last call.
    QStringList take()
    {
        std::lock_guard lock(_mutex);
        return std::exchange(_trips, {});
    }

private:
    void relay(sockaddr_in server)
    {
        int client = -1;
        // Waits in steps of 100 ms, so the destructor's join returns soon even if no client ever
        // connects.
        while (client < 0 && !_stop) {
            pollfd waiting{_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 100) > 0)
                client = ::accept(_listener, nullptr, nullptr);
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0 || ::connect(upstream, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
            _stop = true;
        QByteArray fromClient;
        QByteArray fromServer;
        while (!_stop) {
            pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(ends, 2, 100) <= 0)
                continue;
            for (int side = 0; side < 2; ++side) {
                if (!ends[side].revents)
                    continue;
                char buffer[65536];
                const ssize_t got = ::read(ends[side].fd, buffer, sizeof buffer);
                // A short write counts as a failure too: the relay ends instead of dropping bytes
                // from the middle of the stream.
                if (got <= 0 || ::write(ends[1 - side].fd, buffer, size_t(got)) != got) {
                    _stop = true;
                    break;
                }
                QByteArray &pending = side == 0 ? fromClient : fromServer;
                pending.append(buffer, got);
                readMessages(pending, side == 0);
            }
        }
        if (client >= 0)
            ::close(client);
        ::close(upstream);
    }

    // Whole messages off the front of `pending`: a type byte and a length counting itself
    // (the client's first, the startup message, has no type).
    void readMessages(QByteArray &pending, bool fromClient)
    {
        for (;;) {
            const bool typed = !fromClient || _startupSeen;
            const qsizetype head = typed ? 1 : 0;
            if (pending.size() < head + 4)
                return;
            const auto *bytes = reinterpret_cast<const uchar *>(pending.constData()) + head;
            // The length is big-endian and counts its own four bytes but not the type byte: a 'Q'
            // with length 13 takes 14 bytes. An incomplete message stays in pending until more
            // arrives.
            const qsizetype length = qsizetype(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
            if (pending.size() < head + length)
                return;
            const char type = typed ? pending.at(0) : '\0';
            pending.remove(0, head + length);
            if (!typed)
                _startupSeen = true;
            else if (fromClient)
                sent(type);
            else if (type == 'Z')
                ready();
        }
    }

    void sent(char type)
    {
        // Sign-in and the goodbye are no statement's.
        if (!_signedIn || type == 'X')
            return;
        std::lock_guard lock(_mutex);
        if (!_open)
            _trips.append(QString());
        _open = true;
        _trips.last().append(QLatin1Char(type));
        // Sync and a simple query are each answered by one ReadyForQuery, so these are the
        // messages to wait for.
        if (type == 'S' || type == 'Q')
            ++_awaiting;
    }

    void ready()
    {
        // The first ReadyForQuery ends the sign-in and answers no statement, so it must not lower
        // _awaiting.
        if (!_signedIn) {
            _signedIn = true;
            return;
        }
        std::lock_guard lock(_mutex);
        // With two Syncs sent ahead, the first answer leaves 1 and the trip stays open. The second
        // leaves 0, and the next message starts a new string.
        _open = --_awaiting > 0;
    }

    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    bool _startupSeen = false;
    bool _signedIn = false;
    bool _open = false;
    int _awaiting = 0;
    std::mutex _mutex;
    QStringList _trips;
};
