#pragma once

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace dbnative {

// A blocking TCP connection, plain or TLS with the peer's certificate and name verified
// against the system's trust store (which honours SSL_CERT_FILE).
class SocketStream {
public:
    SocketStream(const std::string &host, int port, bool tls, int timeoutSeconds);
    ~SocketStream();
    SocketStream(const SocketStream &) = delete;
    SocketStream &operator=(const SocketStream &) = delete;

    void writeAll(const char *data, size_t size);
    // Some bytes, at least one; throws EngineError on end of stream or failure.
    size_t readSome(char *buffer, size_t size);
    // From any thread: makes a blocked read return.
    void shutdown();

private:
    int _fd = -1;
    SSL_CTX *_context = nullptr;
    SSL *_ssl = nullptr;
};

} // namespace dbnative
