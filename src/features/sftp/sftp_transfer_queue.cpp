/*
 * Runs file transfers in the background, a bounded number at a time, and carries each from Queued
 * to Done, Failed or Canceled. enqueue(), resume() and retry() put a job in line, schedule() gives
 * it a slot, and run() drives it through one or more calls of attempt(). The user's pause and
 * cancel are kept as flags on the job and copied to the control object that the transfer code
 * watches. A timer samples that object and brings the displayed state up to date. The number of
 * active runners and the set of busy destinations must be given back through release() on each way
 * out of run() while the queue lives.
 */
#include "features/sftp/sftp_transfer_queue.h"

#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/sftp/local_files.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_error.h"

#include <chrono>
#include <qcoro/qcorotimer.h>

namespace {

constexpr int kProgressMs = 100;
constexpr qsizetype kSkippedNamesShown = 10;

// Every browser's queue, so that closing the app can say how many transfers it would cut.
QSet<const SftpTransferQueue *> &liveQueues()
{
    static QSet<const SftpTransferQueue *> queues;
    return queues;
}

QString namesOf(const QList<SftpSkippedEntry> &entries, bool folders)
{
    QStringList names;
    qsizetype count = 0;
    for (const SftpSkippedEntry &entry : entries) {
        if (entry.isDir != folders)
            continue;
        // Counting goes on past the limit so that the ellipsis can tell that names were left out:
        // 12 files give ten paths and "…".
        if (++count <= kSkippedNamesShown)
            names.append(entry.path);
    }
    if (count > kSkippedNamesShown)
        names.append(QStringLiteral("…"));
    return names.join(QStringLiteral(", "));
}

} // namespace

QString sftpSkippedNote(const SftpTransferContext &context)
{
    const QList<SftpSkippedEntry> &skipped = context.skipped;
    // Folders and files are counted apart because each has its own wording. With nothing left out
    // the result is empty, which run() turns into no message.
    const auto folders = std::count_if(skipped.begin(), skipped.end(), [](const SftpSkippedEntry &entry) { return entry.isDir; });
    const auto files = skipped.size() - folders;
    QStringList parts;
    if (folders > 0)
        parts.append(l10n().sftpFoldersSkipped(int(folders)) + QStringLiteral(": ") + namesOf(skipped, true));
    if (files > 0)
        parts.append(l10n().sftpFilesSkipped(int(files)) + QStringLiteral(": ") + namesOf(skipped, false));
    if (!context.skippedNames.isEmpty())
        parts.append(l10n().skippedUnsafeNames(context.skippedNames.join(QStringLiteral(", "))));
    return parts.join(QStringLiteral(" · "));
}

QString sftpFriendlyError(const std::exception &error)
{
    if (const auto *ssh = dynamic_cast<const SshError *>(&error)) {
        // The server's status code is more exact than the error's kind, so it is asked first.
        // Other codes fall through to the connection check, and what is left gets the general
        // failure text.
        switch (ssh->sftpStatus()) {
        case 2:
            return l10n().sftpNotFoundHint();
        case 3:
            return l10n().sftpPermissionHint();
        case 4:
            return l10n().sftpGenericFailureHint();
        case 6:
            return l10n().sftpConnectionLostHint();
        default:
            break;
        }
        if (sftpConnectionLost(error))
            return l10n().sftpConnectionLostHint();
    }
    return failureText(error);
}

bool sftpConnectionLost(const std::exception &error)
{
    const auto *ssh = dynamic_cast<const SshError *>(&error);
    return ssh && (ssh->kind() == SshError::Network || ssh->kind() == SshError::Closed || ssh->kind() == SshError::Timeout);
}

SftpTransferQueue::SftpTransferQueue(Dependencies dependencies, QObject *parent) : QObject(parent), _deps(std::move(dependencies))
{
    // Gives the millisecond times for the rate samples; unlike the time of day, it does not jump
    // when the system clock is set.
    _clock.start();
    _progress.setInterval(kProgressMs);
    connect(&_progress, &QTimer::timeout, this, &SftpTransferQueue::refreshProgress);
    liveQueues().insert(this);
}

SftpTransferQueue::~SftpTransferQueue()
{
    liveQueues().remove(this);
    shutdown();
}

int SftpTransferQueue::unfinished() const
{
    // Paused and Retrying jobs count as unfinished, since closing the app would cut them as well.
    return int(std::count_if(_jobs.begin(), _jobs.end(), [](const std::shared_ptr<SftpTransferJob> &job) {
        const SftpTransferStatus status = job->status;
        return status != SftpTransferStatus::Done && status != SftpTransferStatus::Failed &&
               status != SftpTransferStatus::Canceled;
    }));
}

int SftpTransferQueue::unfinishedInApp()
{
    int count = 0;
    for (const SftpTransferQueue *queue : std::as_const(liveQueues()))
        count += queue->unfinished();
    return count;
}

void SftpTransferQueue::shutdown()
{
    // Cancelling the scope keeps schedule() from starting anything more; the flags then tell
    // transfers in progress to stop. Jobs get no final status and no history record here. The
    // destructor calls this too, so it must bear being called twice.
    _scope.cancel();
    for (const auto &job : std::as_const(_jobs))
        job->context.control->canceled = true;
    _progress.stop();
}

SftpTransferJob *SftpTransferQueue::job(int id) const
{
    // The pointer belongs to _jobs, so use it at once and do not keep it: clearFinished() may drop
    // the job.
    for (const auto &job : _jobs) {
        if (job->id == id)
            return job.get();
    }
    return nullptr;
}

int SftpTransferQueue::enqueue(SftpTransferDirection direction, const QString &name, bool isDir, const QString &source, const QString &destination)
{
    auto job = std::make_shared<SftpTransferJob>();
    job->id = _nextId++;
    job->direction = direction;
    job->name = name;
    job->isDir = isDir;
    job->path = source;
    job->destination = destination;
    // New jobs go to the front, the order the transfers panel shows. schedule() may already have
    // moved the job to Starting when the id is returned.
    _jobs.prepend(job);
    emit changed();
    schedule();
    return job->id;
}

void SftpTransferQueue::schedule()
{
    // Without a channel the jobs simply stay Queued until a later call finds one.
    if (_scope.cancelled() || !_deps.channel())
        return;
    const int limit = qBound(1, _deps.settings().parallelTransfers, 6);
    // Oldest first: the list is newest first.
    for (auto it = _jobs.crbegin(); it != _jobs.crend() && _active < limit; ++it) {
        const std::shared_ptr<SftpTransferJob> &job = *it;
        // Two jobs with one destination never run together, as they would write to the same place.
        // The later one is passed over, and jobs behind it may go first.
        if (job->status != SftpTransferStatus::Queued || _busyDestinations.contains(job->destination))
            continue;
        // The slot and the destination are taken before the runner starts, because it may run at
        // once and because the next loop turn relies on both.
        job->running = true;
        job->status = SftpTransferStatus::Starting;
        ++_active;
        _busyDestinations.insert(job->destination);
        _scope.start(run(job), QStringLiteral("sftp"), QStringLiteral("sftp.transferJob"));
    }
    if (_active > 0 && !_progress.isActive())
        _progress.start();
    emit changed();
}

void SftpTransferQueue::refreshProgress()
{
    bool any = false;
    for (const auto &job : std::as_const(_jobs)) {
        if (job->status != SftpTransferStatus::Running && job->status != SftpTransferStatus::Paused)
            continue;
        any = true;
        job->transferred = job->context.transferred();
        // Sampled from the count of moved bytes rather than from transferred, which may include
        // resumed bytes.
        job->rate.add(_clock.elapsed(), job->context.control->moved.load());
        // Read again on every tick, so a new speed limit reaches transfers already under way.
        job->context.control->limitBytesPerSecond = _deps.settings().bandwidthLimitBytesPerSecond;
        // pause() and resume() set only the flag on a running job; its status follows here, one
        // tick later.
        if (job->status == SftpTransferStatus::Running && job->paused)
            job->status = SftpTransferStatus::Paused;
        else if (job->status == SftpTransferStatus::Paused && !job->paused && job->running)
            job->status = SftpTransferStatus::Running;
    }
    // Stops only when no runner is left either, as a job that is Starting or Retrying will need
    // the timer again.
    if (!any && _active == 0)
        _progress.stop();
    emit changed();
}

void SftpTransferQueue::end(SftpTransferJob &job, SftpTransferStatus status, std::optional<QString> message)
{
    job.status = status;
    job.message = std::move(message);
    // A caller may have set the end time already, and that one is kept. retry() has to clear it
    // for the next run to get its own.
    if (!job.finishedAt)
        job.finishedAt = QDateTime::currentDateTime();
    // One history record is written per call, so a job must pass through here once for each run.
    if (_deps.preferences)
        _deps.preferences->record(job.record(QDateTime::currentDateTime()));
    emit changed();
}

QCoro::Task<qint64> SftpTransferQueue::attempt(SftpTransferJob &job)
{
    SftpTransferContext &context = job.context;
    // Each attempt starts with a new context, so nothing from a failed one carries over. The flags
    // are copied from the job below, or a pause or cancel given before this point would be lost.
    context = SftpTransferContext{};
    context.channel = _deps.channel();
    context.settings = _deps.settings();
    context.preferences = _deps.preferences;
    context.server = _deps.server;
    context.control->limitBytesPerSecond = context.settings.bandwidthLimitBytesPerSecond;
    context.control->paused = job.paused;
    context.control->canceled = job.canceled;
    // The reference stays valid because run() holds the job for the whole attempt.
    context.measured = [&job](qint64 bytes) { job.totalBytes = bytes; };
    job.rate.clear();
    const bool download = job.direction == SftpTransferDirection::ToLocal;
    // A folder is measured by the walk its transfer makes anyway.
    if (!job.isDir) {
        // A single file is measured first so that the bar and the time left have a total from the
        // start.
        if (download)
            job.totalBytes = co_await sftpRemoteSize(context.channel, job.path, false, context.settings.transferSkipPatterns);
        else
            job.totalBytes = co_await localTreeSize(job.path, false, context.settings.transferSkipPatterns);
    }
    // Catches a cancel given during the measuring. It throws the same kind of error as a canceled
    // transfer, so run() needs one path for both.
    if (context.control->canceled.load())
        throw SshError(SshError::Canceled, FailureKind::SshTransferCanceled, QStringLiteral("Canceled"));
    qint64 bytes = 0;
    if (download && job.isDir)
        bytes = co_await sftpDownloadDirectory(context, job.path, job.destination);
    else if (download)
        bytes = co_await sftpDownloadFile(context, job.path, job.destination);
    else if (job.isDir)
        bytes = co_await sftpUploadDirectory(context, job.path, job.destination);
    else
        bytes = co_await sftpUploadFile(context, job.path, job.destination);
    co_return bytes;
}

// The shared pointer is taken by value: it keeps the job alive even if clearFinished() removes it
// from the list while this coroutine is suspended.
QCoro::Task<> SftpTransferQueue::run(std::shared_ptr<SftpTransferJob> job)
{
    const TaskScope::Guard guard = _scope.guard();
    const auto release = [this, job, guard] {
        // With the queue gone its members must not be touched, and there is no slot left to give
        // back.
        if (guard.cancelled())
            return;
        job->running = false;
        --_active;
        _busyDestinations.remove(job->destination);
        if (_active == 0)
            _activeDirection.reset();
        // Queued rather than called directly, so the next job starts from the event loop and not
        // from inside this ending coroutine.
        QMetaObject::invokeMethod(this, &SftpTransferQueue::schedule, Qt::QueuedConnection);
    };
    if (job->canceled || job->status == SftpTransferStatus::Canceled) {
        end(*job, SftpTransferStatus::Canceled, QStringLiteral("Canceled"));
        release();
        co_return;
    }
    _activeDirection = job->direction;
    job->status = job->paused ? SftpTransferStatus::Paused : SftpTransferStatus::Running;
    // A job paused while Starting waits here and keeps its slot, looking at the flags every 200
    // ms.
    while (job->paused && !job->canceled) {
        co_await guard(QCoro::sleepFor(std::chrono::milliseconds(200)));
    }
    while (true) {
        // Checked on each round, because a cancel can also come during the wait before a retry.
        if (job->canceled || job->status == SftpTransferStatus::Canceled) {
            end(*job, SftpTransferStatus::Canceled, QStringLiteral("Canceled"));
            release();
            co_return;
        }
        job->status = SftpTransferStatus::Running;
        job->startedAt = QDateTime::currentDateTime();
        emit changed();
        std::exception_ptr failure;
        qint64 bytes = 0;
        try {
            bytes = co_await attempt(*job);
            // A queue gone meanwhile has no one left to tell.
            if (guard.cancelled())
                co_return;
            // Awaited inside the try block, so an error from this hook counts as a failure of the
            // transfer.
            if (_deps.moved)
                co_await _deps.moved(*job, bytes);
        } catch (...) {
            // The error is kept and handled below because C++ does not allow co_await inside a
            // catch block.
            failure = std::current_exception();
        }
        if (guard.cancelled())
            co_return;
        // A cancel that came too late to stop the transfer still wins over Done.
        if (!failure && job->canceled)
            failure = std::make_exception_ptr(SshError(SshError::Canceled, QStringLiteral("Canceled")));
        if (!failure) {
            // The exact total replaces the timer's last sample, which may be up to a tick old.
            job->transferred = bytes;
            job->finishedAt = QDateTime::currentDateTime();
            // A retry notice is history once the job succeeded; what it left out is not.
            const QString skipped = sftpSkippedNote(job->context);
            end(*job, SftpTransferStatus::Done, skipped.isEmpty() ? std::nullopt : std::optional(skipped));
            if (_deps.done)
                _deps.done(*job);
            release();
            co_return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const SshError &error) {
            // A cancel is neither retried nor reported as a failure. Other errors pass both
            // handlers and go on below.
            if (error.kind() == SshError::Canceled) {
                end(*job, SftpTransferStatus::Canceled, QStringLiteral("Canceled"));
                release();
                co_return;
            }
        } catch (...) {
        }
        const SftpSettings settings = _deps.settings();
        QString text;
        bool permissionDenied = false;
        try {
            std::rethrow_exception(failure);
        } catch (const SshError &error) {
            text = sftpFriendlyError(error);
            permissionDenied = error.sftpStatus() == 3;
        } catch (const std::exception &error) {
            text = sftpFriendlyError(error);
        }
        // With maxRetryCount 2 a job gets three tries, the first plus two retries, with waits of 1
        // s and 2 s between them. A refused permission is final, since trying again would not
        // change it, and a retry is made only while no other job holds a slot. The job keeps its
        // own slot and destination throughout.
        if (settings.autoReconnectTransfers && job->attempts < settings.maxRetryCount && _active <= 1 && !permissionDenied) {
            ++job->attempts;
            job->status = SftpTransferStatus::Retrying;
            job->message = QStringLiteral("Retry %1/%2: %3").arg(job->attempts).arg(settings.maxRetryCount).arg(text);
            emit changed();
            if (_deps.reconnect)
                co_await guard(_deps.reconnect());
            co_await guard(QCoro::sleepFor(std::chrono::seconds(job->attempts)));
            continue;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            QVariantMap context;
            context.insert(QStringLiteral("host_id"), _deps.hostId);
            context.insert(QStringLiteral("is_dir"), job->isDir);
            reportFailure(error, QStringLiteral("sftp"),
                job->direction == SftpTransferDirection::ToLocal ? QStringLiteral("sftp.transferToLocal") : QStringLiteral("sftp.transferToRemote"),
                context);
        }
        // Reached when no retry is due. The slot is released last, so the failed hook still finds
        // the job marked as running.
        end(*job, SftpTransferStatus::Failed, text);
        if (_deps.failed)
            _deps.failed(text);
        release();
        co_return;
    }
}

void SftpTransferQueue::pause(int id)
{
    SftpTransferJob *found = job(id);
    if (!found)
        return;
    // A waiting job is marked Paused at once, which makes schedule() pass it over without using a
    // slot. A running one gets only the flag, and refreshProgress() changes its status.
    if (found->status == SftpTransferStatus::Queued || found->status == SftpTransferStatus::Starting) {
        found->status = SftpTransferStatus::Paused;
        found->paused = true;
    } else if (found->status == SftpTransferStatus::Running) {
        found->paused = true;
    }
    found->context.control->paused = found->paused;
    emit changed();
}

void SftpTransferQueue::resume(int id)
{
    SftpTransferJob *found = job(id);
    if (!found)
        return;
    found->paused = false;
    found->context.control->paused = false;
    // Without a runner the job has to line up again. With one, clearing the flags is enough: run()
    // or the transfer code sees it and goes on.
    if (found->status == SftpTransferStatus::Paused && !found->running) {
        found->status = SftpTransferStatus::Queued;
        emit changed();
        schedule();
        return;
    }
    emit changed();
}

void SftpTransferQueue::cancel(int id)
{
    SftpTransferJob *found = job(id);
    if (!found)
        return;
    switch (found->status) {
    // No runner exists that could finish this job, so it is ended and recorded here.
    case SftpTransferStatus::Queued:
        found->finishedAt = QDateTime::currentDateTime();
        end(*found, SftpTransferStatus::Canceled, QStringLiteral("Canceled"));
        return;
    case SftpTransferStatus::Starting:
    case SftpTransferStatus::Retrying:
        // A runner holds the job. The new status shows at once, but run() calls end() when it
        // notices, so calling it here would record the job twice.
        found->canceled = true;
        found->status = SftpTransferStatus::Canceled;
        found->message = QStringLiteral("Canceled");
        break;
    case SftpTransferStatus::Running:
        // The status stays Running until the transfer has really stopped.
        found->canceled = true;
        break;
    case SftpTransferStatus::Paused:
        // Paused covers two cases: a job taken out of the line is ended here, while one with a
        // runner is left to it.
        if (!found->running) {
            found->finishedAt = QDateTime::currentDateTime();
            end(*found, SftpTransferStatus::Canceled, QStringLiteral("Canceled"));
            return;
        }
        found->canceled = true;
        break;
    default:
        return;
    }
    found->context.control->canceled = true;
    emit changed();
}

void SftpTransferQueue::retry(int id)
{
    SftpTransferJob *found = job(id);
    // Refused while a runner is still winding down, as the job would otherwise get two runners at
    // once.
    if (!found || found->running || !sftpStatusEnded(found->status) || found->status == SftpTransferStatus::Done)
        return;
    // The job keeps its id and its place in the list. Everything a run leaves behind is cleared,
    // including the attempts, so it gets the full number of retries again.
    found->status = SftpTransferStatus::Queued;
    found->message.reset();
    found->paused = false;
    found->canceled = false;
    found->transferred = 0;
    found->totalBytes.reset();
    found->attempts = 0;
    found->startedAt.reset();
    found->finishedAt.reset();
    found->context = SftpTransferContext{};
    emit changed();
    schedule();
}

void SftpTransferQueue::clearFinished()
{
    // A job that reads Canceled may still have a runner; run() holds its own pointer, so removing
    // it from the list is harmless to that coroutine.
    _jobs.erase(std::remove_if(_jobs.begin(), _jobs.end(), [](const auto &job) { return sftpStatusEnded(job->status); }), _jobs.end());
    emit changed();
}
