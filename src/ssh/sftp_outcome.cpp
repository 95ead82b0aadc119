#include "ssh/sftp_outcome.h"

#include "ssh/file_names.h"

SftpOutcome sftpFailure(const SftpSession &session, quint8 type, sftp::PacketReader &fields, const QString &path)
{
    if (type == 0) {
        const QString reason = session.closeReason().isEmpty() ? QStringLiteral("The SFTP session ended.") : session.closeReason();
        return SftpOutcome::failure(SshError::Network, reason);
    }
    if (type == sftp::Status) {
        const quint32 code = fields.u32();
        QString text = QString::fromUtf8(fields.string()).trimmed();
        if (text.isEmpty())
            text = sftp::statusText(code);
        return SftpOutcome::failure(SshError::Sftp, path + QStringLiteral(": ") + text, int(code));
    }
    return SftpOutcome::failure(SshError::Sftp, path + QStringLiteral(": the server sent an unexpected reply."), sftp::BadMessage);
}

bool sftpStatusOk(const SftpSession &session, quint8 type, sftp::PacketReader &fields, const QString &path, SftpOutcome &failure)
{
    if (type == sftp::Status) {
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
    return session.begin(sftp::Extended, id)
        .string(QByteArray(sftp::kPosixRename))
        .string(encodeFileName(from))
        .string(encodeFileName(to))
        .finish();
}
