/*
 * Parses the client's half of a SOCKS5 exchange from bytes that may arrive in any split. feed
 * gathers them in one buffer, moves from greeting to request to done, and queues answers that the
 * caller must fetch with takeOutput after each call, a refusal included. Nothing here touches a
 * socket, and the success reply is left to the caller.
 */
#include "features/forwarding/socks5_handshake.h"

#include <QHostAddress>
#include <QtEndian>

namespace {

constexpr quint8 kVersion = 5;
constexpr quint8 kNoAuthentication = 0;
constexpr quint8 kNoAcceptableMethod = 255;
constexpr quint8 kConnect = 1;
constexpr quint8 kIpv4 = 1;
constexpr quint8 kDomainName = 3;
constexpr quint8 kIpv6 = 4;

// Goes through an unsigned type because char may be signed: a length byte of 200 could otherwise
// read as -56.
quint8 at(const QByteArray &bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

} // namespace

QByteArray Socks5Handshake::reply(quint8 code)
{
    QByteArray bytes(10, '\0');
    bytes[0] = static_cast<char>(kVersion);
    bytes[1] = static_cast<char>(code);
    bytes[3] = static_cast<char>(kIpv4);
    return bytes;
}

QByteArray Socks5Handshake::takeOutput()
{
    return std::exchange(_output, {});
}

Socks5Handshake::Step Socks5Handshake::refuse(const QByteArray &output)
{
    _output += output;
    _stage = Stage::Done;
    return Step::Refuse;
}

Socks5Handshake::Step Socks5Handshake::feed(const QByteArray &bytes)
{
    // Done is final after a connect as well as after a refusal, so feed must not be called again
    // once it has answered Connect.
    if (_stage == Stage::Done)
        return Step::Refuse;
    _buffer += bytes;
    if (_stage == Stage::Greeting) {
        if (_buffer.isEmpty())
            return Step::NeedMore;
        const QByteArray noMethod{reinterpret_cast<const char *>(&kVersion), 1};
        if (at(_buffer, 0) != kVersion)
            return refuse(noMethod + static_cast<char>(kNoAcceptableMethod));
        // Byte 1 counts the methods: 05 02 00 02 is complete at 2 + 2 = 4 bytes.
        if (_buffer.size() < 2 || _buffer.size() < 2 + at(_buffer, 1))
            return Step::NeedMore;
        const QByteArray methods = _buffer.mid(2, at(_buffer, 1));
        // Request bytes sent along with the greeting stay in the buffer and are parsed in this
        // same call.
        _buffer.remove(0, 2 + at(_buffer, 1));
        if (!methods.contains(static_cast<char>(kNoAuthentication)))
            return refuse(noMethod + static_cast<char>(kNoAcceptableMethod));
        _output += noMethod + static_cast<char>(kNoAuthentication);
        _stage = Stage::Request;
    }
    // VER CMD RSV ATYP, the address, then the port.
    if (_buffer.size() < 1)
        return Step::NeedMore;
    if (at(_buffer, 0) != kVersion)
        return refuse(reply(kGeneralFailure));
    if (_buffer.size() < 2)
        return Step::NeedMore;
    if (at(_buffer, 1) != kConnect)
        return refuse(reply(kCommandNotSupported));
    if (_buffer.size() < 4)
        return Step::NeedMore;
    const quint8 type = at(_buffer, 3);
    int addressLength = 0;
    int addressStart = 4;
    if (type == kIpv4) {
        addressLength = 4;
    } else if (type == kIpv6) {
        addressLength = 16;
    } else if (type == kDomainName) {
        if (_buffer.size() < 5)
            return Step::NeedMore;
        addressLength = at(_buffer, 4);
        addressStart = 5;
    } else {
        return refuse(reply(kAddressTypeNotSupported));
    }
    // The 2 is the port: an IPv4 request ends at 4 + 4 + 2 = 10, one with an 11-byte domain name
    // at 5 + 11 + 2 = 18.
    const int end = addressStart + addressLength + 2;
    if (_buffer.size() < end)
        return Step::NeedMore;
    const QByteArray address = _buffer.mid(addressStart, addressLength);
    if (type == kIpv4) {
        _host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString();
    } else if (type == kIpv6) {
        _host = QHostAddress(reinterpret_cast<const quint8 *>(address.constData())).toString();
    } else {
        _host = QString::fromUtf8(address);
        if (_host.isEmpty())
            return refuse(reply(kHostUnreachable));
    }
    // High byte first: 1 and 187 give 256 + 187 = 443.
    _port = (at(_buffer, end - 2) << 8) | at(_buffer, end - 1);
    _buffer.remove(0, end);
    _stage = Stage::Done;
    return Step::Connect;
}
