/*
 * Carries bulk uploads and downloads over SftpSession without ever blocking on a reply. Starting,
 * replies and planned wake-ups lead to tick, which runs step to send what the request window, the
 * pause and the bandwidth limit allow. Read and write handlers only record what came back and
 * leave the next move to step. An upload opens lane 0 first, spreads writes over the open lanes,
 * then sets attributes, closes and renames; a download reads ahead and puts the replies back in
 * file order for its sink. Cancel, pause, limit and moved bytes sit in the root control,
 * transferred and confirmed in the transfer's own.
 */
#include "ssh/sftp_transfer.h"

#include "core/failure_kind.h"

#include "ssh/file_names.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

constexpr int kWriteChunk = 32 * 1024;
// Requests in flight per upload lane: 60 x (32 KiB + 29 bytes of framing) stays under
// OpenSSH's 2 MiB channel window; a request beyond it waits for window and stalls.
constexpr int kWritesPerLane = 60;
constexpr int kReadRequestSize = 64 * 1024;
// With 64 KiB a read, the full window is 128 x 64 KiB = 8 MiB requested and not yet answered.
constexpr int kMaxReadsInFlight = 128;
// A paused transfer looks at its control again after this long, so a resume is acted on within
// about 200 ms.
constexpr int kPausedWakeMs = 200;
constexpr int kThrottleSliceMs = 100;

// A local read or write that failed with errno.
SftpOutcome localFailure(bool reading, const QString &path)
{
    // errno is read before anything else here, since building the path and message strings could
    // overwrite it. Callers must likewise come straight from the failed call.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    return SftpOutcome::failure(SshError::Sftp, reading ? FailureKind::LocalCouldNotRead : FailureKind::LocalCouldNotWrite,
                                QStringLiteral("%1 %2 (%3)").arg(reading ? QStringLiteral("Could not read") : QStringLiteral("Could not write"), path, reason),
                                {path}, reason);
}

// The steady clock keeps the bandwidth sums right when the wall clock is set forward or back.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SftpOutcome canceledOutcome()
{
    return SftpOutcome::failure(SshError::Canceled, FailureKind::SshTransferCanceled, QStringLiteral("Canceled"));
}

} // namespace

SftpTransfer::SftpTransfer(QObject *context, std::shared_ptr<SftpTransferControl> control, SftpDone done)
    : _context(context), _control(std::move(control)), _done(std::move(done))
{
}

SftpTransfer::~SftpTransfer() = default;

// The object must already be owned by a shared_ptr, as tick calls shared_from_this, which throws
// std::bad_weak_ptr otherwise. For the same reason the constructors prepare state but send
// nothing.
void SftpTransfer::start()
{
    tick();
}

void SftpTransfer::tick()
{
    if (_ticking) {
        // A handler that answers inside a send lands here while step is still looping over its
        // lanes or reads. It only asks for another pass, so step never runs nested.
        _again = true;
        return;
    }
    // Keeps this alive while a handler inside step() lets the worker drop it.
    const std::shared_ptr<SftpTransfer> self = shared_from_this();
    _ticking = true;
    do {
        _again = false;
        if (!_finished)
            step();
    } while (_again && !_finished);
    _ticking = false;
}

// Granting also charges the bytes to the job, so a caller asks just before sending. A refusal
// always leaves a wake-up planned, which lets step return with nothing in flight and still be
// called again.
bool SftpTransfer::mayRequest(qint64 bytes)
{
    SftpTransferControl &job = _control->root();
    if (job.paused.load()) {
        wakeIn(kPausedWakeMs);
        return false;
    }
    const qint64 limit = job.limitBytesPerSecond.load();
    if (limit > 0) {
        const qint64 now = steadyMs();
        qint64 since = 0;
        // Only the first limited request sets the start time; the exchange fails once since is no
        // longer 0, so transfers sharing the root measure from the same moment.
        job.since.compare_exchange_strong(since, now);
        // The request's own bytes count too: at 65536 bytes per second with nothing requested yet,
        // 32768 bytes are due at 500 ms. Asked at 0 ms, the deficit is 500, so the call refuses
        // and wakes after 100 ms.
        const qint64 dueMs = (job.requested.load() + bytes) * 1000 / limit;
        const qint64 deficit = dueMs - (now - job.since.load());
        if (deficit > 0) {
            wakeIn(int(qMin<qint64>(deficit, kThrottleSliceMs)));
            return false;
        }
    }
    job.requested += bytes;
    return true;
}

void SftpTransfer::wakeIn(int ms)
{
    // One timer is enough however many refusals come before it fires, since the tick it causes
    // looks at everything again.
    if (_wakePlanned)
        return;
    _wakePlanned = true;
    // A weak reference, so a pending timer doesn't keep a dropped transfer alive.
    const std::weak_ptr<SftpTransfer> weak = weak_from_this();
    QTimer::singleShot(ms, _context, [weak] {
        if (const auto transfer = weak.lock()) {
            transfer->_wakePlanned = false;
            transfer->tick();
        }
    });
}

void SftpTransfer::finish(const SftpOutcome &outcome)
{
    if (_finished)
        return;
    _finished = true;
    // The callback may drop the last reference, and a rename reply comes here without tick holding
    // one. It therefore runs from a local, and no member is touched after it.
    const SftpDone done = std::move(_done);
    done(outcome);
}

// ---- upload ----

SftpUpload::SftpUpload(QObject *context, std::shared_ptr<SftpTransferControl> control, SftpDone done,
    QList<std::shared_ptr<SftpSession>> sessions, SftpUploadRequest request)
    : SftpTransfer(context, std::move(control), std::move(done)), _request(std::move(request))
{
    for (auto &session : sessions)
        _lanes.append(Lane{std::move(session), {}, LaneState::Idle, 0});
    _next = _request.offset;
    _acked = _request.offset;
    if (_request.bytes) {
        _size = _request.bytes->size();
    } else {
        _fd = ::open(encodeFileName(_request.localPath).constData(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0) {
            _error = localFailure(true, _request.localPath);
        } else {
            // The size is measured once, so bytes appended to the file later are not sent. Moving
            // the file position does no harm because readSource uses pread.
            const off_t end = ::lseek(_fd, 0, SEEK_END);
            _size = end < 0 ? 0 : qint64(end);
        }
    }
    _control->transferred = _acked;
    _control->confirmed = _acked;
}

SftpUpload::~SftpUpload()
{
    if (_fd >= 0)
        ::close(_fd);
}

// Counts the replies still owed for writes and opens: lanes with 3 and 0 writes in flight and a
// third one opening give 4. Closes are counted apart, in _closesWaiting.
int SftpUpload::busyLanes() const
{
    int busy = 0;
    for (const Lane &lane : _lanes)
        busy += lane.inFlight + (lane.state == LaneState::Opening ? 1 : 0);
    return busy;
}

void SftpUpload::openLane(int index)
{
    Lane &lane = _lanes[index];
    const bool main = index == 0;
    quint32 flags = sftp::OpenWrite;
    // Only the main lane may create or empty the file; a helper opens what is already there.
    if (main)
        flags |= sftp::OpenCreate | (_request.truncate ? quint32(sftp::OpenTruncate) : 0u);
    quint32 id = 0;
    const QByteArray path = encodeFileName(_request.remotePath);
    const QByteArray packet = lane.session->begin(sftp::Open, id).string(path).u32(flags).attributes({}).finish();
    lane.state = LaneState::Opening;
    // The session can hold the handler longer than the transfer lives, so the handler carries a
    // weak reference and touches this only after checking it.
    const std::weak_ptr<SftpTransfer> weak = weak_from_this();
    lane.session->send(id, packet, [this, weak, index, main](quint8 type, sftp::PacketReader &fields) {
        if (weak.expired())
            return;
        Lane &lane = _lanes[index];
        if (type == sftp::Handle) {
            lane.handle = fields.string();
            lane.state = LaneState::Open;
        } else {
            // A helper that can't open the file costs only its share of the speed, as the open
            // lanes take all the writes. Without the main lane the upload fails.
            lane.state = LaneState::Dropped;
            if (main && !_error)
                _error = sftpFailure(*lane.session, type, fields, _request.remotePath);
        }
        tick();
    });
}

bool SftpUpload::readSource(qint64 offset, int length, QByteArray &chunk)
{
    chunk.resize(length);
    if (_request.bytes) {
        std::memcpy(chunk.data(), _request.bytes->constData() + offset, size_t(length));
        return true;
    }
    qint64 done = 0;
    while (done < length) {
        // pread may return less than asked or be interrupted by a signal, so the loop goes on from
        // offset + done until the chunk is full.
        const ssize_t read = ::pread(_fd, chunk.data() + done, size_t(length - done), off_t(offset + done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            // A read of 0 means the file now ends before the size measured at the start; a
            // negative one is an ordinary errno failure.
            _error = read == 0 ? SftpOutcome::failure(SshError::Sftp, FailureKind::LocalFileShrank,
                                                      QStringLiteral("%1 became shorter while it was sent.").arg(_request.localPath),
                                                      {_request.localPath})
                               : localFailure(true, _request.localPath);
            return false;
        }
        done += read;
    }
    return true;
}

void SftpUpload::sendWrite(int index, qint64 offset, int length)
{
    Lane &lane = _lanes[index];
    QByteArray chunk;
    if (!readSource(offset, length, chunk))
        return;
    quint32 id = 0;
    const QByteArray packet = lane.session->begin(sftp::Write, id).string(lane.handle).u64(quint64(offset)).string(chunk).finish();
    // Counted before the send, because a closed session runs the handler inside send, and that
    // handler takes the count down again.
    ++lane.inFlight;
    _next = offset + length;
    const std::weak_ptr<SftpTransfer> weak = weak_from_this();
    lane.session->send(id, packet, [this, weak, index, offset, length](quint8 type, sftp::PacketReader &fields) {
        if (weak.expired())
            return;
        Lane &lane = _lanes[index];
        --lane.inFlight;
        SftpOutcome failure;
        if (sftpStatusOk(*lane.session, type, fields, _request.remotePath, failure))
            acknowledge(offset, length);
        else if (!_error)
            _error = failure;
        tick();
    });
}

// Writes are answered out of order across lanes, so transferred counts every acknowledged byte
// while confirmed covers only the unbroken run from the start offset. If the chunk at 32768 is
// answered before the one at 0, transferred is 32768 and confirmed 0; the answer for 0 then moves
// _acked to 32768, and the kept chunk takes it to 65536.
void SftpUpload::acknowledge(qint64 offset, qint64 length)
{
    _control->transferred += length;
    _control->root().moved += length;
    if (offset != _acked) {
        _ackedAhead.emplace(offset, length);
        return;
    }
    _acked += length;
    for (auto it = _ackedAhead.begin(); it != _ackedAhead.end() && it->first == _acked; it = _ackedAhead.erase(it))
        _acked += it->second;
    _control->confirmed = _acked;
}

void SftpUpload::closeLanes()
{
    // Callers come here only when busyLanes() is 0, so no write of any lane can follow the
    // attributes or hit a closed handle. From now on step only waits for _closesWaiting to reach
    // 0.
    _closing = true;
    const std::weak_ptr<SftpTransfer> weak = weak_from_this();
    // Behind the writes on the same handle, so the times set are the last ones.
    if (!_error && _request.attributes && _lanes[0].state == LaneState::Open) {
        quint32 id = 0;
        Lane &main = _lanes[0];
        const QByteArray packet = main.session->begin(sftp::Fsetstat, id).string(main.handle).attributes(sftpAttributesFrom(*_request.attributes)).finish();
        ++_closesWaiting;
        main.session->send(id, packet, [this, weak](quint8 type, sftp::PacketReader &fields) {
            if (weak.expired())
                return;
            SftpOutcome failure;
            if (!sftpStatusOk(*_lanes[0].session, type, fields, _request.remotePath, failure) && !_error)
                _error = failure;
            --_closesWaiting;
            tick();
        });
    }
    for (int index = 0; index < _lanes.size(); ++index) {
        Lane &lane = _lanes[index];
        if (lane.state != LaneState::Open)
            continue;
        quint32 id = 0;
        const QByteArray packet = lane.session->begin(sftp::Close, id).string(lane.handle).finish();
        // Leaving Open here keeps a second close from being sent for the same handle.
        lane.state = LaneState::Closing;
        ++_closesWaiting;
        lane.session->send(id, packet, [this, weak, index](quint8, sftp::PacketReader &) {
            if (weak.expired())
                return;
            _lanes[index].state = LaneState::Closed;
            --_closesWaiting;
            tick();
        });
    }
}

// After the close: the finished file takes its final name, or the error is told.
void SftpUpload::conclude()
{
    if (_error || _request.renameTo.isEmpty()) {
        finish(_error ? *_error : SftpOutcome::success(_size));
        return;
    }
    // Another tick, such as a wake-up planned earlier, can come while the rename is unanswered; it
    // must not send the rename again.
    if (_renaming)
        return;
    _renaming = true;
    quint32 id = 0;
    const std::shared_ptr<SftpSession> &session = _lanes[0].session;
    const QByteArray packet = sftpPosixRenamePacket(*session, id, _request.remotePath, _request.renameTo);
    const std::weak_ptr<SftpTransfer> weak = weak_from_this();
    session->send(id, packet, [this, weak](quint8 type, sftp::PacketReader &fields) {
        if (weak.expired())
            return;
        SftpOutcome failure;
        finish(sftpStatusOk(*_lanes[0].session, type, fields, _request.renameTo, failure) ? SftpOutcome::success(_size) : failure);
    });
}

void SftpUpload::step()
{
    if (!_error && canceled())
        _error = canceledOutcome();
    if (_closing) {
        if (_closesWaiting == 0)
            conclude();
        return;
    }
    if (_error || _lanes.isEmpty()) {
        if (_lanes.isEmpty() && !_error)
            _error = SftpOutcome::failure(SshError::Sftp, FailureKind::SftpSessionEnded, QStringLiteral("The SFTP session is closed."));
        // After an error the outstanding replies are awaited first, as a lane still opening may
        // yet bring a handle that has to be closed.
        if (busyLanes() == 0)
            closeLanes();
        // When no lane was open, closeLanes sent nothing and no reply will call tick, so the
        // upload ends in this pass.
        if (_closing && _closesWaiting == 0)
            conclude();
        return;
    }
    if (_lanes[0].state == LaneState::Idle)
        openLane(0);
    // Helpers wait for the main open: before it the file may not exist, and a truncate arriving
    // after their writes would wipe them.
    if (_lanes[0].state != LaneState::Open)
        return;
    for (int index = 1; index < _lanes.size(); ++index) {
        // A helper that isn't ready yet stays Idle and is tried again on later passes, as long as
        // there is data left to hand out.
        if (_lanes[index].state == LaneState::Idle && _lanes[index].session->ready() && _next < _size)
            openLane(index);
    }
    while (_next < _size && !_error) {
        int best = -1;
        for (int index = 0; index < _lanes.size(); ++index) {
            const Lane &lane = _lanes[index];
            // The open lane with the fewest writes in flight gets the chunk, the lower index on a
            // tie: counts of 3, 1 and 1 pick index 1.
            if (lane.state == LaneState::Open && lane.inFlight < kWritesPerLane && (best < 0 || lane.inFlight < _lanes[best].inFlight))
                best = index;
        }
        if (best < 0)
            break;
        const int length = int(qMin<qint64>(kWriteChunk, _size - _next));
        // Cancel is checked first so that a canceled job isn't charged for bytes it will not send.
        if (canceled() || !mayRequest(length))
            break;
        sendWrite(best, _next, length);
    }
    if (canceled() && !_error) {
        // The next pass turns the cancel into _error at its top and takes the error path from
        // there.
        _again = true;
        return;
    }
    if (_error || (_next >= _size && busyLanes() == 0)) {
        if (busyLanes() == 0)
            closeLanes();
        if (_closesWaiting == 0)
            conclude();
    }
}

// ---- download ----

SftpDownload::SftpDownload(QObject *context, std::shared_ptr<SftpTransferControl> control, SftpDone done,
    std::shared_ptr<SftpSession> session, SftpDownloadRequest request)
    : SftpTransfer(context, std::move(control), std::move(done)), _session(std::move(session)), _request(std::move(request))
{
    _next = _request.offset;
    _written = _request.offset;
    // _end is exclusive: offset 1000 with maxLength 500 gives 1500. Without a limit it stays at
    // the maximum until an end-of-file reply lowers it.
    _end = _request.maxLength >= 0 ? _request.offset + _request.maxLength : std::numeric_limits<qint64>::max();
    _control->transferred = _written;
    _control->confirmed = _written;
    if (_request.sink == SftpDownloadRequest::File) {
        const QByteArray path = encodeFileName(_request.localPath);
        // Opened without O_TRUNC, because a resumed download keeps the bytes before its offset.
        _fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // Whatever lies past the offset is dropped: only the bytes before it are trusted.
        if (_fd < 0 || ::ftruncate(_fd, off_t(_request.offset)) != 0 || ::lseek(_fd, off_t(_request.offset), SEEK_SET) < 0)
            _error = localFailure(false, _request.localPath);
    }
}

SftpDownload::~SftpDownload()
{
    if (_fd >= 0)
        ::close(_fd);
}

// Callers pass bytes that start exactly at _written, so the file is written sequentially and the
// hash sees them in order. On a failed write _written stays put, and confirmed never covers a
// partly written block.
bool SftpDownload::deliver(const char *data, qint64 size)
{
    switch (_request.sink) {
    case SftpDownloadRequest::File:
        for (qint64 done = 0; done < size;) {
            const ssize_t wrote = ::write(_fd, data + done, size_t(size - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                _error = localFailure(false, _request.localPath);
                return false;
            }
            done += wrote;
        }
        break;
    case SftpDownloadRequest::Memory:
        _memory.append(data, size);
        break;
    case SftpDownloadRequest::Sha256:
        _hash.addData(QByteArrayView(data, size));
        break;
    }
    _written += size;
    _control->root().moved += size;
    _control->transferred = _written;
    _control->confirmed = _written;
    return true;
}

// A short reply leaves its missing tail in _gaps: 10000 bytes for a read of 65536 at 0 queue
// (10000, 55536). A reply for 65536 arriving meanwhile waits in _early until the gap is filled and
// _written reaches it.
void SftpDownload::received(qint64 offset, qint64 requested, const char *data, int size)
{
    if (size < requested && offset + size < _end)
        _gaps.emplace_back(offset + size, requested - size);
    // Bytes past _end are cut off: with _end at 70000, a reply of 32768 bytes at 65536 has 4464
    // usable.
    qint64 usable = qMin<qint64>(size, qMax<qint64>(0, _end - offset));
    if (usable <= 0 || _error)
        return;
    if (offset != _written) {
        if (offset > _written)
            _early.emplace(offset, QByteArray(data, usable));
        return;
    }
    if (!deliver(data, usable))
        return;
    for (auto it = _early.begin(); it != _early.end() && it->first <= _written && !_error; it = _early.erase(it)) {
        // A kept block may overlap what has been delivered: with _written at 100, a block of 50
        // bytes at 80 skips 20 and gives 30. One that lies wholly behind gives a take of 0 or less
        // and is just erased.
        const qint64 skip = _written - it->first;
        const qint64 take = qMin<qint64>(it->second.size() - skip, _end - _written);
        if (take > 0)
            deliver(it->second.constData() + skip, take);
    }
}

void SftpDownload::sendRead(qint64 offset, qint64 length)
{
    quint32 id = 0;
    const QByteArray packet = _session->begin(sftp::Read, id).string(_handle).u64(quint64(offset)).u32(quint32(length)).finish();
    ++_inFlight;
    const std::weak_ptr<SftpTransfer> weak = weak_from_this();
    _session->send(id, packet, [this, weak, offset, length](quint8 type, sftp::PacketReader &fields) {
        if (weak.expired())
            return;
        --_inFlight;
        if (type == sftp::Data) {
            const auto [data, size] = fields.stringView();
            // Only full replies widen the window; from 16 it takes 56 of them to reach 128.
            if (size == length)
                _window = qMin(kMaxReadsInFlight, _window + 2);
            received(offset, length, data, size);
        } else if (type == sftp::Status && sftp::PacketReader(fields).u32() == sftp::Eof) {
            // The file ends at or before this offset. The status was read through a copy of the
            // reader, so the failure branch below still finds the fields unread.
            _end = qMin(_end, offset);
        } else if (!_error) {
            _error = sftpFailure(*_session, type, fields, _request.remotePath);
        }
        tick();
    });
}

void SftpDownload::complete()
{
    if (_open) {
        // Nothing waits for the close of a file that was only read.
        quint32 id = 0;
        const QByteArray packet = _session->begin(sftp::Close, id).string(_handle).finish();
        _open = false;
        _session->send(id, packet, [](quint8, sftp::PacketReader &) {});
    }
    // A delayed write error can first show up at close, so its result decides the outcome. The
    // exchange keeps the destructor from closing the descriptor twice.
    if (!_error && _fd >= 0 && ::close(std::exchange(_fd, -1)) != 0)
        _error = localFailure(false, _request.localPath);
    if (_error) {
        finish(*_error);
        return;
    }
    switch (_request.sink) {
    case SftpDownloadRequest::File:
        // _written is a file position, so the size reported for a resumed download includes the
        // bytes before its offset.
        finish(SftpOutcome::success(_written));
        break;
    case SftpDownloadRequest::Memory:
        finish(SftpOutcome::success(_memory));
        break;
    case SftpDownloadRequest::Sha256:
        finish(SftpOutcome::success(QString::fromLatin1(_hash.result().toHex())));
        break;
    }
}

void SftpDownload::step()
{
    if (!_error && canceled())
        _error = canceledOutcome();
    if (_error) {
        // Waiting for the open reply as well lets complete close a handle that arrives after a
        // cancel.
        if (_inFlight == 0 && !_opening)
            complete();
        return;
    }
    if (!_open) {
        if (_opening)
            return;
        _opening = true;
        quint32 id = 0;
        const QByteArray packet = _session->begin(sftp::Open, id)
                                      .string(encodeFileName(_request.remotePath))
                                      .u32(sftp::OpenRead)
                                      .attributes({})
                                      .finish();
        const std::weak_ptr<SftpTransfer> weak = weak_from_this();
        _session->send(id, packet, [this, weak](quint8 type, sftp::PacketReader &fields) {
            if (weak.expired())
                return;
            _opening = false;
            if (type == sftp::Handle) {
                _handle = fields.string();
                _open = true;
            } else if (!_error) {
                _error = sftpFailure(*_session, type, fields, _request.remotePath);
            }
            tick();
        });
        return;
    }
    // With 100000 expected, the reads are 65536 at 0, 34464 at 65536 and one of 65536 at 100000.
    // An end-of-file reply to the last one sets _end to 100000.
    const qint64 expected = _request.expectedSize;
    while (_inFlight < _window) {
        qint64 offset = 0;
        qint64 length = 0;
        if (!_gaps.empty()) {
            offset = _gaps.front().first;
            length = _gaps.front().second;
        } else if (_next < _end) {
            offset = _next;
            length = qMin<qint64>(kReadRequestSize, _end - _next);
            // Reads stop at the expected size, and one read there finds the end.
            if (expected >= 0 && offset < expected)
                length = qMin(length, expected - offset);
        } else {
            break;
        }
        // Past the expected size only that one read, until the replies before it are in
        // (a file that grew is read on, a request at a time).
        if (expected >= 0 && offset >= expected && _inFlight > 0 && (offset > expected || !_gaps.empty()))
            break;
        if (canceled() || !mayRequest(length))
            break;
        // The gap or _next moves on only after mayRequest agreed, so a refused read keeps its
        // place for the next pass.
        if (!_gaps.empty())
            _gaps.pop_front();
        else
            _next += length;
        sendRead(offset, length);
    }
    if (canceled()) {
        _again = true;
        return;
    }
    if (_inFlight == 0 && _gaps.empty() && _next >= _end) {
        if (_written < _end && _end != std::numeric_limits<qint64>::max() && _request.maxLength < 0) {
            // A reply came back short with nothing after it: ask for the rest again.
            _gaps.emplace_back(_written, qMin<qint64>(kReadRequestSize, _end - _written));
            // Nothing is in flight, so no reply would call tick; the extra pass sends the read
            // just queued.
            _again = true;
            return;
        }
        complete();
    }
}
