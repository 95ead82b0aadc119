/*
 * Copies files and folder trees between the device and a server over SFTP. A folder is planned
 * first, by a local walk on a worker thread or by remote listings level by level; then its totals
 * are reported and its files run through a pipeline limited by count and bytes. uploadFile() and
 * downloadFile() serve both single files and folders: they choose a resume offset, write the part
 * and put it in place. The coroutines of a job share one SftpTransferContext by reference, so it
 * must outlive them; pause and cancel reach them through its control.
 */
#include "features/sftp/sftp_file_transfers.h"

#include "core/worker_thread.h"
#include "features/sftp/local_files.h"
#include "features/sftp/sftp_format.h"
#include "features/sftp/sftp_paths.h"
#include "features/sftp/sftp_pipeline.h"
#include "features/sftp/sftp_rules.h"
#include "features/sftp/sftp_tree_walks.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"
#include "core/failure_kind.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

constexpr int kPausePollMs = 200;
// Remote folders have no inode numbers over SFTP v3: links are tracked by their real
// path, and depth is capped besides.
constexpr int kMaxDepth = 64;
// Files of a folder in flight at once. Uploads keep their bytes in flight under
// OpenSSH's 2 MiB channel window; downloads under the window we grant (16 MiB).
constexpr int kFilesInFlight = 32;
// 1.5 MiB, which leaves a quarter of the 2 MiB window free.
constexpr qint64 kUploadBytesInFlight = 1536 * 1024;
constexpr qint64 kDownloadBytesInFlight = 8 * 1024 * 1024;
// Folder listings and creations in flight at once.
constexpr int kFoldersInFlight = 16;

// Waits out a pause and throws on a cancel. A cancel also ends a pause, noticed at the next poll,
// so after about 200 ms at most.
QCoro::Task<> checkpoint(SftpTransferContext &context)
{
    while (context.control->paused.load() && !context.control->canceled.load())
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPausePollMs));
    if (context.control->canceled.load())
        throw SshError(SshError::Canceled, FailureKind::SshTransferCanceled, QStringLiteral("Canceled"));
}

// Asked again for each request and not kept across a co_await, so a channel that has become null
// in the meantime ends in a not-connected error.
SftpChannel *channelOf(const SftpTransferContext &context)
{
    if (!context.channel)
        throw SshError::notConnected();
    return context.channel;
}

// Where a file is written until it is complete: beside its name as ".filepart" when the
// settings say so, else the name itself.
QString partPath(const SftpTransferContext &context, const QString &path)
{
    return context.settings.useTemporaryTransferFiles ? path + QStringLiteral(".filepart") : path;
}

// The direction keeps an upload and a download of the same path apart. With the server "box", an
// upload to /srv/a.txt gives "up box /srv/a.txt.filepart".
QString partKey(const SftpTransferContext &context, const QString &direction, const QString &part)
{
    return direction + QLatin1Char(' ') + context.server + QLatin1Char(' ') + part;
}

// The offset to resume `part` from: only the same source (size and time) as recorded,
// and no further than the part was confirmed to hold.
qint64 resumeOffset(const SftpTransferContext &context, const QString &key, qint64 partSize, qint64 sourceSize, qint64 sourceModified)
{
    // A part as large as the source or larger is not continued: it starts over at 0, as does any
    // transfer with part files or resuming turned off.
    if (!context.settings.useTemporaryTransferFiles || !context.settings.resumePartialTransfers || partSize >= sourceSize)
        return 0;
    const auto recorded = context.preferences ? context.preferences->partial(key) : std::nullopt;
    if (!recorded || recorded->sourceSize != sourceSize || recorded->sourceModified != sourceModified)
        return 0;
    // The size alone does not prove that all bytes before it arrived. A part of 900 bytes with 640
    // confirmed resumes at 640 and sends the rest again.
    return qMin(partSize, recorded->confirmed);
}

// Stores the confirmed count as it is at the time of the call: the starting offset before a
// transfer, the progress made after a failed one.
void rememberPart(SftpTransferContext &context, const QString &key, qint64 sourceSize, qint64 sourceModified, const SftpTransferControl &file)
{
    if (context.preferences)
        context.preferences->setPartial(key, SftpPartialRecord{sourceSize, sourceModified, file.confirmed.load()});
}

// A file's own control under the job's, counted in the job's progress while it runs.
std::shared_ptr<SftpTransferControl> startFile(SftpTransferContext &context, qint64 offset)
{
    auto file = std::make_shared<SftpTransferControl>();
    file->job = context.control;
    // Both counters start at the offset, so the progress of a resumed file includes what was
    // already there.
    file->transferred = offset;
    file->confirmed = offset;
    context.files.append(file);
    return file;
}

// Taking the file off the list and adding its bytes to the total happen without a co_await between
// them, so transferred() does not see the file twice or not at all.
void endFile(SftpTransferContext &context, const std::shared_ptr<SftpTransferControl> &file, qint64 written)
{
    context.files.removeOne(file);
    context.completedBytes += written;
    ++context.filesDone;
}

// `listed`: what the folder's listing showed at the part's name (no stat needed), when
// the folder was listed.
QCoro::Task<qint64> uploadFile(SftpTransferContext &context, QString localPath, QString remotePath, local_files::Status source,
    std::optional<std::optional<SftpEntry>> listed)
{
    const bool temporary = context.settings.useTemporaryTransferFiles;
    const QString target = partPath(context, remotePath);
    const QString key = partKey(context, QStringLiteral("up"), target);
    std::optional<SftpEntry> existing;
    // Two levels of optional: an empty outer one means that nobody looked, so the server is asked;
    // an empty inner one means that the name is known to be absent, which saves the request.
    if (listed)
        existing = *listed;
    else
        existing = co_await sftpTryStat(context.channel, target);
    const qint64 offset = existing ? resumeOffset(context, key, existing->size, source.size, source.modified) : 0;
    // What cannot be resumed is removed first. Without part files the target is the destination
    // itself, so the old file goes before the new one is sent.
    if (existing && offset == 0)
        co_await channelOf(context)->remove(target);
    const std::shared_ptr<SftpTransferControl> file = startFile(context, offset);
    // Recorded before the first byte is sent, so there is an entry even if the catch below is not
    // reached.
    rememberPart(context, key, source.size, source.modified, *file);

    SftpUploadRequest request;
    request.localPath = localPath;
    request.remotePath = target;
    request.offset = offset;
    request.truncate = offset == 0;
    if (context.settings.preserveTimestamps || context.settings.preservePermissions) {
        SftpSetAttributes attributes;
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
        // 0100644 becomes 0644.
        if (context.settings.preservePermissions)
            attributes.permissions = source.mode & 07777;
        if (context.settings.preserveTimestamps) {
            attributes.accessedAt = source.accessed;
            attributes.modifiedAt = source.modified;
        }
        request.attributes = attributes;
    }
    // The server puts the finished part in place itself, right after the close.
    const bool renameThere = temporary && channelOf(context)->supportsAtomicReplace();
    if (renameThere)
        request.renameTo = remotePath;
    qint64 written = 0;
    try {
        written = co_await channelOf(context)->upload(request, file);
    } catch (...) {
        // Keeps the confirmed bytes for the next attempt, and takes the file off the list so that
        // the job's progress stops counting it.
        rememberPart(context, key, source.size, source.modified, *file);
        context.files.removeOne(file);
        throw;
    }
    // The bytes have all arrived, so there is nothing left to resume. If the replace below fails,
    // the next attempt starts from 0.
    if (context.preferences)
        context.preferences->clearPartial(key);
    try {
        // For servers that cannot replace a file atomically as part of the upload, the part is
        // moved in a step of its own.
        if (temporary && !renameThere)
            co_await channelOf(context)->replace(target, remotePath);
    } catch (...) {
        context.files.removeOne(file);
        throw;
    }
    endFile(context, file, written);
    co_return written;
}

// `known`: the source's attributes from its folder's listing, when it was listed.
QCoro::Task<qint64> downloadFile(SftpTransferContext &context, QString remotePath, QString localPath, std::optional<SftpEntry> known)
{
    const bool temporary = context.settings.useTemporaryTransferFiles;
    const QString target = partPath(context, localPath);
    SftpEntry source;
    if (known)
        source = *known;
    else
        source = co_await channelOf(context)->stat(remotePath);
    const QString key = partKey(context, QStringLiteral("down"), target);
    // Links are not followed here: a link at the part's name shows up as a link, gets offset 0 and
    // is removed, and so is not written through.
    const auto existing = local_files::status(target, false);
    const qint64 offset = existing && existing->isRegular ? resumeOffset(context, key, existing->size, source.size, source.modifiedAt) : 0;
    if (existing && offset == 0)
        local_files::removeFile(target);
    const std::shared_ptr<SftpTransferControl> file = startFile(context, offset);
    rememberPart(context, key, source.size, source.modifiedAt, *file);

    SftpDownloadRequest request;
    request.remotePath = remotePath;
    request.localPath = target;
    request.offset = offset;
    // -1 stands for a size the server did not send.
    request.expectedSize = source.hasSize ? source.size : -1;
    qint64 written = 0;
    try {
        written = co_await channelOf(context)->download(request, file);
        if (context.preferences)
            context.preferences->clearPartial(key);
        if (temporary)
            local_files::rename(target, localPath);
        // Comes after the rename because a part file takes the name localPath only there.
        if (context.settings.preserveTimestamps && source.hasTimes)
            local_files::setModified(localPath, source.modifiedAt);
    } catch (...) {
        // Also reached when the rename or the time change fails, after the record was cleared; it
        // is then written back.
        rememberPart(context, key, source.size, source.modifiedAt, *file);
        context.files.removeOne(file);
        // An empty part holds nothing to resume from.
        const auto part = local_files::status(target, false);
        // Without part files the target is the destination itself, and an empty file is left
        // there.
        if (temporary && part && part->isRegular && part->size == 0)
            QFile::remove(target);
        throw;
    }
    endFile(context, file, written);
    co_return written;
}

// Starts every item through a pipeline and waits for them all; an earlier failure (or a
// cancel between items) stops the rest, and the first failure is thrown once nothing runs.
QCoro::Task<> runAll(SftpTransferContext &context, SftpPipeline &pipeline, qsizetype count, std::function<qint64(qsizetype)> bytes,
    std::function<QCoro::Task<>(qsizetype)> work)
{
    // Kept and rethrown at the end because C++ does not allow co_await inside a catch block, and
    // the pipeline has to be waited for first.
    std::exception_ptr failure;
    try {
        for (qsizetype index = 0; index < count; ++index) {
            co_await checkpoint(context);
            const std::function<QCoro::Task<>()> item = [work, index]() { return work(index); };
            const bool started = co_await pipeline.start(bytes(index), item);
            if (!started)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Items still running hold references to the caller's context and local lists, so this wait
    // must come before any return or throw.
    co_await pipeline.finish();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- folder upload ----

struct UploadPlan {
    // `parent` is an index into `folders`, -1 for the root. A folder is appended before its
    // children, so a parent's index is lower than theirs.
    struct Folder {
        QString local;
        QString relative;
        int parent = -1;
        int depth = 0;
    };
    struct File {
        QString local;
        QString relative;
        local_files::Status status;
        // Index into `folders`, and so also into the list of remote folders made to match it.
        int folder = 0;
    };
    QList<Folder> folders;
    QList<File> files;
    QList<SftpSkippedEntry> skipped;
    qint64 bytes = 0;
};

// The root's relative path is empty, so its children get no leading slash: "" and "a" give "a",
// then "a" and "b" give "a/b".
QString joinRelative(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// Local walk (on a worker thread): links by the mode, each folder entered once (device
// and inode), so link cycles end.
void planUpload(UploadPlan &plan, const SftpSettings &settings, const SftpSkipPatterns &skip, int folderIndex,
    QSet<std::pair<dev_t, ino_t>> &visited, const std::atomic<bool> &canceled)
{
    // A copy and not a reference: the recursion appends to plan.folders, which may move its
    // elements.
    const UploadPlan::Folder folder = plan.folders.at(folderIndex);
    for (const QString &name : local_files::names(folder.local)) {
        if (canceled.load())
            return;
        const QString local = sftp_paths::joinLocal(folder.local, name);
        const QString relative = joinRelative(folder.relative, name);
        // Looks at the entry itself first and at what it points to second. An entry that has
        // vanished, or a link without a target, is left out without a note in `skipped`.
        const auto link = local_files::status(local, false);
        if (!link || (link->isSymlink && settings.symlinkCopyMode == SftpSymlinkMode::Skip))
            continue;
        const auto target = local_files::status(local, true);
        if (!target)
            continue;
        // Tested before a folder is entered, so a skipped folder is noted once and its contents
        // are neither walked nor counted.
        if (skip.skips(name)) {
            plan.skipped.append({relative, target->isDir});
            continue;
        }
        if (target->isDir) {
            // A folder reached by a second path is left out of the plan, not copied twice.
            if (visited.contains({target->device, target->inode}))
                continue;
            visited.insert({target->device, target->inode});
            plan.folders.append({local, relative, folderIndex, folder.depth + 1});
            planUpload(plan, settings, skip, int(plan.folders.size()) - 1, visited, canceled);
        } else if (target->isRegular) {
            // Other kinds, such as sockets, pipes and devices, match neither branch and are passed
            // over.
            plan.files.append({local, relative, *target, folderIndex});
            plan.bytes += target->size;
        }
    }
}

// A remote folder of the upload: made by us (so empty), or there already with the
// entries it holds.
struct RemoteFolder {
    bool made = false;
    QHash<QString, SftpEntry> entries;
};

QCoro::Task<> prepareRemoteFolder(SftpTransferContext &context, const UploadPlan &plan, const QString &remoteRoot, QList<RemoteFolder> &remote,
    qsizetype index)
{
    const UploadPlan::Folder &folder = plan.folders.at(index);
    const QString path = folder.relative.isEmpty() ? remoteRoot : sftp_paths::joinRemote(remoteRoot, folder.relative);
    bool exists = false;
    // Only the root costs a stat. For the others the parent's listing has the answer, so the
    // parent must have been prepared before; a parent just made is empty and holds no child.
    if (folder.parent < 0) {
        const std::optional<SftpEntry> found = co_await sftpTryStat(context.channel, path);
        exists = found.has_value();
    } else {
        const RemoteFolder &parent = remote.at(folder.parent);
        exists = !parent.made && parent.entries.contains(sftp_paths::basename(folder.local));
    }
    if (!exists) {
        co_await channelOf(context)->makeDirectory(path);
        // The list has its full size before the first call, so preparations running at once write
        // to different elements and none of them moves.
        remote[index].made = true;
        co_return;
    }
    // An existing folder is reused; its listing tells which parts are there.
    const QList<SftpEntry> entries = co_await channelOf(context)->list(path);
    for (const SftpEntry &entry : entries)
        remote[index].entries.insert(entry.name, entry);
}

// ---- folder download ----

struct DownloadFolder {
    QString remote;
    QString local;
    QString relative;
    // The folder's real path on the server, for link cycles (only while links are followed).
    QString real;
    int depth = 0;
};

struct DownloadFile {
    QString remote;
    QString local;
    // For a link, the attributes of its target under the link's own name.
    SftpEntry entry;
};

struct DownloadPlan {
    QList<DownloadFolder> folders;
    QList<DownloadFile> files;
    QSet<QString> visited;
    qint64 bytes = 0;
};

QCoro::Task<> listRemoteFolder(SftpTransferContext &context, DownloadPlan &plan, QList<DownloadFolder> &next, DownloadFolder folder,
    QString localRoot)
{
    // Comes before makePath(), so that no folder is created outside the chosen one.
    if (!sftp_paths::staysInside(localRoot, folder.local))
        throw SshError(SshError::Sftp, FailureKind::SftpOutsideFolder,
                       QStringLiteral("%1 would be written outside %2.").arg(folder.local, localRoot), {folder.local, localRoot});
    local_files::makePath(folder.local);
    const bool follow = context.settings.symlinkCopyMode != SftpSymlinkMode::Skip;
    const SftpSkipPatterns skip(context.settings.transferSkipPatterns);
    const QList<SftpEntry> entries = co_await channelOf(context)->list(folder.remote);
    for (const SftpEntry &listed : entries) {
        // These names come from the server and become local paths. One that is rejected costs just
        // that entry: it is noted for the user and not joined to a path.
        if (!sftp_paths::isSafeEntryName(listed.name)) {
            context.skippedNames.append(sftpVisibleName(listed.name));
            continue;
        }
        const QString remoteChild = sftp_paths::joinRemote(folder.remote, listed.name);
        const QString localChild = sftp_paths::joinLocal(folder.local, listed.name);
        const QString relative = joinRelative(folder.relative, listed.name);
        // Checks the joined path as well. Unlike a rejected name, this fails the whole download.
        if (!sftp_paths::staysInside(localRoot, localChild))
            throw SshError(SshError::Sftp, FailureKind::SftpOutsideFolder,
                           QStringLiteral("%1 would be written outside %2.").arg(localChild, localRoot), {localChild, localRoot});
        SftpEntry entry = listed;
        // An ordinary child's real path is its parent's real path plus its name, which saves a
        // request; only a link to a folder has to be resolved by the server.
        QString real = follow ? sftp_paths::joinRemote(folder.real, listed.name) : QString();
        if (listed.isSymlink) {
            if (!follow)
                continue;
            // A link is taken as what it points to: a folder is downloaded as a folder.
            const std::optional<SftpEntry> target = co_await sftpTryStat(context.channel, remoteChild);
            if (!target)
                continue;
            entry = *target;
            // The attributes now describe the target, but the entry keeps the name it has in this
            // folder.
            entry.name = listed.name;
            if (entry.isDirectory)
                real = co_await channelOf(context)->realPath(remoteChild);
        }
        // Comes after the link was resolved, so that a skipped link to a folder is noted as a
        // folder.
        if (skip.skips(listed.name)) {
            context.skipped.append({relative, entry.isDirectory});
            continue;
        }
        if (entry.isDirectory) {
            // The root has depth 0, so folders down to depth 64 are taken. With /a as the root, a
            // link /a/loop back to /a resolves to a visited path and ends there. No co_await lies
            // between this test and the insert, so two listings in flight cannot both take one
            // folder.
            if (folder.depth + 1 > kMaxDepth || (follow && plan.visited.contains(real)))
                continue;
            if (follow)
                plan.visited.insert(real);
            next.append({remoteChild, localChild, relative, real, folder.depth + 1});
        } else {
            plan.files.append({remoteChild, localChild, entry});
            plan.bytes += entry.size;
        }
    }
}

} // namespace

qint64 SftpTransferContext::transferred() const
{
    // Finished files are in completedBytes and running ones are added live, so the sum can be read
    // at any moment of the job.
    qint64 total = completedBytes;
    for (const auto &file : files)
        total += file->transferred.load();
    return total;
}

// The path is taken by value because a coroutine keeps its own copy, while a reference could
// dangle once it suspends.
QCoro::Task<std::optional<SftpEntry>> sftpTryStat(QPointer<SftpChannel> channel, QString path)
{
    if (!channel)
        throw SshError::notConnected();
    try {
        const SftpEntry entry = co_await channel->stat(path);
        co_return entry;
    } catch (const SshError &error) {
        // Just this status becomes an empty result. Other errors are passed on, so "not there" is
        // not confused with "could not be read".
        if (error.sftpStatus() != 2)
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> sftpUploadFile(SftpTransferContext &context, QString localPath, QString remotePath)
{
    // Follows links, so a link is uploaded as the file it points to.
    const auto source = local_files::status(localPath, true);
    if (!source)
        throw LocalFileError(FailureKind::LocalNotFound, QStringLiteral("Could not read ") + localPath, localPath, {});
    const qint64 written = co_await uploadFile(context, localPath, remotePath, *source, std::nullopt);
    co_return written;
}

QCoro::Task<qint64> sftpDownloadFile(SftpTransferContext &context, QString remotePath, QString localPath)
{
    const qint64 written = co_await downloadFile(context, remotePath, localPath, std::nullopt);
    co_return written;
}

QCoro::Task<qint64> sftpUploadDirectory(SftpTransferContext &context, QString localPath, QString remotePath)
{
    co_await checkpoint(context);
    // Checked before anything is made on the server, so a missing local folder leaves nothing
    // behind there.
    const auto self = local_files::status(localPath, true);
    if (!self)
        throw LocalFileError(FailureKind::LocalNotFound, QStringLiteral("Could not read ") + localPath, localPath, {});
    auto plan = std::make_shared<UploadPlan>();
    plan->folders.append({localPath, QString(), -1, 0});
    // The worker thread gets its own copy of the settings and shares the control, so the walk does
    // not touch the context.
    const SftpSettings settings = context.settings;
    const std::shared_ptr<SftpTransferControl> control = context.control;
    const std::function<void()> walk = [plan, settings, control] {
        // The root is marked as visited before the walk, so a link back to it is not entered.
        QSet<std::pair<dev_t, ino_t>> visited;
        if (const auto root = local_files::status(plan->folders.at(0).local, true))
            visited.insert({root->device, root->inode});
        planUpload(*plan, settings, SftpSkipPatterns(settings.transferSkipPatterns), 0, visited, control->canceled);
    };
    co_await runOnWorkerThread(walk);
    // A cancelled walk returns early with an incomplete plan; this throws before that plan can be
    // used.
    co_await checkpoint(context);
    context.skipped = plan->skipped;
    context.filesTotal = int(plan->files.size());
    if (context.measured)
        context.measured(plan->bytes);

    // Folders level by level: a parent is there before its children are asked for.
    QList<RemoteFolder> remote(plan->folders.size());
    int deepest = 0;
    for (const UploadPlan::Folder &folder : std::as_const(plan->folders))
        deepest = qMax(deepest, folder.depth);
    // For root, a, a/b and c the levels are root, then a and c, then a/b. runAll() ends one level
    // before the next begins, which prepareRemoteFolder() needs to read the parent's result.
    for (int depth = 0; depth <= deepest; ++depth) {
        QList<qsizetype> level;
        for (qsizetype index = 0; index < plan->folders.size(); ++index) {
            if (plan->folders.at(index).depth == depth)
                level.append(index);
        }
        // Folder requests carry no file bytes, so their weight is 0 and their number is what
        // limits them.
        SftpPipeline folders(kFoldersInFlight, 0);
        const std::function<qint64(qsizetype)> none = [](qsizetype) { return qint64(0); };
        // `remote` is captured by reference, which holds because runAll() does not return while
        // items are running.
        const std::function<QCoro::Task<>(qsizetype)> prepare = [&context, plan, remotePath, &remote, level](qsizetype at) {
            return prepareRemoteFolder(context, *plan, remotePath, remote, level.at(at));
        };
        co_await runAll(context, folders, level.size(), none, prepare);
    }

    SftpPipeline files(kFilesInFlight, kUploadBytesInFlight);
    const std::function<qint64(qsizetype)> size = [plan](qsizetype index) { return plan->files.at(index).status.size; };
    const std::function<QCoro::Task<>(qsizetype)> upload = [&context, plan, remotePath, &remote](qsizetype index) -> QCoro::Task<> {
        const UploadPlan::File &file = plan->files.at(index);
        const RemoteFolder &folder = remote.at(file.folder);
        const QString name = sftp_paths::basename(file.local);
        // Left empty for a folder just made or a name not listed. uploadFile() receives it as
        // "looked up, not there", so a folder upload sends no stat per file.
        std::optional<SftpEntry> listed;
        if (!folder.made) {
            // Looked up under the name being written, for example "a.txt.filepart" when part files
            // are on, and not under the final name.
            const auto found = folder.entries.constFind(partPath(context, name));
            if (found != folder.entries.constEnd())
                listed = *found;
        }
        co_await uploadFile(context, file.local, sftp_paths::joinRemote(remotePath, file.relative), file.status, listed);
    };
    co_await runAll(context, files, plan->files.size(), size, upload);
    co_return context.completedBytes;
}

QCoro::Task<qint64> sftpDownloadDirectory(SftpTransferContext &context, QString remotePath, QString localPath)
{
    co_await checkpoint(context);
    auto plan = std::make_shared<DownloadPlan>();
    const bool follow = context.settings.symlinkCopyMode != SftpSymlinkMode::Skip;
    DownloadFolder root{remotePath, localPath, QString(), QString(), 0};
    if (follow) {
        // The root's real path is where the children's are built from, and marking it as visited
        // stops links that lead back to it.
        root.real = co_await channelOf(context)->realPath(remotePath);
        plan->visited.insert(root.real);
    }
    QList<DownloadFolder> level{root};
    // Goes down one level per round and ends when a round finds no further folders.
    while (!level.isEmpty()) {
        QList<DownloadFolder> next;
        SftpPipeline folders(kFoldersInFlight, 0);
        const std::function<qint64(qsizetype)> none = [](qsizetype) { return qint64(0); };
        // The listings in flight append to the same `next`, so its order follows their completion;
        // nothing below depends on that order.
        const std::function<QCoro::Task<>(qsizetype)> list = [&context, plan, &next, level, localPath](qsizetype index) {
            return listRemoteFolder(context, *plan, next, level.at(index), localPath);
        };
        co_await runAll(context, folders, level.size(), none, list);
        level = next;
    }
    // Files start only once every listing is done: the totals are then complete, and each local
    // folder exists, empty ones included, because listRemoteFolder() made it.
    context.filesTotal = int(plan->files.size());
    if (context.measured)
        context.measured(plan->bytes);

    SftpPipeline files(kFilesInFlight, kDownloadBytesInFlight);
    const std::function<qint64(qsizetype)> size = [plan](qsizetype index) { return plan->files.at(index).entry.size; };
    const std::function<QCoro::Task<>(qsizetype)> download = [&context, plan](qsizetype index) -> QCoro::Task<> {
        const DownloadFile &file = plan->files.at(index);
        // The listed entry goes along as the known source, so no further stat is sent for the
        // file.
        co_await downloadFile(context, file.remote, file.local, file.entry);
    };
    co_await runAll(context, files, plan->files.size(), size, download);
    co_return context.completedBytes;
}

QCoro::Task<qint64> sftpRemoteSize(QPointer<SftpChannel> channel, QString path, bool isDir, QString skipPatterns)
{
    if (!channel)
        throw SshError::notConnected();
    if (!isDir) {
        const std::optional<SftpEntry> entry = co_await sftpTryStat(channel, path);
        // A file that is not there counts as 0 bytes; other errors still throw.
        co_return entry ? entry->size : 0;
    }
    auto count = std::make_shared<SftpSizeCount>();
    co_await sftpWalkRemoteSize(channel, path, SftpSkipPatterns(skipPatterns), count);
    co_return count->bytes.load();
}

QCoro::Task<qint64> localTreeSize(QString path, bool isDir, QString skipPatterns)
{
    if (!isDir) {
        const auto info = local_files::status(path, true);
        co_return info ? info->size : 0;
    }
    auto count = std::make_shared<SftpSizeCount>();
    // Captures by value, since it runs on another thread; the shared count keeps the result
    // reachable from both sides.
    const std::function<void()> walk = [count, path, skipPatterns] {
        walkLocalSize(path, SftpSkipPatterns(skipPatterns), *count);
    };
    co_await runOnWorkerThread(walk);
    co_return count->bytes.load();
}
