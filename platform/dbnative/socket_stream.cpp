/*
 * Opens a TCP connection with a time limit, wraps it in TLS when asked, and moves bytes with
 * blocking calls. The constructor either leaves a connected stream, with the handshake done, or
 * releases what it opened and throws EngineError. Reads and writes go through _ssl when it is set
 * and straight to the descriptor otherwise. shutdown() ends the traffic but leaves the descriptor
 * open until the destructor.
 */
#include "socket_stream.h"

#include "engine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dbnative {
namespace {

// Tries the resolved addresses in order and returns the first that connects. The timeout applies
// to each address: with 10 seconds and three silent addresses the call takes about 30. The error
// thrown names the last failure recorded.
int connectWithTimeout(const std::string &host, int port, int timeoutSeconds)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0)
        throw EngineError("Cannot resolve " + host + ": " + gai_strerror(rc));
    std::string failure = "Connection refused";
    for (addrinfo *address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            continue;
        // Non-blocking only while connecting, so that poll() can limit the wait. The old flags are
        // restored on success because the reads and writes rely on blocking.
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            result = ::poll(&waiting, 1, timeoutSeconds * 1000);
            if (result == 0) {
                failure = "Connection timed out";
                ::close(fd);
                continue;
            }
            // A writable socket only says that the attempt has ended; SO_ERROR tells how. It is
            // copied to errno for the strerror() below.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            result = error == 0 ? 0 : -1;
            errno = error;
        }
        if (result == 0) {
            fcntl(fd, F_SETFL, flags);
            freeaddrinfo(found);
            return fd;
        }
        failure = std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(found);
    throw EngineError("Cannot connect to " + host + ":" + std::to_string(port) + ": " + failure);
}

std::string sslError()
{
    const unsigned long code = ERR_get_error();
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return code ? text : "TLS failure";
}

} // namespace

SocketStream::SocketStream(const std::string &host, int port, bool tls, int timeoutSeconds)
    : _fd(connectWithTimeout(host, port, timeoutSeconds))
{
    if (!tls)
        return;
    _context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_default_verify_paths(_context);
    SSL_CTX_set_verify(_context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(_context, TLS1_2_VERSION);
    _ssl = SSL_new(_context);
    SSL_set_fd(_ssl, _fd);
    X509_VERIFY_PARAM *param = SSL_get0_param(_ssl);
    // Sixteen bytes, enough for either address family; the parsed value itself is not used.
    in6_addr ip{};
    if (inet_pton(AF_INET, host.c_str(), &ip) == 1 || inet_pton(AF_INET6, host.c_str(), &ip) == 1) {
        // An address literal is matched against the certificate's IP entries. A name is also sent
        // as SNI, which does not allow literals, so that the server can pick its certificate.
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(_ssl, host.c_str());
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    // The destructor does not run when a constructor throws, so everything is released here, after
    // the message has been read from _ssl.
    if (SSL_connect(_ssl) != 1) {
        const long verify = SSL_get_verify_result(_ssl);
        const std::string message = verify != X509_V_OK
            ? std::string("TLS certificate of the server is not trusted: ") + X509_verify_cert_error_string(verify)
            : "TLS handshake failed: " + sslError();
        SSL_free(_ssl);
        SSL_CTX_free(_context);
        ::close(_fd);
        throw EngineError(message);
    }
}

SocketStream::~SocketStream()
{
    if (_ssl) {
        SSL_shutdown(_ssl);
        SSL_free(_ssl);
        SSL_CTX_free(_context);
    }
    ::close(_fd);
}

// One call may take only part of the data: if 600 of 1000 bytes go out, the loop continues with
// the other 400. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
// that would end the process.
void SocketStream::writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const long written = _ssl ? SSL_write(_ssl, data, static_cast<int>(size))
                                  : ::send(_fd, data, size, MSG_NOSIGNAL);
        if (written <= 0) {
            if (!_ssl && errno == EINTR)
                continue;
            throw EngineError("The connection to the server was lost.");
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Returns at least one byte and often fewer than size. The peer closing the connection counts as a
// loss and throws, so callers never see 0.
size_t SocketStream::readSome(char *buffer, size_t size)
{
    for (;;) {
        const long got = _ssl ? SSL_read(_ssl, buffer, static_cast<int>(size)) : ::recv(_fd, buffer, size, 0);
        if (got > 0)
            return static_cast<size_t>(got);
        if (got < 0 && !_ssl && errno == EINTR)
            continue;
        throw EngineError("The connection to the server was lost.");
    }
}

// Wakes a thread blocked in recv(). Since the descriptor is not closed, its number cannot be
// reused under that thread.
void SocketStream::shutdown()
{
    ::shutdown(_fd, SHUT_RDWR);
}

} // namespace dbnative
