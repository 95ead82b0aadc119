#pragma once

#include <QByteArray>
#include <QString>

// The server side of a SOCKS5 greeting and request (RFC 1928) as this app serves it: no
// authentication (method 0) and CONNECT only, to IPv4, domain-name and IPv6 targets.
// Bytes go in as they arrive; what to send back comes out of `takeOutput`.
class Socks5Handshake {
public:
    enum class Step {
        NeedMore, // send the output (a method reply, maybe) and wait for more bytes
        Connect,  // the request is complete: open host:port, then reply
        Refuse,   // send the output and close the connection
    };

    // Reply codes of the ten-byte reply.
    static constexpr quint8 kSucceeded = 0;
    static constexpr quint8 kGeneralFailure = 1;
    static constexpr quint8 kHostUnreachable = 4;
    static constexpr quint8 kConnectionRefused = 5;
    static constexpr quint8 kTtlExpired = 6;
    static constexpr quint8 kCommandNotSupported = 7;
    static constexpr quint8 kAddressTypeNotSupported = 8;

    Step feed(const QByteArray &bytes);
    QByteArray takeOutput();

    // Set once feed answered Connect.
    const QString &host() const { return _host; }
    int port() const { return _port; }
    // What the client sent after its request; it goes to the target first.
    const QByteArray &early() const { return _buffer; }

    // Version 5, the code, 0, address type 1, a zero address and port.
    static QByteArray reply(quint8 code);

private:
    Step refuse(const QByteArray &output);

    enum class Stage { Greeting, Request, Done };
    Stage _stage = Stage::Greeting;
    QByteArray _buffer;
    QByteArray _output;
    QString _host;
    int _port = 0;
};
