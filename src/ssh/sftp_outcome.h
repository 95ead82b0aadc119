#pragma once

#include "core/failure_kind.h"
#include "ssh/sftp_protocol.h"
#include "ssh/sftp_session.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_types.h"

#include <QVariant>
#include <functional>

// How one SFTP command of the worker ended: a value, or the failure (see SshError).
struct SftpOutcome {
    bool ok = true;
    QVariant value;
    int kind = SshError::Sftp;
    QString message;
    int status = -1;
    FailureKind failureKind = FailureKind::Unexpected;
    QStringList args;
    QString detail;

    static SftpOutcome success(QVariant value = {})
    {
        SftpOutcome outcome;
        outcome.value = std::move(value);
        return outcome;
    }
    static SftpOutcome failure(int kind, FailureKind failure, QString message, QStringList args = {}, QString detail = {},
                               int status = -1)
    {
        return SftpOutcome{false, {}, kind, std::move(message), status, failure, std::move(args), std::move(detail)};
    }
    SshError error() const { return SshError(SshError::Kind(kind), failureKind, message, args, detail, status); }
};
using SftpDone = std::function<void(const SftpOutcome &)>;

// The failure a reply stands for, about `path`: a status other than OK, an unexpected
// type, or the end of the session (type 0, a connection-level failure).
SftpOutcome sftpFailure(const SftpSession &session, quint8 type, sftp::PacketReader &fields, const QString &path);
// Reads a STATUS reply: true for OK; otherwise fills `failure`.
bool sftpStatusOk(const SftpSession &session, quint8 type, sftp::PacketReader &fields, const QString &path, SftpOutcome &failure);
// The SFTP attributes of a set request (owner and group, and the two times, go as pairs).
sftp::Attributes sftpAttributesFrom(const SftpSetAttributes &set);
// The "posix-rename@openssh.com" request that puts `from` in place of `to` in one step.
QByteArray sftpPosixRenamePacket(SftpSession &session, quint32 &id, const QString &from, const QString &to);
