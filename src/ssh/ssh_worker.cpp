#include "ssh/ssh_worker.h"

#include "core/failure_kind.h"

#include "ssh/sftp_session.h"
#include "ssh/sftp_transfer.h"
#include "ssh/ssh_key_reader.h"

#include "ssh/ssh_abort.h"
#include "ssh/ssh_error.h"
#include "ssh/socket_closer.h"
#include "ssh/ssh_fingerprint.h"
#include "ssh/tcp_connect.h"

#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <libssh/callbacks.h>
#include <libssh/server.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSsh, "tarvex.ssh", QtWarningMsg)

namespace {

// The longest a login step waits on the server before the worker looks at the abort.
constexpr qint64 kLoginSliceMs = 250;

// Rounds a person may answer before a refused login fails (OpenSSH's NumberOfPasswordPrompts).
constexpr int kPersonTries = 3;

// Host-key algorithms in order of preference; the first the server has is negotiated.
constexpr const char *kHostKeyAlgorithms =
    "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256";

// The preference order with the known key's type first (as OpenSSH orders by the keys it
// knows): the algorithms of that key type keep their order among themselves.
QByteArray hostKeyOrder(const QString &known)
{
    const QList<QByteArray> all = QByteArray(kHostKeyAlgorithms).split(',');
    const QByteArray type = hostKeyType(known).toLatin1();
    QList<QByteArray> first;
    QList<QByteArray> rest;
    for (const QByteArray &algorithm : all)
        (!type.isEmpty() && hostKeyType(QString::fromLatin1(algorithm)).toLatin1() == type ? first : rest).append(algorithm);
    return (first + rest).join(',');
}
// libssh grants the server a window as large as the read asked for (and only re-grants
// up to 1,280,000 bytes on its own): large reads keep a busy channel fast.
constexpr int kChannelReadChunk = 1024 * 1024;
// Reads per stream and pass, so one busy channel cannot hold the thread.
constexpr int kReadsPerPass = 16;

constexpr int kRoundsPerPump = 256;
// Rounds of a pump whose sends go out together.
constexpr int kHeldRounds = 8;
constexpr int kPollIntervalMs = 100;
// How long after the relays' last look a round looks again once its read is done: a quick
// read leaves nothing new to find, and each look is a system call.
constexpr qint64 kRelaysLookAgainNs = 50'000;

bool socketReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

void logCallback(int priority, const char *, const char *buffer, void *userdata)
{
    if (userdata)
        static_cast<SshWorker *>(userdata)->logLine(priority, buffer);
}

QString endpoint(const SshConnectOptions &options)
{
    return options.host + QLatin1Char(':') + QString::number(options.port);
}

// A question that asks for the account's password itself: "Password: ",
// "user@host's password: ", "Password for user@host: ".
bool asksForThePassword(const QString &question)
{
    static const QRegularExpression plain(QStringLiteral("^\\s*(\\S+'s\\s+)?password(\\s+for\\s+\\S+)?\\s*:?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return plain.match(question).hasMatch();
}

bool asksForANewPassword(const QString &question)
{
    static const QRegularExpression changing(QStringLiteral("\\bnew\\b.*password"), QRegularExpression::CaseInsensitiveOption);
    return changing.match(question).hasMatch();
}

QString methodNames(int methods)
{
    QStringList names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names.append(QStringLiteral("publickey"));
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names.append(QStringLiteral("password"));
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names.append(QStringLiteral("keyboard-interactive"));
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names.append(QStringLiteral("hostbased"));
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names.append(QStringLiteral("gssapi-with-mic"));
    return names.isEmpty() ? QStringLiteral("no method") : names.join(QStringLiteral(", "));
}

} // namespace

SshWorker::SshWorker(std::shared_ptr<SshAbort> abort) : _abort(std::move(abort)) {}

SshWorker::~SshWorker()
{
    closeSession();
    if (_identity)
        ssh_key_free(_identity);
}

void SshWorker::run(quint64 id, const std::function<QVariant()> &step)
{
    try {
        const QVariant value = step();
        emit succeeded(id, value);
    } catch (const SshError &error) {
        emit failed(id, error);
    } catch (const std::exception &error) {
        emit failed(id, SshError(SshError::Channel, errorMessage(error)));
    }
    pump();
}

void SshWorker::logLine(int priority, const char *text)
{
    // "... Negotiated <kex>,<host key>,<ciphers>,...": libssh has no getter for the
    // host-key algorithm. Everything else at this level stays out of sight.
    static const QRegularExpression negotiated(QStringLiteral("Negotiated ([^,]*),([^,]*),"));
    const QString line = QString::fromUtf8(text);
    const QRegularExpressionMatch match = negotiated.match(line);
    if (match.hasMatch())
        _negotiatedHostKey = match.captured(2);
    else if (priority <= SSH_LOG_WARNING)
        qCDebug(lcSsh) << line;
}

void SshWorker::throwSessionError(int kind, FailureKind failure, const QString &prefix, const QStringList &args) const
{
    if (_abort->aborted())
        throw SshError::closed();
    const QString detail = QString::fromUtf8(ssh_get_error(_session));
    if (detail.contains(QLatin1String("imeout")))
        kind = SshError::Timeout;
    throw SshError(static_cast<SshError::Kind>(kind), failure,
                   detail.isEmpty() ? prefix + QLatin1Char('.') : prefix + QStringLiteral(": ") + detail, args, detail);
}

// The TCP connection was made, so a time-out here is the server's silence in the key
// exchange, not an unreachable host.
void SshWorker::throwHandshakeTimeout(const SshConnectOptions &options) const
{
    if (_abort->aborted() || !QString::fromUtf8(ssh_get_error(_session)).contains(QLatin1String("imeout")))
        return;
    const QString seconds = QString::number(options.timeoutMs / 1000);
    throw SshError(SshError::Timeout, FailureKind::SshHandshakeTimedOut,
        QStringLiteral("%1 accepted the connection, but the SSH handshake did not finish within %2 s.").arg(endpoint(options), seconds),
        {endpoint(options), seconds});
}

SshError SshWorker::connectionLost() const
{
    const QString detail = QString::fromUtf8(ssh_get_error(_session));
    return SshError(SshError::Network, FailureKind::SshConnectionLost, QStringLiteral("Connection closed: %1").arg(detail), {}, detail);
}

void SshWorker::requireConnected() const
{
    if (!_session || !_authenticated)
        throw SshError::notConnected();
}

void SshWorker::connectToHost(quint64 id, SshConnectOptions options)
{
    run(id, [&]() -> QVariant {
        if (_session)
            throw SshError(SshError::Channel, FailureKind::SshAlreadyConnected, QStringLiteral("Already connected."));
        _options = options;
        if (options.privateKey && !options.privateKey->isEmpty()) {
            _identity = readPrivateKey(*options.privateKey, options.passphrase);
            if (!_identity)
                throw checkPrivateKey(*options.privateKey, options.passphrase) == PrivateKeyCheck::WrongPassphrase
                    ? SshError(SshError::KeyUnreadable, FailureKind::SshKeyWrongPassphrase,
                               QStringLiteral("Could not open the private key: wrong or missing passphrase."))
                    : SshError(SshError::KeyUnreadable, FailureKind::SshKeyUnsupported,
                               QStringLiteral("Could not read the private key: unsupported format."));
        }

        const int fd = tcpConnect(options.host, options.port, options.timeoutMs, *_abort);
        _abort->registerSocket(fd);
        _session = ssh_new();
        if (!_session) {
            _abort->withdrawSocket();
            ::close(fd);
            throw SshError(SshError::Network, FailureKind::SshCouldNotStartSession, QStringLiteral("Could not start an SSH session."));
        }
        const QByteArray host = options.host.toUtf8();
        const QByteArray user = options.username.toUtf8();
        const unsigned int port = options.port;
        const int noConfig = 0;
        socket_t socket = fd;
        ssh_options_set(_session, SSH_OPTIONS_FD, &socket);
        ssh_options_set(_session, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(_session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(_session, SSH_OPTIONS_USER, user.constData());
        setStepLimit(options.timeoutMs);
        // Nothing of the user's OpenSSH files: the app's own store decides on host keys.
        ssh_options_set(_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        ssh_options_set(_session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        const QByteArray hostKeys = hostKeyOrder(options.knownHostKeyAlgorithm);
        ssh_options_set(_session, SSH_OPTIONS_HOSTKEYS, hostKeys.constData());

        // The log settings are per thread in libssh 0.10: set them here, before connecting.
        ssh_set_log_callback(logCallback);
        ssh_set_log_userdata(this);
        ssh_set_log_level(SSH_LOG_PROTOCOL);
        const int connected = ssh_connect(_session);
        ssh_set_log_level(SSH_LOG_WARNING);
        if (connected != SSH_OK) {
            try {
                throwHandshakeTimeout(options);
                throwSessionError(SshError::Network, FailureKind::SshHandshakeFailed,
                                  QStringLiteral("SSH handshake with %1 failed").arg(endpoint(options)), {endpoint(options)});
            } catch (...) {
                closeSession();
                throw;
            }
        }

        ssh_key key = nullptr;
        char *base64 = nullptr;
        if (ssh_get_server_publickey(_session, &key) != SSH_OK || ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) {
            ssh_key_free(key);
            closeSession();
            throw SshError(SshError::Network, FailureKind::SshNoUsableHostKey, QStringLiteral("The server sent no usable host key."));
        }
        const QByteArray blob = QByteArray::fromBase64(base64);
        ssh_string_free_char(base64);
        SshHostKey hostKey;
        hostKey.keyType = QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key)));
        hostKey.algorithm = _negotiatedHostKey.isEmpty() ? hostKey.keyType : _negotiatedHostKey;
        hostKey.md5Fingerprint = md5Fingerprint(blob);
        hostKey.sha256Fingerprint = sha256Fingerprint(blob);
        ssh_key_free(key);
        return QVariant::fromValue(hostKey);
    });
}

void SshWorker::answerHostKey(quint64 id, bool accepted)
{
    run(id, [&]() -> QVariant {
        if (!_session || _authenticated)
            throw SshError::notConnected();
        if (!accepted) {
            closeSession();
            throw SshError(SshError::HostKeyRejected, FailureKind::SshHostKeyRejected, QStringLiteral("Hostkey verification failed"));
        }
        _login = Login{};
        return QVariant::fromValue(guardedLogin([] { return SSH_AUTH_DENIED; }));
    });
}

void SshWorker::answerLogin(quint64 id, QStringList answers, bool cancelled)
{
    run(id, [&]() -> QVariant {
        if (!_session || _authenticated || _login.open.isEmpty())
            throw SshError::notConnected();
        if (cancelled || answers.size() != _login.open.size()) {
            closeSession();
            throw SshError(SshError::Canceled, FailureKind::SshLoginCanceled, QStringLiteral("Login cancelled."));
        }
        for (int i = 0; i < answers.size(); ++i)
            _login.answers[_login.open[i]] = answers[i].toUtf8();
        _login.open.clear();
        _login.personAnswered = true;
        // The clock starts before the answers go: the time the person took is not the server's.
        return QVariant::fromValue(guardedLogin([this] { return sendAnswers(); }));
    });
}

SshLoginStep SshWorker::guardedLogin(const std::function<int()> &firstStep)
{
    try {
        _loginClock.start();
        SshLoginStep step = login(firstStep());
        _login.spentMs += _loginClock.elapsed();
        if (!step.loggedIn)
            return step;
        _authenticated = true;
        // Later blocking steps (channel opens) get the connection's limit again.
        setStepLimit(_options.timeoutMs);
        watchSocket();
        return step;
    } catch (...) {
        closeSession();
        throw;
    }
}

SshLoginStep SshWorker::login(int rc)
{
    if (!_login.started) {
        _login.started = true;
        // "none" first: its refusal lists the methods the server takes, and the banner
        // comes before it.
        rc = loginStep([this] { return ssh_userauth_none(_session, nullptr); });
    }
    while (true) {
        if (_login.banner.isEmpty()) {
            if (char *banner = ssh_get_issue_banner(_session)) {
                _login.banner = QString::fromUtf8(banner);
                ssh_string_free_char(banner);
            }
        }
        if (rc == SSH_AUTH_INFO) {
            std::optional<SshLoginPrompt> prompt = readQuestions();
            if (prompt)
                return SshLoginStep{false, *prompt, _login.banner};
            rc = sendAnswers();
            continue;
        }
        if (rc == SSH_AUTH_SUCCESS)
            return SshLoginStep{true, {}, _login.banner};
        if (rc == SSH_AUTH_AGAIN)
            throwLoginTimeout();
        if (rc == SSH_AUTH_ERROR)
            throwSessionError(SshError::Network, FailureKind::SshAuthenticationFailed, QStringLiteral("Authentication failed"));
        if (rc == SSH_AUTH_PARTIAL)
            _login.interactiveTried = false;
        else if (_login.personAnswered && ++_login.personRefusals < kPersonTries)
            _login.interactiveTried = false; // a mistyped code is asked for again, as OpenSSH does
        else if (_login.offered)
            _login.refused = true;
        _login.personAnswered = false;
        rc = nextMethod();
    }
}

int SshWorker::nextMethod()
{
    // Only what the server lists, each secret once: a refused password is not sent again
    // as an answer, so a wrong one counts once against the server's failure limit.
    const int methods = ssh_userauth_list(_session, nullptr);
    const QByteArray password = _options.password.toUtf8();
    if (_identity && !_login.keyTried && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
        _login.keyTried = true;
        _login.offered = true;
        return loginStep([this] { return ssh_userauth_publickey(_session, nullptr, _identity); });
    }
    if (!password.isEmpty() && !_login.passwordSpent && (methods & SSH_AUTH_METHOD_PASSWORD)) {
        _login.passwordSpent = true;
        _login.offered = true;
        return loginStep([&] { return ssh_userauth_password(_session, nullptr, password.constData()); });
    }
    // With nobody to ask it is still opened once unless a secret was refused: its
    // questions say what the server wants (a one-time code after the key, say), and that
    // is what the failure names.
    const bool canAnswer = _options.askUser || (!password.isEmpty() && !_login.passwordSpent) || !_login.refused;
    if (!_login.interactiveTried && canAnswer && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        _login.interactiveTried = true;
        _login.offered = true;
        return loginStep([this] { return ssh_userauth_kbdint(_session, nullptr, nullptr); });
    }
    if (_abort->aborted())
        throw SshError::closed();
    if (!_login.offered)
        throw SshError(SshError::AuthenticationFailed, FailureKind::SshAuthenticationMethodsMissing,
            QStringLiteral("Authentication failed: the server accepts only %1, and this host has no credentials for that.")
                .arg(methodNames(methods)),
            {methodNames(methods)});
    throw SshError(SshError::AuthenticationFailed, FailureKind::SshAuthenticationRefused,
        QStringLiteral("Authentication failed: the server refused the password or key."));
}

std::optional<SshLoginPrompt> SshWorker::readQuestions()
{
    // The saved password answers a plain password question once; every other question
    // (a one-time code, a new password) is the user's to answer.
    const QByteArray password = _options.password.toUtf8();
    SshLoginPrompt prompt;
    prompt.name = QString::fromUtf8(ssh_userauth_kbdint_getname(_session));
    prompt.instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(_session));
    const int count = ssh_userauth_kbdint_getnprompts(_session);
    _login.answers = QList<QByteArray>(qMax(count, 0));
    _login.open.clear();
    for (int i = 0; i < count; ++i) {
        char echo = 0;
        const QString text = QString::fromUtf8(ssh_userauth_kbdint_getprompt(_session, i, &echo));
        if (!echo && asksForThePassword(text) && !password.isEmpty() && !_login.passwordSpent) {
            _login.passwordSpent = true;
            _login.answers[i] = password;
            continue;
        }
        _login.open.append(i);
        prompt.questions.append(SshLoginQuestion{text, echo != 0});
        prompt.passwordChange = prompt.passwordChange || asksForANewPassword(text);
    }
    if (_login.open.isEmpty())
        return std::nullopt;
    if (!_options.askUser) {
        const QString asked = prompt.questions.constFirst().text.trimmed();
        throw SshError(SshError::AuthenticationFailed, FailureKind::SshAuthenticationNeedsPerson,
            QStringLiteral("Authentication failed: the server asks \"%1\", which only a person at this device can answer.")
                .arg(asked),
            {asked});
    }
    return prompt;
}

int SshWorker::sendAnswers()
{
    for (int i = 0; i < _login.answers.size(); ++i)
        ssh_userauth_kbdint_setanswer(_session, i, _login.answers[i].constData());
    _login.answers.clear();
    return loginStep([this] { return ssh_userauth_kbdint(_session, nullptr, nullptr); });
}

// A login step waits on the server in slices: libssh, when the abort shuts its socket in
// the middle of a step, may close the socket and then wait on none for the step's whole
// limit (the app's close waited 20 s for a tab still logging in). Between slices the
// abort is seen; an unanswered step is called again and goes on where it was.
int SshWorker::loginStep(const std::function<int()> &call)
{
    while (true) {
        limitLoginStep();
        const int rc = call();
        if (rc != SSH_AUTH_AGAIN)
            return rc;
    }
}

void SshWorker::limitLoginStep()
{
    if (_abort->aborted())
        throw SshError::closed();
    // One limit for the whole login: each slice gets what is left of it, at most a slice.
    const qint64 left = _options.timeoutMs - _login.spentMs - _loginClock.elapsed();
    if (left <= 0)
        throwLoginTimeout();
    setStepLimit(std::min<qint64>(left, kLoginSliceMs));
}

void SshWorker::setStepLimit(qint64 ms)
{
    const long seconds = long(ms / 1000);
    const long micros = long(ms % 1000) * 1000L;
    ssh_options_set(_session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(_session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
}

void SshWorker::throwLoginTimeout() const
{
    if (_abort->aborted())
        throw SshError::closed();
    const QString seconds = QString::number(_options.timeoutMs / 1000);
    throw SshError(SshError::Timeout, FailureKind::SshLoginTimedOut,
        QStringLiteral("The server did not complete the login within %1 s.").arg(seconds), {seconds});
}

void SshWorker::watchSocket()
{
    _event = ssh_event_new();
    if (_event && ssh_event_add_session(_event, _session) != SSH_OK) {
        ssh_event_free(_event);
        _event = nullptr;
    }
    ssh_set_message_callback(_session, &SshWorker::messageHook, this);
    _notifier = new QSocketNotifier(ssh_get_fd(_session), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SshWorker::pump);
    // libssh may hold back what it has to send (window adjustments after a read) until
    // its next poll, and the server then waits: a pass every so often while channels
    // are open keeps a busy channel from stalling.
    auto *poller = new QTimer(this);
    poller->setInterval(kPollIntervalMs);
    connect(poller, &QTimer::timeout, this, [this] {
        if (!_channels.isEmpty() || !_pendingOpens.isEmpty() || !_sftp.isEmpty())
            pump();
    });
    poller->start();
}

ssh_channel SshWorker::openSessionChannel()
{
    requireConnected();
    // As for a login step: nothing new starts on a shut socket.
    if (_abort->aborted())
        throw SshError::closed();
    ssh_channel channel = ssh_channel_new(_session);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK) {
        if (channel)
            ssh_channel_free(channel);
        throwSessionError(SshError::Channel, FailureKind::SshChannelRefused, QStringLiteral("The server refused a channel"));
    }
    return channel;
}

int SshWorker::addChannel(ssh_channel handle, quint64 execId)
{
    const int id = _nextId++;
    Channel channel;
    channel.handle = handle;
    channel.execId = execId;
    channel.hooks = std::make_shared<ChannelHooks>();
    channel.hooks->worker = this;
    channel.hooks->channelId = id;
    ssh_channel_callbacks_struct &callbacks = channel.hooks->callbacks;
    ssh_callbacks_init(&callbacks);
    callbacks.userdata = channel.hooks.get();
    callbacks.channel_data_function = &SshWorker::channelDataHook;
    callbacks.channel_eof_function = &SshWorker::channelEndHook;
    callbacks.channel_close_function = &SshWorker::channelEndHook;
    ssh_set_channel_callbacks(handle, &callbacks);
    _channels.insert(id, channel);
    // The first pass reads what came before the hooks and looks whether it has ended.
    _ready.insert(id);
    return id;
}

void SshWorker::freeChannel(const Channel &channel)
{
    if (channel.hooks)
        ssh_remove_channel_callbacks(channel.handle, &channel.hooks->callbacks);
    ssh_channel_free(channel.handle);
}

int SshWorker::channelDataHook(ssh_session, ssh_channel, void *data, uint32_t len, int isStderr, void *userdata)
{
    const auto *hooks = static_cast<ChannelHooks *>(userdata);
    return hooks->worker->takeChannelData(hooks->channelId, static_cast<const char *>(data), len, isStderr != 0);
}

void SshWorker::channelEndHook(ssh_session, ssh_channel, void *userdata)
{
    const auto *hooks = static_cast<ChannelHooks *>(userdata);
    hooks->worker->_ready.insert(hooks->channelId);
}

int SshWorker::takeChannelData(int channelId, const char *data, uint32_t len, bool isStderr)
{
    // Runs inside libssh's packet handling: no libssh call from here.
    const auto it = _channels.find(channelId);
    if (it == _channels.end())
        return 0;
    _ready.insert(channelId);
    if (it->paused) {
        it->held = true;
        return 0;
    }
    if (it->execId) {
        (isStderr ? it->result.standardError : it->result.standardOutput).append(data, len);
        it->result.combinedOutput.append(data, len);
    } else if (_relays.contains(channelId)) {
        // A forwarded connection has no second stream.
        if (!isStderr)
            relayOutput(channelId, *it, QByteArray(data, len));
    } else {
        it->output.append(data, len);
    }
    return int(len);
}

bool SshWorker::dispatchReady(bool &more)
{
    if (_ready.isEmpty())
        return false;
    const QSet<int> ready = std::exchange(_ready, {});
    for (const int id : ready) {
        auto it = _channels.find(id);
        if (it == _channels.end())
            continue;
        if (!it->output.isEmpty())
            emit channelOutput(id, std::exchange(it->output, {}));
        it = _channels.find(id);
        if (it == _channels.end())
            continue;
        if (it->held && !it->paused) {
            it->held = false;
            drain(id, *it, more);
        } else {
            settleChannel(id, *it, false);
        }
    }
    return true;
}

void SshWorker::exec(quint64 id, QString command, SshExecOptions options)
{
    try {
        ssh_channel channel = openSessionChannel();
        const QByteArray text = command.toUtf8();
        if ((options.pty && ssh_channel_request_pty_size(channel, "xterm-256color", 80, 24) != SSH_OK)
            || ssh_channel_request_exec(channel, text.constData()) != SSH_OK) {
            ssh_channel_free(channel);
            throwSessionError(SshError::Channel, FailureKind::SshCommandRefused, QStringLiteral("The server refused to run the command"));
        }
        if (!options.input.isEmpty()) {
            const bool written = ssh_channel_write(channel, options.input.constData(), uint32_t(options.input.size()))
                                 == int(options.input.size());
            std::fill(options.input.begin(), options.input.end(), '\0');
            if (!written || ssh_channel_send_eof(channel) != SSH_OK) {
                ssh_channel_free(channel);
                throwSessionError(SshError::Channel, FailureKind::SshCommandInputFailed,
                                  QStringLiteral("The command's input could not be sent"));
            }
        }
        const int channelId = addChannel(channel, id);
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, channelId, id, seconds = options.timeoutMs / 1000] {
            if (!_channels.contains(channelId))
                return;
            Channel gone = _channels.take(channelId);
            gone.deadline->deleteLater();
            ssh_channel_close(gone.handle);
            freeChannel(gone);
            emit failed(id, SshError(SshError::Timeout, FailureKind::SshCommandTimedOut,
                                     QStringLiteral("The command did not finish within %1 s.").arg(seconds), {QString::number(seconds)}));
        });
        _channels[channelId].deadline = deadline;
        deadline->start(options.timeoutMs);
    } catch (const SshError &error) {
        emit failed(id, error);
    }
    pump();
}

void SshWorker::cancel(quint64 id)
{
    for (auto it = _channels.begin(); it != _channels.end(); ++it) {
        if (it->execId != id)
            continue;
        Channel gone = _channels.take(it.key());
        gone.deadline->deleteLater();
        ssh_channel_request_send_signal(gone.handle, "TERM");
        ssh_channel_close(gone.handle);
        freeChannel(gone);
        break;
    }
    pump();
}

void SshWorker::openCommand(quint64 id, QString command, QString term, int cols, int rows)
{
    run(id, [&]() -> QVariant {
        ssh_channel channel = openSessionChannel();
        const QByteArray type = term.toUtf8();
        const QByteArray text = command.toUtf8();
        // A server that refuses terminals ("PermitTTY no") still runs the shell, as
        // OpenSSH's client does; the caller says so.
        const bool pty = ssh_channel_request_pty_size(channel, type.constData(), cols, rows) == SSH_OK;
        if (!pty && !ssh_channel_is_open(channel)) {
            ssh_channel_free(channel);
            throwSessionError(SshError::Channel, FailureKind::SshTerminalRefused, QStringLiteral("The server refused a terminal"));
        }
        if ((command.isEmpty() ? ssh_channel_request_shell(channel) : ssh_channel_request_exec(channel, text.constData()))
            != SSH_OK) {
            ssh_channel_free(channel);
            if (command.isEmpty())
                throwSessionError(SshError::Channel, FailureKind::SshShellRefused, QStringLiteral("The server refused a shell"));
            throwSessionError(SshError::Channel, FailureKind::SshCommandRefused, QStringLiteral("The server refused to run the command"));
        }
        QVariantMap opened;
        opened.insert(QStringLiteral("id"), addChannel(channel));
        opened.insert(QStringLiteral("pty"), pty);
        return opened;
    });
}

void SshWorker::cancelRemoteListen(quint64 id, QString address, int port)
{
    run(id, [&]() -> QVariant {
        requireConnected();
        const QByteArray text = address.toUtf8();
        _listenPorts.removeAll(port);
        _relayTargets.remove(port);
        if (ssh_channel_cancel_forward(_session, text.constData(), port) != SSH_OK)
            throwSessionError(SshError::Channel, FailureKind::SshStopListeningRefused,
                              QStringLiteral("The server refused to stop listening"));
        return {};
    });
}

void SshWorker::writeChannel(int channelId, QByteArray bytes)
{
    if (!_channels.contains(channelId))
        return;
    if (ssh_channel_write(_channels[channelId].handle, bytes.constData(), bytes.size()) == SSH_ERROR)
        finishChannel(channelId, true);
    pump();
}

void SshWorker::resizeChannel(int channelId, int cols, int rows)
{
    if (_channels.contains(channelId))
        ssh_channel_change_pty_size(_channels[channelId].handle, cols, rows);
    pump();
}

void SshWorker::pauseChannel(int channelId, bool paused)
{
    if (_channels.contains(channelId)) {
        _channels[channelId].paused = paused;
        _ready.insert(channelId);
    }
    pump();
}

void SshWorker::closeChannel(int channelId)
{
    if (_channels.contains(channelId))
        finishChannel(channelId, true);
}

void SshWorker::holdSends()
{
    // Not with SFTP sessions on the connection: a request may wait for the server's window,
    // and a transfer of many small files is a round trip after another.
    if (_sendsHeld || !_session || !_sftp.isEmpty())
        return;
    setCorked(ssh_get_fd(_session), true);
    _sendsHeld = true;
}

void SshWorker::sendHeld()
{
    if (_sendsHeld) {
        _sendsHeld = false;
        if (_session)
            setCorked(ssh_get_fd(_session), false);
    }
    closeAfterSends();
}

void SshWorker::closeAfterSends()
{
    closeSocketsAside(std::exchange(_closeAfterSends, {}));
}

void SshWorker::pump()
{
    if (!_session || !_authenticated || _pumping)
        return;
    _pumping = true;
    // Only a relays' turn holds the sends before its pump.
    const bool calledByRelays = _sendsHeld;
    bool more = false;
    // libssh reads 4 KiB a poll: go round until the socket is empty and nothing is left
    // to hand on.
    for (int round = 0; round < kRoundsPerPump; ++round) {
        // What the first rounds send is held until they are done (or the relays' turn that
        // called this); a long pump (a busy channel) sends at the end of each round after.
        if (round < kHeldRounds)
            holdSends();
        // Relays whose target answered go first: their connections are nearly done, and
        // their answers join this round's write. A relays' turn that called this took them.
        // In a long pump (a busy channel, 4 KiB a round) only every kHeldRounds-th round
        // looks: each look is a system call.
        const bool relaysRound = round < kHeldRounds || round % kHeldRounds == 0;
        if (relaysRound && _relayPoll >= 0 && (round > 0 || !calledByRelays))
            takeRelayEvents();
        // One read of the socket hands every channel's packets to its hooks; the
        // channels that had any are dispatched once.
        if (_event)
            ssh_event_dopoll(_event, 0);
        // And once more after a read that took a while (handing its packets on sends to
        // targets): the answers that came meanwhile would otherwise wait behind this round's
        // acceptances, dispatch and connects (half their time from the target to us, 20 at once).
        if (relaysRound && _relayPoll >= 0 && _relaysLookedAt.nsecsElapsed() >= kRelaysLookAgainNs)
            takeRelayEvents();
        // Answers to channel opens first, while libssh's error still holds the server's reason.
        if (!_pendingOpens.isEmpty())
            checkPendingOpens();
        acceptForwards();
        dispatchReady(more);
        // SFTP sessions read the old way: what a read leaves stays with libssh.
        bool progressed = false;
        QList<std::shared_ptr<SftpSession>> sessions;
        for (const SftpGroup &group : std::as_const(_sftp)) {
            sessions.append(group.main);
            sessions.append(group.helpers);
        }
        for (const auto &session : std::as_const(sessions)) {
            if (_session)
                progressed = drainSftp(*session, more) || progressed;
        }
        // What the round queued without sending (acceptances, window adjustments made
        // while packets were read) goes out in one write.
        if (_session)
            ssh_blocking_flush(_session, 0);
        if (!_relaysToConnect.isEmpty()) {
            sendHeld();
            connectAcceptedRelays();
        }
        if (round + 1 >= kHeldRounds)
            sendHeld();
        if (more || !_session
            || (!progressed && _ready.isEmpty() && _accepted.isEmpty() && !socketReadable(ssh_get_fd(_session))))
            break;
    }
    _pumping = false;
    sendHeld();
    if (_session && !ssh_is_connected(_session)) {
        dropConnection(connectionLost());
        return;
    }
    resumeRelays();
    // Data libssh has already taken off the socket wakes no socket notifier.
    if (more)
        QTimer::singleShot(0, this, &SshWorker::pump);
}

bool SshWorker::drain(int channelId, Channel &channel, bool &more)
{
    if (_readBuffer.size() != kChannelReadChunk)
        _readBuffer.resize(kChannelReadChunk);
    bool progressed = false;
    bool full = false;
    // A forwarded connection has no second stream: each poll of an empty stream asks the
    // socket once more, and a pass polls every open channel.
    const int streams = _relays.contains(channelId) ? 1 : 2;
    for (int stream = 0; stream < streams; ++stream) {
        for (int pass = 0; pass < kReadsPerPass; ++pass) {
            if (ssh_channel_poll(channel.handle, stream) <= 0)
                break;
            // Data is waiting, so this returns at once.
            const int read = ssh_channel_read(channel.handle, _readBuffer.data(), kChannelReadChunk, stream);
            if (read <= 0)
                break;
            const QByteArray chunk = _readBuffer.left(read);
            if (channel.execId) {
                (stream ? channel.result.standardError : channel.result.standardOutput).append(chunk);
                channel.result.combinedOutput.append(chunk);
            } else if (_relays.contains(channelId)) {
                if (!relayOutput(channelId, channel, chunk))
                    return true;
            } else {
                emit channelOutput(channelId, chunk);
            }
            progressed = true;
            full = full || pass == kReadsPerPass - 1;
        }
    }
    settleChannel(channelId, channel, full);
    more = more || full;
    return progressed;
}

void SshWorker::settleChannel(int channelId, const Channel &channel, bool full)
{
    if (full || channel.paused || !channel.output.isEmpty())
        return;
    // Neither polls the socket once the end is in and nothing is left unread.
    const bool closed = ssh_channel_is_closed(channel.handle);
    const bool ended = ssh_channel_is_eof(channel.handle) && ssh_channel_poll(channel.handle, 0) == SSH_EOF
        && ssh_channel_poll(channel.handle, 1) == SSH_EOF;
    // A relayed connection may still answer after the server's end (a half-close).
    if (ended && !closed && _relays.contains(channelId))
        relayChannelEnded(channelId);
    else if (closed || ended)
        finishChannel(channelId, false);
}

void SshWorker::finishChannel(int channelId, bool closedByUs)
{
    Channel channel = _channels.take(channelId);
    _ready.remove(channelId);
    int exitStatus = -1;
    // Waits for the status until the server closes the channel; a forwarded connection has none.
    if (!closedByUs && !_relays.contains(channelId) && !_relayConnects.contains(channelId) && _session
        && ssh_is_connected(_session)) {
        // Nothing held back while waiting on the server.
        sendHeld();
        exitStatus = ssh_channel_get_exit_status(channel.handle);
    }
    if (ssh_channel_is_open(channel.handle)) {
        ssh_channel_send_eof(channel.handle);
        ssh_channel_close(channel.handle);
    }
    freeChannel(channel);
    if (channel.deadline)
        channel.deadline->deleteLater();
    releaseRelay(channelId, closedByUs);
    if (channel.execId) {
        channel.result.exitCode = exitStatus;
        if (closedByUs)
            emit failed(channel.execId, SshError(SshError::Channel, FailureKind::SshCommandChannelClosed,
                                                 QStringLiteral("The command's channel was closed.")));
        else
            emit succeeded(channel.execId, QVariant::fromValue(channel.result));
    } else if (!channel.workerOnly) {
        emit channelClosed(channelId, exitStatus);
    }
}

void SshWorker::dropConnection(const SshError &reason)
{
    const auto channels = _channels;
    const bool idle = channels.isEmpty() && _sftp.isEmpty();
    // Why it ended goes first: whoever sees a channel end then knows it was the connection.
    emit disconnected(reason, idle);
    _channels.clear();
    _ready.clear();
    // Freed with the session (closing each would wait on a server that may not answer).
    for (const Channel &channel : channels)
        ssh_remove_channel_callbacks(channel.handle, &channel.hooks->callbacks);
    closeRelays();
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        if (it->deadline)
            it->deadline->deleteLater();
        if (it->execId)
            emit failed(it->execId, reason);
        else if (!it->workerOnly)
            emit channelClosed(it.key(), -1);
    }
    closeSession();
}

void SshWorker::closeSession()
{
    delete _notifier;
    _notifier = nullptr;
    const auto groups = std::exchange(_sftp, {});
    for (const SftpGroup &group : groups) {
        if (group.openRequest)
            emit failed(group.openRequest, SshError(SshError::Network, FailureKind::SshConnectionClosed, QStringLiteral("Connection closed.")));
        endSftpSession(*group.main, QStringLiteral("Connection closed."));
        for (const auto &helper : group.helpers)
            endSftpSession(*helper, QStringLiteral("Connection closed."));
    }
    for (const Channel &channel : std::as_const(_channels))
        freeChannel(channel);
    _channels.clear();
    _ready.clear();
    closeRelays();
    _listenPorts.clear();
    _relayTargets.clear();
    if (_event) {
        ssh_event_remove_session(_event, _session);
        ssh_event_free(_event);
        _event = nullptr;
    }
    if (_session) {
        // Withdrawn before libssh closes it: the number may be reused at once.
        _abort->withdrawSocket();
        // libssh closes the socket it was handed (SSH_OPTIONS_FD) on some paths only:
        // after a clean disconnect before login (a refused host key) it stayed open for
        // good. The same socket still behind the number afterwards is ours to close; a
        // number libssh closed and another thread reused names another inode.
        const socket_t fd = ssh_get_fd(_session);
        struct stat before {};
        const bool open = fd != SSH_INVALID_SOCKET && ::fstat(fd, &before) == 0;
        ssh_disconnect(_session);
        ssh_free(_session);
        _session = nullptr;
        _sendsHeld = false;
        struct stat after {};
        if (open && ::fstat(fd, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino)
            ::close(fd);
    }
    _authenticated = false;
}
