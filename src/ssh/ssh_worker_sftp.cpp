// The SFTP commands of SshWorker, on SFTP sessions of our own (sftp_session.h): every
// request is written at once and answered by its reply, so transfers keep many requests
// in flight and several commands of one session run side by side.
#include "ssh/sftp_outcome.h"

#include "core/failure_kind.h"
#include "ssh/sftp_session.h"
#include "ssh/sftp_transfer.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_worker.h"
#include "ssh/file_names.h"

#include <QTimer>
#include <QVariantMap>
#include <sys/stat.h>

namespace {

// Upload lanes besides the main session (four channels reach about 1.4 times one).
constexpr int kUploadHelpers = 3;
// One lane keeps 60 x 32 KiB in flight: a file takes helpers once it is several times that.
constexpr qint64 kStripedUploadBytes = 8 * 1024 * 1024;
// Large channel reads make libssh grant the server that much window: 128 reads of
// 64 KiB in flight need 8 MiB of it.
constexpr int kSftpReadChunk = 16 * 1024 * 1024;
// After this many reads drainSftp gives the thread back even if the server has more, so one fast
// download cannot starve the other channels. At 16 MiB a read, one call feeds at most 256 MiB.
constexpr int kSftpReadsPerPass = 16;

// A server may leave any attribute out. A missing number becomes 0, and the has flags tell that
// from a real 0: an empty file has hasSize true with size 0, an unknown size has hasSize false.
// hasTimes looks at mtime alone, so accessedAt can still be a filled-in 0 when it is true.
SftpEntry entryFrom(const QByteArray &name, const sftp::Attributes &attributes)
{
    SftpEntry entry;
    entry.name = decodeFileName(name);
    entry.hasSize = attributes.size.has_value();
    entry.size = qint64(attributes.size.value_or(0));
    entry.hasPermissions = attributes.permissions.has_value();
    entry.permissions = attributes.permissions.value_or(0);
    entry.hasTimes = attributes.mtime.has_value();
    entry.modifiedAt = attributes.mtime.value_or(0);
    entry.accessedAt = attributes.atime.value_or(0);
    entry.uid = attributes.uid;
    entry.gid = attributes.gid;
    entry.isDirectory = attributes.isDirectory();
    entry.isSymlink = attributes.isSymlink();
    return entry;
}

// Reads a folder: OPENDIR, READDIR until EOF, CLOSE. Owns itself until it answers.
struct DirectoryListing : std::enable_shared_from_this<DirectoryListing> {
    std::shared_ptr<SftpSession> session;
    QString path;
    // Opaque bytes from the server, sent back unchanged in each READDIR and in the CLOSE.
    QByteArray handle;
    QList<SftpEntry> entries;
    // Called once: after a failed OPENDIR, or when the READDIRs end.
    SftpDone done;

    // The object must already be in a shared_ptr, or shared_from_this throws. The reply handler's
    // copy of self keeps the listing alive once the caller has dropped its own pointer; each
    // request hands that reference on to the next one.
    void start()
    {
        quint32 id = 0;
        const QByteArray packet = session->begin(sftp::Opendir, id).string(encodeFileName(path)).finish();
        auto self = shared_from_this();
        session->send(id, packet, [self](quint8 type, sftp::PacketReader &fields) {
            if (type != sftp::Handle) {
                self->done(sftpFailure(*self->session, type, fields, self->path));
                return;
            }
            self->handle = fields.string();
            self->next();
        });
    }

    // Has one READDIR in flight at a time. A reply brings only as many names as the server chose,
    // so another request follows each one: 250 names sent as 100, 100 and 50 take four requests,
    // the fourth answered with Eof.
    void next()
    {
        quint32 id = 0;
        const QByteArray packet = session->begin(sftp::Readdir, id).string(handle).finish();
        auto self = shared_from_this();
        session->send(id, packet, [self](quint8 type, sftp::PacketReader &fields) {
            if (type == sftp::Name) {
                const quint32 count = fields.u32();
                // The count is the server's word, so the loop also stops at the first field that
                // cannot be read; a count larger than the packet adds no made-up entries.
                for (quint32 i = 0; i < count && !fields.failed(); ++i) {
                    const QByteArray name = fields.string();
                    // The long name, a display line in the protocol, is not used, but it must be
                    // read past or the attributes would be parsed from its bytes.
                    fields.string();
                    const sftp::Attributes attributes = fields.attributes();
                    if (!fields.failed() && name != "." && name != "..")
                        self->entries.append(entryFrom(name, attributes));
                }
                self->next();
                return;
            }
            // The status code is read from a copy of the reader, so that sftpFailure below still
            // finds the code unread in fields.
            const bool end = type == sftp::Status && sftp::PacketReader(fields).u32() == sftp::Eof;
            // Eof is the normal end. Any other reply fails the whole listing, and the entries
            // gathered so far are not handed out as if they were the full folder.
            const SftpOutcome outcome = end ? SftpOutcome::success(QVariant::fromValue(self->entries))
                                            : sftpFailure(*self->session, type, fields, self->path);
            // The handle is closed after a failure too, or it would stay open at the server for as
            // long as the session lives. The answer does not wait for the CLOSE, and its reply is
            // ignored.
            quint32 closeId = 0;
            const QByteArray close = self->session->begin(sftp::Close, closeId).string(self->handle).finish();
            self->session->send(closeId, close, [](quint8, sftp::PacketReader &) {});
            self->done(outcome);
        });
    }
};

} // namespace

namespace {

SshError sftpClosed()
{
    return SshError(SshError::Closed, FailureKind::SftpSessionEnded, QStringLiteral("The SFTP session is closed."));
}

} // namespace

void SshWorker::answer(quint64 id, const SftpOutcome &outcome)
{
    if (outcome.ok)
        emit succeeded(id, outcome.value);
    else
        emit failed(id, outcome.error());
}

// Throws SshError when the channel cannot be opened or the subsystem is refused; a refused channel
// is freed first, as no session owns it yet. After that the channel stays with the session until
// endSftpSession or drainSftp frees it.
std::shared_ptr<SftpSession> SshWorker::openSftpSession()
{
    ssh_channel channel = openSessionChannel();
    if (ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) {
        ssh_channel_free(channel);
        throwSessionError(SshError::Sftp, FailureKind::SftpRefused, QStringLiteral("The server refused SFTP"));
    }
    return std::make_shared<SftpSession>(channel);
}

// Takes the channel before detach, since it is still needed for the close and the free. A session
// without one was already given up and its channel freed in drainSftp, so calling this again frees
// nothing twice.
void SshWorker::endSftpSession(SftpSession &session, const QString &reason)
{
    ssh_channel channel = session.channel();
    session.detach(reason);
    if (!channel)
        return;
    // A close message needs a live session and an open channel; the free below is due in either
    // case.
    if (_session && ssh_channel_is_open(channel))
        ssh_channel_close(channel);
    ssh_channel_free(channel);
}

// Success is not reported here but from onReady, once the session is usable. Until then the
// request id waits in the group's openRequest. Whoever answers it, onReady, failSftpOpen or
// closeSftp, takes it out, so the caller gets one answer.
void SshWorker::openSftp(quint64 id)
{
    try {
        const std::shared_ptr<SftpSession> session = openSftpSession();
        const int sftpId = _nextId++;
        _sftp.insert(sftpId, SftpGroup{session, {}, id});
        // The session holds this callback, so a shared_ptr to the session in it would be a cycle
        // and neither would ever be freed.
        session->onReady = [this, id, sftpId, weak = std::weak_ptr<SftpSession>(session)] {
            const auto found = _sftp.find(sftpId);
            // Closed before it was ready: closeSftp has already answered the request.
            if (found == _sftp.end())
                return;
            // Cleared before the signal, so that a later end of the session is not reported
            // against a request that has succeeded.
            found->openRequest = 0;
            const auto session = weak.lock();
            QVariantMap value;
            value.insert(QStringLiteral("id"), sftpId);
            value.insert(QStringLiteral("posixRename"), session && session->hasExtension(sftp::kPosixRename));
            emit succeeded(id, value);
        };
    } catch (const SshError &error) {
        emit failed(id, error);
    }
    pump();
}

void SshWorker::closeSftp(int sftpId)
{
    const auto found = _sftp.find(sftpId);
    if (found == _sftp.end())
        return;
    // The group is copied out and erased before anyone is told, so code that runs from the signal
    // or from detach no longer finds the id. The copy keeps the sessions alive until their
    // channels are freed.
    SftpGroup group = *found;
    _sftp.erase(found);
    const QString reason = QStringLiteral("The SFTP session is closed.");
    if (group.openRequest)
        emit failed(group.openRequest, sftpClosed());
    endSftpSession(*group.main, reason);
    for (const auto &helper : std::as_const(group.helpers))
        endSftpSession(*helper, reason);
}

// Returns null after it has sent the failure itself, so callers just return. Only the main session
// counts: a closed helper does not fail a command. The pointer leads into _sftp and is good only
// while that container is not changed.
SshWorker::SftpGroup *SshWorker::sftpGroup(quint64 id, int sftpId)
{
    const auto found = _sftp.find(sftpId);
    if (!_session || !_authenticated || found == _sftp.end() || found->main->closed()) {
        emit failed(id, sftpClosed());
        return nullptr;
    }
    return &*found;
}

// Builds one packet and returns; the answer comes later, when drainSftp feeds the reply to the
// session and the handler registered under requestId runs. The handlers therefore hold session,
// path and done by value, never references to locals.
void SshWorker::sftpCommand(quint64 id, int sftpId, SftpCommand command)
{
    SftpGroup *group = sftpGroup(id, sftpId);
    if (!group)
        return;
    const std::shared_ptr<SftpSession> session = group->main;
    const SftpDone done = [this, id](const SftpOutcome &outcome) {
        answer(id, outcome);
    };
    const QString path = command.path;
    const QByteArray encoded = encodeFileName(path);
    quint32 requestId = 0;
    QByteArray packet;
    // Replies that carry only a status.
    const auto statusReply = [session, path, done](quint8 type, sftp::PacketReader &fields) {
        SftpOutcome failure;
        done(sftpStatusOk(*session, type, fields, path, failure) ? SftpOutcome::success() : failure);
    };
    // A missing source is the source's fault; anything else (a name taken, a folder
    // not writable) is about where it was to go.
    const auto renameReply = [session, path, target = command.target, done](quint8 type, sftp::PacketReader &fields) {
        // Peeks through a copy, as sftpStatusOk reads the same code again. Renaming a to b,
        // NoSuchFile is reported for a, permission denied for b.
        const bool missing = type == sftp::Status && sftp::PacketReader(fields).u32() == sftp::NoSuchFile;
        SftpOutcome failure;
        done(sftpStatusOk(*session, type, fields, missing ? path : target, failure) ? SftpOutcome::success() : failure);
    };
    switch (command.op) {
    case SftpCommand::List: {
        auto listing = std::make_shared<DirectoryListing>();
        listing->session = session;
        listing->path = path;
        listing->done = done;
        listing->start();
        break;
    }
    case SftpCommand::Stat:
    case SftpCommand::Lstat:
        // Stat follows a symbolic link, Lstat describes the link itself; the replies have the same
        // form.
        packet = session->begin(command.op == SftpCommand::Stat ? sftp::Stat : sftp::Lstat, requestId).string(encoded).finish();
        session->send(requestId, packet, [session, path, done](quint8 type, sftp::PacketReader &fields) {
            if (type != sftp::Attrs) {
                done(sftpFailure(*session, type, fields, path));
                return;
            }
            const sftp::Attributes attributes = fields.attributes();
            done(SftpOutcome::success(QVariant::fromValue(entryFrom(encodeFileName(path.section(QLatin1Char('/'), -1)), attributes))));
        });
        break;
    case SftpCommand::SetStat:
        packet = session->begin(sftp::Setstat, requestId).string(encoded).attributes(sftpAttributesFrom(command.attributes)).finish();
        session->send(requestId, packet, statusReply);
        break;
    case SftpCommand::MakeDirectory:
        // Empty attributes leave the new folder's permissions to the server.
        packet = session->begin(sftp::Mkdir, requestId).string(encoded).attributes({}).finish();
        session->send(requestId, packet, statusReply);
        break;
    case SftpCommand::RemoveDirectory:
        packet = session->begin(sftp::Rmdir, requestId).string(encoded).finish();
        session->send(requestId, packet, statusReply);
        break;
    case SftpCommand::Remove:
        packet = session->begin(sftp::Remove, requestId).string(encoded).finish();
        session->send(requestId, packet, statusReply);
        break;
    case SftpCommand::Rename:
        packet = session->begin(sftp::Rename, requestId).string(encoded).string(encodeFileName(command.target)).finish();
        session->send(requestId, packet, renameReply);
        break;
    case SftpCommand::PosixRename:
        // Needs a server with the extension; the posixRename value in openSftp's answer tells the
        // caller whether it is there.
        packet = sftpPosixRenamePacket(*session, requestId, path, command.target);
        session->send(requestId, packet, renameReply);
        break;
    case SftpCommand::RealPath:
        packet = session->begin(sftp::Realpath, requestId).string(encoded).finish();
        session->send(requestId, packet, [session, path, done](quint8 type, sftp::PacketReader &fields) {
            // Reading the count also moves the reader on to the first name, which is the resolved
            // path.
            if (type != sftp::Name || fields.u32() < 1) {
                done(sftpFailure(*session, type, fields, path));
                return;
            }
            done(SftpOutcome::success(decodeFileName(fields.string())));
        });
        break;
    }
    pump();
}

// _transfers keeps the transfer alive while it runs, so it is entered before start; the done
// callbacks of the upload and download take it out.
void SshWorker::runTransfer(quint64 id, const std::shared_ptr<SftpTransfer> &transfer)
{
    _transfers.insert(id, transfer);
    transfer->start();
    pump();
}

void SshWorker::sftpUpload(quint64 id, int sftpId, SftpUploadRequest request, std::shared_ptr<SftpTransferControl> control)
{
    SftpGroup *group = sftpGroup(id, sftpId);
    if (!group)
        return;
    // Stripes pay off for large files only: a small one would open and close lanes it
    // never writes to (a buffer from memory, an edited file, is small).
    struct stat source {};
    // What counts is what is left to send: a 20 MiB file resumed at 15 MiB has 5 MiB left and uses
    // the main session alone. A file that stat cannot read counts as small here.
    const bool large = !request.bytes && ::stat(encodeFileName(request.localPath).constData(), &source) == 0
                       && qint64(source.st_size) - request.offset >= kStripedUploadBytes;
    if (large) {
        try {
            // Helpers stay in the group after the upload, so a later large one opens only those
            // short of three. A refusal ends the loop but keeps the lanes opened before it.
            while (group->helpers.size() < kUploadHelpers)
                group->helpers.append(openSftpSession());
        } catch (const SshError &) {
            // Fewer lanes are slower, not wrong.
        }
    }
    QList<std::shared_ptr<SftpSession>> lanes{group->main};
    if (large) {
        for (const auto &helper : std::as_const(group->helpers)) {
            if (!helper->closed())
                lanes.append(helper);
        }
    }
    const SftpDone done = [this, id](const SftpOutcome &outcome) {
        answer(id, outcome);
        // The transfer calls done from its own code. Removing it at once could destroy it, and
        // this callback with it, while both still run, so that waits for the next turn of the
        // event loop.
        QTimer::singleShot(0, this, [this, id] { _transfers.remove(id); });
    };
    runTransfer(id, std::make_shared<SftpUpload>(this, std::move(control), done, lanes, std::move(request)));
}

// Uses the main session only, whatever the size; helpers serve uploads alone.
void SshWorker::sftpDownload(quint64 id, int sftpId, SftpDownloadRequest request, std::shared_ptr<SftpTransferControl> control)
{
    SftpGroup *group = sftpGroup(id, sftpId);
    if (!group)
        return;
    const SftpDone done = [this, id](const SftpOutcome &outcome) {
        answer(id, outcome);
        QTimer::singleShot(0, this, [this, id] { _transfers.remove(id); });
    };
    runTransfer(id, std::make_shared<SftpDownload>(this, std::move(control), done, group->main, std::move(request)));
}

// Returns true when bytes were fed or the session ended. more is only ever set, never cleared, so
// one flag can gather the result of several sessions.
bool SshWorker::drainSftp(SftpSession &session, bool &more)
{
    ssh_channel channel = session.channel();
    if (!channel)
        return false;
    // One buffer serves every session, and the next read overwrites it: feed must be finished with
    // the bytes when it returns.
    if (_sftpBuffer.size() != kSftpReadChunk)
        _sftpBuffer.resize(kSftpReadChunk);
    bool progressed = false;
    for (int pass = 0; pass < kSftpReadsPerPass; ++pass) {
        // Zero means nothing is waiting, a negative value an error or the end; the check after the
        // loop tells which.
        if (ssh_channel_poll(channel, 0) <= 0)
            break;
        const int read = ssh_channel_read(channel, _sftpBuffer.data(), kSftpReadChunk, 0);
        if (read <= 0)
            break;
        progressed = true;
        session.feed(_sftpBuffer.constData(), read);
        if (!session.channel()) {
            // The session gave up on what the server sent: its channel goes too.
            failSftpOpen(session, SshError(SshError::Sftp, FailureKind::SftpSessionEnded, session.closeReason(), {}, session.closeReason()));
            if (_session && ssh_channel_is_open(channel))
                ssh_channel_close(channel);
            // Freed through the pointer saved at the top, as endSftpSession would find no channel
            // in this session and leave it unfreed.
            ssh_channel_free(channel);
            return true;
        }
        // Set only when the last allowed pass still read something, as more may then be waiting in
        // libssh. If the data runs out after three passes, more stays as it was.
        more = more || pass == kSftpReadsPerPass - 1;
    }
    if (ssh_channel_is_closed(channel) || ssh_channel_is_eof(channel)) {
        // The server's SFTP process ended: nothing of this session answers any more.
        failSftpOpen(session, SshError(SshError::Sftp, FailureKind::SftpRefused, QStringLiteral("The server refused SFTP.")));
        // Comes after failSftpOpen, so an open still waiting is told SFTP was refused. The group
        // stays in _sftp with a closed main session, and sftpGroup fails later commands on it.
        endSftpSession(session, QStringLiteral("The SFTP session ended."));
        return true;
    }
    return progressed;
}

// Matches main sessions only: for a helper, or a session whose open was already answered, nothing
// is sent. The exchange zeroes the id before the signal goes out, so it cannot be answered twice.
void SshWorker::failSftpOpen(const SftpSession &session, const SshError &reason)
{
    for (auto it = _sftp.begin(); it != _sftp.end(); ++it) {
        if (it->main.get() == &session && it->openRequest)
            emit failed(std::exchange(it->openRequest, 0), reason);
    }
}
