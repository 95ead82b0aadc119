#include "ssh/ssh_client.h"

#include "core/failure_kind.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_abort.h"
#include "ssh/ssh_channel.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_worker.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSshClient, "tarvex.ssh.client", QtInfoMsg)

namespace {

// What the UI thread allows beyond the worker's own limits before it gives up on it.
constexpr int kWorkerGraceMs = 5000;

// A spare connection lives as long as the one channel opened on it.
template <typename Channel>
QCoro::Task<Channel *> endsWithChannel(QPointer<SshClient> spare, QCoro::Task<Channel *> opening)
{
    std::exception_ptr failure;
    Channel *channel = nullptr;
    try {
        channel = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        delete spare.data();
        std::rethrow_exception(failure);
    }
    QObject::connect(channel, &QObject::destroyed, spare, &QObject::deleteLater);
    co_return channel;
}

} // namespace

SshClient::SshClient(QObject *parent)
    : QObject(parent),
      _abort(std::make_shared<SshAbort>()),
      _worker(std::make_unique<ConnectionWorker<SshWorker>>(QStringLiteral("ssh"), _abort))
{
    qRegisterMetaType<SshConnectOptions>();
    qRegisterMetaType<SshHostKey>();
    qRegisterMetaType<SshLoginStep>();
    qRegisterMetaType<SshExecResult>();
    qRegisterMetaType<SftpEntry>();
    qRegisterMetaType<SshExecOptions>();
    SshWorker *worker = _worker->worker();
    connect(worker, &SshWorker::succeeded, this, [this](quint64 id, const QVariant &value) {
        // Adopted before any later event of the worker is handled: the channel's first
        // output may follow at once, long before the waiting task resumes.
        if (_channelRequests.remove(id)) {
            // A terminal channel answers {"id", "pty"}, the others their id.
            const bool described = value.typeId() == QMetaType::QVariantMap;
            const int channelId = described ? value.toMap().value(QStringLiteral("id")).toInt() : value.toInt();
            // A channel that opened after its request ran out of time has no owner.
            if (!_pending.contains(id)) {
                _worker->post(&SshWorker::closeChannel, channelId);
                return;
            }
            SshChannel *channel = adoptChannel(channelId);
            if (described)
                channel->setHasPty(value.toMap().value(QStringLiteral("pty")).toBool());
            // The opener gets the channel itself: a command that ends at once has left
            // _channels (its end already came) by the time the opener resumes.
            settle(id, Reply{true, QVariant::fromValue(channel), std::nullopt});
            return;
        }
        settle(id, Reply{true, value, std::nullopt});
    });
    connect(worker, &SshWorker::failed, this, [this](quint64 id, const SshError &error) {
        settle(id, Reply{false, {}, error});
    });
    connect(worker, &SshWorker::channelOutput, this, [this](int channelId, const QByteArray &bytes) {
        if (SshChannel *channel = _channels.value(channelId))
            channel->deliver(bytes);
    });
    connect(worker, &SshWorker::channelClosed, this, [this](int channelId, int exitStatus) {
        if (SshChannel *channel = _channels.take(channelId))
            channel->end(exitStatus);
    });
    connect(worker, &SshWorker::forwardAccepted, this,
        [this](int channelId, int boundPort, const QString &originHost, int originPort) {
            emit forwardedConnection(adoptChannel(channelId), boundPort, originHost, originPort);
        });
    connect(worker, &SshWorker::relayFailed, this, &SshClient::relayFailed);
    connect(worker, &SshWorker::disconnected, this, [this](const SshError &reason, bool idle) {
        _connected = false;
        // tinysshd allows one session per connection and ends the connection with it.
        if (idle)
            _endedIdle = reason.message();
        emit disconnected(reason);
    });
}

SshClient::~SshClient()
{
    close();
}

void SshClient::close()
{
    _abort->abort();
    _connected = false;
    if (_worker) {
        // A blocking step returns as soon as the socket is shut down, but name
        // resolution cannot be cut short: the thread is ended off the caller's thread.
        std::shared_ptr<ConnectionWorker<SshWorker>> worker(std::move(_worker));
        QThreadPool::globalInstance()->start([worker] { worker->stop(); });
    }
    _channelRequests.clear();
    const auto pending = std::exchange(_pending, {});
    for (const auto &settleReply : pending)
        settleReply(Reply{false, {}, SshError::closed()});
    const auto channels = std::exchange(_channels, {});
    for (const QPointer<SshChannel> &channel : channels) {
        if (channel)
            channel->end(-1);
    }
}

void SshClient::settle(quint64 id, Reply reply)
{
    if (const auto settleReply = _pending.take(id))
        settleReply(std::move(reply));
}

SshChannel *SshClient::adoptChannel(int channelId)
{
    auto *channel = new SshChannel(this, channelId);
    _channels.insert(channelId, channel);
    return channel;
}

QCoro::Task<QVariant> SshClient::request(std::function<void(quint64 id)> post, int timeoutMs, bool opensChannel)
{
    if (!_worker)
        throw SshError::closed();
    const quint64 id = _nextRequest++;
    FirstOutcome<Reply>::Arm arm = [this, id, post, opensChannel](QObject *, FirstOutcome<Reply>::Settle settleReply) {
        _pending.insert(id, settleReply);
        if (opensChannel)
            _channelRequests.insert(id);
        post(id);
    };
    // A cancelled owner's command ends on the server too; a channel that opens after
    // the cancel finds nobody waiting and is closed.
    const std::function<void()> stop = [this, id] {
        _pending.remove(id);
        if (_worker)
            _worker->post(&SshWorker::cancel, id);
    };
    Reply late;
    late.timedOut = true;
    const Reply reply = co_await FirstOutcome<Reply>(arm, timeoutMs, late, stop);
    if (reply.timedOut) {
        // The worker's answer, should it still come, finds nobody waiting.
        _pending.remove(id);
        const QString seconds = QString::number(timeoutMs / 1000);
        throw SshError(SshError::Timeout, FailureKind::SshNoAnswer,
                       QStringLiteral("The server did not answer within %1 s.").arg(seconds), {seconds});
    }
    if (!reply.ok)
        throw *reply.error;
    co_return reply.value;
}

QCoro::Task<> SshClient::connectToHost(SshConnectOptions options, HostKeyCheck check, LoginPrompter prompter)
{
    const TaskScope::Guard guard = _tasks.guard();
    options.askUser = bool(prompter);
    _options = options;
    _prompter = prompter;
    bool askedUser = false;
    try {
        co_await connectOnce(options, check, prompter, askedUser);
    } catch (const SshError &error) {
        // A server whose login grace time ran out while the user read the key question
        // has closed the connection; the key is trusted now, so one more try needs no
        // question.
        if (guard.cancelled() || !askedUser || error.kind() != SshError::Network)
            throw;
        qCInfo(lcSshClient) << "The server closed the connection during the host-key question; connecting again:"
                            << error.message();
    }
    if (guard.cancelled())
        throw SshError::closed();
    if (_connected)
        co_return;
    bool askedAgain = false;
    co_await connectOnce(options, check, prompter, askedAgain);
}

QCoro::Task<> SshClient::connectOnce(SshConnectOptions options, HostKeyCheck check, LoginPrompter prompter, bool &askedUser)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::function<void(quint64)> postConnect = [this, options](quint64 id) {
        _worker->post(&SshWorker::connectToHost, id, options);
    };
    // The TCP connection and the key exchange each have the limit on the worker.
    const QVariant key = co_await request(postConnect, 2 * options.timeoutMs + kWorkerGraceMs);
    if (guard.cancelled())
        throw SshError::closed();
    _hostKey = key.value<SshHostKey>();

    bool trusted = false;
    std::exception_ptr checkFailure;
    try {
        QCoro::Task<bool> asking = check(_hostKey);
        // A check that had to wait asked someone; one that answered at once did not.
        askedUser = !asking.isReady();
        trusted = co_await asking;
    } catch (...) {
        checkFailure = std::current_exception();
    }
    if (guard.cancelled())
        throw SshError::closed();
    const std::function<void(quint64)> postAnswer = [this, trusted](quint64 id) {
        _worker->post(&SshWorker::answerHostKey, id, trusted);
    };
    SshLoginStep step;
    try {
        step = (co_await loginRequest(postAnswer, options.timeoutMs)).value<SshLoginStep>();
    } catch (...) {
        if (!checkFailure)
            throw;
    }
    if (checkFailure)
        std::rethrow_exception(checkFailure);
    if (guard.cancelled())
        throw SshError::closed();
    while (!step.loggedIn) {
        std::optional<QStringList> answers = co_await prompter(step.prompt);
        if (guard.cancelled())
            throw SshError::closed();
        const std::function<void(quint64)> postAnswers = [this, answers](quint64 id) {
            _worker->post(&SshWorker::answerLogin, id, answers.value_or(QStringList()), !answers.has_value());
        };
        step = (co_await loginRequest(postAnswers, options.timeoutMs)).value<SshLoginStep>();
        if (guard.cancelled())
            throw SshError::closed();
    }
    _banner = step.banner;
    _connected = true;
}

QCoro::Task<QVariant> SshClient::loginRequest(std::function<void(quint64)> post, int limitMs)
{
    // The worker holds the login to its limit; past that (plus its grace) the worker is
    // stuck in a step the socket's shutdown ends.
    try {
        const QVariant value = co_await request(post, limitMs + kWorkerGraceMs);
        co_return value;
    } catch (const SshError &error) {
        if (error.kind() == SshError::Timeout)
            close();
        throw;
    }
}

std::optional<SshError> SshClient::furtherSessionRefusal(const SshError &error) const
{
    if (_sessions == 0)
        return std::nullopt;
    if (error.kind() == SshError::Channel)
        return error;
    if (!_endedIdle.isEmpty() && _worker)
        return SshError(SshError::Channel, FailureKind::SshSessionEndedConnection,
                        QStringLiteral("The server ended the connection with its session: ") + _endedIdle, {},
                        _endedIdle);
    return std::nullopt;
}

QCoro::Task<SshClient *> SshClient::spareConnection(SshError refusal)
{
    const TaskScope::Guard guard = _tasks.guard();
    reportFailure(refusal, QStringLiteral("ssh"), QStringLiteral("ssh.sessionChannelRefused"),
        {{QStringLiteral("host"), _options.host}, {QStringLiteral("port"), _options.port}});
    QPointer<SshClient> spare = new SshClient(this);
    // The key this connection trusted, and no other: nobody is asked again.
    const HostKeyCheck sameKey = [trusted = _hostKey](SshHostKey key) -> QCoro::Task<bool> {
        co_return key.sha256Fingerprint == trusted.sha256Fingerprint;
    };
    std::exception_ptr failure;
    try {
        co_await spare->connectToHost(_options, sameKey, _prompter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.cancelled())
        throw SshError::closed();
    if (failure) {
        delete spare.data();
        std::rethrow_exception(failure);
    }
    co_return spare.data();
}

QCoro::Task<SshClient::SessionOpening> SshClient::openSession(std::function<void(quint64)> post, int timeoutMs,
                                                              bool opensChannel)
{
    // Asked before the guard is taken: the request is the caller's work and stops when the
    // caller's owner goes; the guard says whether this client went meanwhile.
    QCoro::Task<QVariant> asking = request(post, timeoutMs, opensChannel);
    const TaskScope::Guard guard = _tasks.guard();
    std::optional<SshError> refusal;
    try {
        const QVariant answer = co_await std::move(asking);
        if (guard.cancelled())
            throw SshError::closed();
        ++_sessions;
        co_return SessionOpening{answer, nullptr};
    } catch (const SshError &error) {
        refusal = guard.cancelled() ? std::nullopt : furtherSessionRefusal(error);
        if (!refusal)
            throw;
    }
    SshClient *spare = co_await spareConnection(*refusal);
    co_return SessionOpening{QVariant(), spare};
}

QCoro::Task<SshExecResult> SshClient::exec(QString command, SshExecOptions options)
{
    const std::function<void(quint64)> post = [this, command, options](quint64 id) {
        _worker->post(&SshWorker::exec, id, command, options);
    };
    // The command's own limit runs on the worker once its channel is open.
    const SessionOpening opening = co_await openSession(post, options.timeoutMs + stepLimitMs(), false);
    if (!opening.spare)
        co_return opening.answer.value<SshExecResult>();
    QPointer<SshClient> spare = opening.spare;
    std::exception_ptr failure;
    SshExecResult result;
    try {
        result = co_await spare->exec(command, options);
    } catch (...) {
        failure = std::current_exception();
    }
    delete spare.data();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<SshChannel *> SshClient::openShell(QString term, int cols, int rows)
{
    SshChannel *channel = co_await openCommand(QString(), term, cols, rows);
    co_return channel;
}

QCoro::Task<SshChannel *> SshClient::openCommand(QString command, QString term, int cols, int rows)
{
    const std::function<void(quint64)> post = [this, command, term, cols, rows](quint64 id) {
        _worker->post(&SshWorker::openCommand, id, command, term, cols, rows);
    };
    const SessionOpening opening = co_await openSession(post, stepLimitMs(), true);
    if (!opening.spare)
        co_return opening.answer.value<SshChannel *>();
    SshChannel *channel = co_await endsWithChannel(opening.spare, opening.spare->openCommand(command, term, cols, rows));
    co_return channel;
}

QCoro::Task<SshChannel *> SshClient::openDirectRelay(int fd, QByteArray early, QByteArray socketFirst, QString host,
    int port, QString originHost, int originPort, int timeoutMs)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!_worker && fd >= 0)
        ::close(fd);
    const std::function<void(quint64)> post = [=, this](quint64 id) {
        _worker->post(&SshWorker::openDirectTcpip, id, host, port, originHost, originPort, timeoutMs, fd, early, socketFirst);
    };
    const QVariant channel = co_await request(post, timeoutMs + stepLimitMs(), true);
    if (guard.cancelled())
        throw SshError::closed();
    co_return channel.value<SshChannel *>();
}

QCoro::Task<int> SshClient::listenRemote(QString address, int port)
{
    return listenRemoteRelay(std::move(address), port, {}, 0);
}

QCoro::Task<int> SshClient::listenRemoteRelay(QString address, int port, QString localHost, int localPort)
{
    const std::function<void(quint64)> post = [this, address, port, localHost, localPort](quint64 id) {
        _worker->post(&SshWorker::listenRemote, id, address, port, localHost, localPort);
    };
    const QVariant bound = co_await request(post, stepLimitMs());
    co_return bound.toInt();
}

void SshClient::setKeepAlive(int intervalMs)
{
    if (_worker)
        _worker->post(&SshWorker::setKeepAlive, intervalMs);
}

QCoro::Task<> SshClient::cancelRemoteListen(QString address, int port)
{
    const std::function<void(quint64)> post = [this, address, port](quint64 id) {
        _worker->post(&SshWorker::cancelRemoteListen, id, address, port);
    };
    co_await request(post, stepLimitMs());
}

QCoro::Task<SftpChannel *> SshClient::openSftp()
{
    const std::function<void(quint64)> post = [this](quint64 id) { _worker->post(&SshWorker::openSftp, id); };
    const SessionOpening opening = co_await openSession(post, stepLimitMs(), false);
    if (!opening.spare) {
        const QVariantMap session = opening.answer.toMap();
        co_return new SftpChannel(this, session.value(QStringLiteral("id")).toInt(), session.value(QStringLiteral("posixRename")).toBool());
    }
    SftpChannel *channel = co_await endsWithChannel(opening.spare, opening.spare->openSftp());
    co_return channel;
}
