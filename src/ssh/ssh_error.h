#pragma once

#include "core/errors.h"

#include <QMetaType>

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
        Canceled,       // a transfer stopped at its owner's request
    };

    // `sftpStatus`: the SFTP status code the server answered (kind Sftp), else -1.
    SshError(Kind kind, const QString &message, int sftpStatus = -1)
        : AppError(message), _kind(kind), _sftpStatus(sftpStatus) {}
    // With the words the user reads (see AppError).
    SshError(Kind kind, FailureKind failure, const QString &message, QStringList args = {}, QString detail = {},
             int sftpStatus = -1)
        : AppError(failure, message, std::move(args), std::move(detail)), _kind(kind), _sftpStatus(sftpStatus) {}
    // The client or channel was closed under the call.
    static SshError closed();
    static SshError notConnected();
    Kind kind() const { return _kind; }
    int sftpStatus() const { return _sftpStatus; }

private:
    Kind _kind;
    int _sftpStatus;
};

// The worker hands failures to the UI thread whole.
Q_DECLARE_METATYPE(SshError)
