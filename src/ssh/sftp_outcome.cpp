/*
 * Turns server replies into outcomes for SFTP commands and prepares parts of requests.
 * sftpStatusOk accepts a plain OK and leaves other replies to sftpFailure, which sorts them into
 * session end, server status and unexpected type. The reader passed in must stand just after the
 * reply's id.
 */
#include "ssh/sftp_outcome.h"

#include "core/failure_kind.h"

#include "ssh/file_names.h"

SftpOutcome sftpFailure(const SftpSession &session, quint8 type, sftp::PacketReader &fields, const QString &path)
{
    // SftpSession hands over type 0 with an empty reader when no reply can come, so there are no
    // fields to read.
    if (type == 0) {
        const QString reason = session.closeReason().isEmpty() ? QStringLiteral("The SFTP session ended.") : session.closeReason();
        return SftpOutcome::failure(SshError::Network, FailureKind::SftpSessionEnded, reason);
    }
    if (type == sftp::Status) {
        const quint32 code = fields.u32();
        const QString said = QString::fromUtf8(fields.string()).trimmed();
        const QString text = said.isEmpty() ? sftp::statusText(code) : said;
        // The codes the user can act on have their own sentence; any other shows the server's words.
        const FailureKind failure = code == sftp::NoSuchFile         ? FailureKind::SftpNoSuchFile
                                    : code == sftp::PermissionDenied ? FailureKind::SftpPermissionDenied
                                    : code == sftp::Unsupported      ? FailureKind::SftpUnsupported
                                                                     : FailureKind::SftpFailed;
        // For path /a, code 3 and no server text, the message is "/a: Permission denied", the
        // detail is empty and the status is 3.
        return SftpOutcome::failure(SshError::Sftp, failure, path + QStringLiteral(": ") + text, {path},
                                    failure == FailureKind::SftpFailed ? text : QString(), int(code));
    }
    return SftpOutcome::failure(SshError::Sftp, FailureKind::SftpUnexpectedReply,
                                path + QStringLiteral(": the server sent an unexpected reply."), {path}, {}, sftp::BadMessage);
}

bool sftpStatusOk(const SftpSession &session, quint8 type, sftp::PacketReader &fields, const QString &path, SftpOutcome &failure)
{
    if (type == sftp::Status) {
        // Read from a copy, so that sftpFailure still finds the code at the start of `fields`.
        sftp::PacketReader copy = fields;
        if (copy.u32() == sftp::Ok)
            return true;
    }
    failure = sftpFailure(session, type, fields, path);
    return false;
}

sftp::Attributes sftpAttributesFrom(const SftpSetAttributes &set)
{
    sftp::Attributes attributes;
    attributes.permissions = set.permissions;
    // One flag covers both ids on the wire, so a lone uid or gid is left out.
    if (set.uid && set.gid) {
        attributes.uid = set.uid;
        attributes.gid = set.gid;
    }
    if (set.accessedAt && set.modifiedAt) {
        attributes.atime = quint32(*set.accessedAt);
        attributes.mtime = quint32(*set.modifiedAt);
    }
    return attributes;
}

QByteArray sftpPosixRenamePacket(SftpSession &session, quint32 &id, const QString &from, const QString &to)
{
    // begin sets `id`, which must then go to send with this packet. The extension's name comes
    // first, then source and target.
    return session.begin(sftp::Extended, id)
        .string(QByteArray(sftp::kPosixRename))
        .string(encodeFileName(from))
        .string(encodeFileName(to))
        .finish();
}
