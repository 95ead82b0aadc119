#pragma once

#include "core/errors.h"

// A failure of the SSH layer; the kind lets callers tell apart what they treat apart.
class SshError : public AppError {
public:
    enum Kind {
        Network,        // no TCP connection, broken connection
        Timeout,        // a step ran past its limit
        HostKeyRejected,
        AuthenticationFailed,
        KeyUnreadable,  // a private key that does not parse or open
        Channel,        // a channel or request the server refused
        Sftp,
        Closed,         // the client was closed or disposed
    };

    SshError(Kind kind, const QString &message) : AppError(message), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};
