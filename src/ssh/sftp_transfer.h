#pragma once

#include "ssh/sftp_outcome.h"
#include "ssh/ssh_types.h"

#include <QCryptographicHash>
#include <QList>
#include <QMap>
#include <deque>
#include <map>
#include <memory>

class QObject;

// A bulk transfer on the worker's thread with many requests in flight. It reads its
// job's control before every request: a cancel ends it (kind Canceled) once the requests
// in flight are answered, a pause stops new requests, and the bandwidth limit holds back
// each request until the time the bytes the job requested before it are due has come,
// however large the deficit, sleeping in slices of at most 100 ms so a cancel or a
// changed limit is seen.
class SftpTransfer : public std::enable_shared_from_this<SftpTransfer> {
public:
    virtual ~SftpTransfer();
    void start();

protected:
    SftpTransfer(QObject *context, std::shared_ptr<SftpTransferControl> control, SftpDone done);
    // One pass: send what may be sent, finish when everything is answered.
    virtual void step() = 0;
    // Runs step again until nothing changes (handlers may answer inside a send).
    void tick();
    // True when `bytes` more may be requested now; otherwise a later tick is planned.
    bool mayRequest(qint64 bytes);
    void finish(const SftpOutcome &outcome);
    bool canceled() const { return _control->root().canceled.load(); }

    QObject *_context;
    std::shared_ptr<SftpTransferControl> _control;
    bool _finished = false;
    // Set to run step once more after the current one.
    bool _again = false;

private:
    void wakeIn(int ms);

    SftpDone _done;
    bool _ticking = false;
    bool _wakePlanned = false;
};

// Upload: the main session opens (and creates or empties) the remote file; for a large
// file up to three helper sessions of the same connection open it too and write stripes
// of it, since the server's window per channel (2 MiB) caps one channel at window / round
// trip. The attributes asked for are set on the handle behind the last write, and the
// rename asked for follows the close, so a small file costs three round trips.
class SftpUpload : public SftpTransfer {
public:
    SftpUpload(QObject *context, std::shared_ptr<SftpTransferControl> control, SftpDone done,
        QList<std::shared_ptr<SftpSession>> sessions, SftpUploadRequest request);
    ~SftpUpload() override;

private:
    enum class LaneState { Idle, Opening, Open, Closing, Closed, Dropped };
    struct Lane {
        std::shared_ptr<SftpSession> session;
        QByteArray handle;
        LaneState state = LaneState::Idle;
        int inFlight = 0;
    };
    void step() override;
    void openLane(int index);
    void closeLanes();
    void conclude();
    void sendWrite(int index, qint64 offset, int length);
    void acknowledge(qint64 offset, qint64 length);
    bool readSource(qint64 offset, int length, QByteArray &chunk);
    int busyLanes() const;

    QList<Lane> _lanes;
    SftpUploadRequest _request;
    int _fd = -1;
    qint64 _size = 0;
    qint64 _next = 0;
    qint64 _acked = 0;
    std::map<qint64, qint64> _ackedAhead;
    std::optional<SftpOutcome> _error;
    int _closesWaiting = 0;
    bool _closing = false;
    bool _renaming = false;
};

// Download: one session, reads of 64 KiB with up to 128 in flight (the count grows from
// 16 as full replies come); the data goes to its sink in file order.
class SftpDownload : public SftpTransfer {
public:
    SftpDownload(QObject *context, std::shared_ptr<SftpTransferControl> control, SftpDone done,
        std::shared_ptr<SftpSession> session, SftpDownloadRequest request);
    ~SftpDownload() override;

private:
    void step() override;
    void sendRead(qint64 offset, qint64 length);
    void received(qint64 offset, qint64 requested, const char *data, int size);
    bool deliver(const char *data, qint64 size);
    void complete();

    std::shared_ptr<SftpSession> _session;
    SftpDownloadRequest _request;
    QByteArray _handle;
    bool _opening = false;
    bool _open = false;
    int _inFlight = 0;
    int _window = 16;
    qint64 _next = 0;
    qint64 _end = 0;
    qint64 _written = 0;
    std::deque<std::pair<qint64, qint64>> _gaps;
    std::map<qint64, QByteArray> _early;
    std::optional<SftpOutcome> _error;
    int _fd = -1;
    QByteArray _memory;
    QCryptographicHash _hash{QCryptographicHash::Sha256};
};
