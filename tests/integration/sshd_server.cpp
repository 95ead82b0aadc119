/*
 * Runs real sshd processes for the tests: the constructor has prepare.sh fill a temporary folder,
 * then starts two servers from the configs in it. Further servers start on request and are kept in
 * `_variants` under the port they listen on, which is also how `kill`, `log` and `dropConnections`
 * find them. Ports are picked before they are bound, so `start` may have to move a server to
 * another one, and callers must go by the port it returns.
 */
#include "sshd_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <stdexcept>
#include <csignal>
#include <unistd.h>

const QString SshdServer::kUser = QStringLiteral("tarvex-ssh-test");
const QString SshdServer::kOathSecret = QStringLiteral("3132333435363738393031323334353637383930");

namespace {

// Generous: the machine running the tests may be loaded.
constexpr int kStartLimitMs = 60000;
// Counts the first start too, so a server moves to another port at most four times.
constexpr int kStartAttempts = 5;

// Blocks until the program ends and returns its standard output. A program that cannot start, runs
// past the limit, crashes or exits with a non-zero code ends in the same exception, which carries
// its standard error.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kStartLimitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError())).toStdString());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Also a search key: `start` and `startVariant` look for this exact text to move a config to
// another port, so it must match the config's line character for character.
QString listenLine(int port)
{
    return QStringLiteral("ListenAddress 127.0.0.1:%1").arg(port);
}

void writeConfig(const QString &file, const QString &text)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write a server config");
}

} // namespace

SshdServer::SshdServer()
{
    if (::geteuid() != 0)
        throw std::runtime_error("the SSH tests run sshd and make a test user: run them as root");
    if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")))
        throw std::runtime_error("/usr/sbin/sshd is missing: run scripts/install-deps.sh");
    _port = freePort();
    _fakeOsPort = freePort();
    runTool(QStringLiteral(TARVEX_SSHD_SCRIPTS "/prepare.sh"),
        {_dir.path(), kUser, QString::number(_port), QString::number(_fakeOsPort)});
    _password = readFile(QStringLiteral("password")).trimmed();
    // Written before the servers start, so the name is in place for the first session.
    setFakeOs(QStringLiteral("macos"));
    _port = start(_sshd, path(QStringLiteral("sshd_config")), _port);
    _fakeOsPort = start(_fakeOsSshd, path(QStringLiteral("sshd_fake_os_config")), _fakeOsPort);
}

SshdServer::~SshdServer()
{
    // The sessions' tmux server has left the servers' process tree (see dropConnections).
    QProcess tmux;
    // tmux finds its server through a socket below TMUX_TMPDIR in a folder that depends on the
    // user id, hence the test user and the sessions' own folder. The result is not checked:
    // without a running tmux server the command fails and there is nothing to stop.
    tmux.start(QStringLiteral("runuser"), {QStringLiteral("-u"), kUser, QStringLiteral("--"), QStringLiteral("env"),
                                           QStringLiteral("TMUX_TMPDIR=") + path(QStringLiteral("tmp")),
                                           QStringLiteral("tmux"), QStringLiteral("kill-server")});
    tmux.waitForFinished(10000);
    // These files lie outside the temporary folder, so they do not vanish with it.
    for (const QString &service : std::as_const(_pamServices))
        QFile::remove(QStringLiteral("/etc/pam.d/") + service);
    // The hash owns its processes. One ended earlier by `kill` is still in it and only needs
    // deleting.
    for (QProcess *process : _variants) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
        delete process;
    }
    for (QProcess *process : {&_sshd, &_fakeOsSshd}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        process->waitForFinished(10000);
    }
}

// Another test may take the free port before this server binds it: then the server is
// started again on another one.
int SshdServer::start(QProcess &process, const QString &config, int port, const QString &program)
{
    for (int attempt = 1;; ++attempt) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        // -D keeps sshd in the foreground, so the QProcess holds the listening server's own
        // process id, which `dropConnections` starts from. -e sends the log to standard error,
        // merged above into the output searched here.
        process.start(program, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        const QDeadlineTimer deadline(kStartLimitMs);
        QByteArray output;
        const QByteArray ready = "Server listening on 127.0.0.1 port " + QByteArray::number(port);
        while (!output.contains(ready)) {
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            // Waits in short steps so that a server that has exited or an expired deadline is
            // noticed between them.
            process.waitForReadyRead(200);
            output += process.readAll();
        }
        if (output.contains(ready)) {
            // This output has been taken out of the process, so it is kept here or `log` would
            // lack the server's first lines.
            _logs[&process] += QString::fromLocal8Bit(output);
            return port;
        }
        // Lets a failing server finish, so that its last lines, which tell a taken port from other
        // causes, are in `output` before it is searched.
        process.waitForFinished(1000);
        output += process.readAll();
        if (!output.contains("Address already in use") || attempt == kStartAttempts)
            throw std::runtime_error(("sshd did not start: " + output).toStdString());
        const int next = freePort();
        QFile file(config);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read a server config");
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        writeConfig(config, QString(text).replace(listenLine(port), listenLine(next)));
        port = next;
    }
}

QString SshdServer::readFile(const QString &name) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path(name)).toStdString());
    return QString::fromUtf8(file.readAll());
}

void SshdServer::setFakeOs(const QString &system)
{
    QFile file(path(QStringLiteral("fake_os")));
    // Truncating matters when a shorter name follows a longer one: "macos" after "macos-bare" must
    // leave no tail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(system.toUtf8()) < 0)
        throw std::runtime_error("cannot write the fake system's name");
}

QString SshdServer::fingerprint(const QString &publicKeyFile, const QString &hash) const
{
    // "256 MD5:aa:bb:... comment (ED25519)" or "256 SHA256:... comment (ED25519)".
    const QString line = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), hash, QStringLiteral("-f"), path(publicKeyFile)});
    const QString field = line.section(QLatin1Char(' '), 1, 1);
    // Cuts the four characters of "MD5:", so "MD5:aa:bb" becomes "aa:bb"; a SHA256 fingerprint
    // keeps its prefix.
    return hash == QLatin1String("md5") ? field.mid(4) : field;
}

QString SshdServer::log(int port)
{
    QProcess *server = port == 0 || port == _port ? &_sshd : _variants.value(port);
    if (!server)
        throw std::runtime_error("log: not a server of this test");
    // Reading empties the process's buffer, so new text is added to what earlier calls collected
    // and the whole log is returned.
    _logs[server] += QString::fromLocal8Bit(server->readAll());
    return _logs[server];
}

int SshdServer::startWithForwarding(const QString &setting)
{
    // This is a plain text replacement: the base config must hold exactly "AllowTcpForwarding
    // yes", or the setting has no effect.
    return startVariant({}, {{QStringLiteral("AllowTcpForwarding yes"), QStringLiteral("AllowTcpForwarding ") + setting}});
}

int SshdServer::startVariant(const QStringList &first, const QHash<QString, QString> &replace, const QString &pamStack)
{
    const int port = freePort();
    QString config = readFile(QStringLiteral("sshd_config"));
    // A QHash has no fixed order, so no replacement may rely on the result of another.
    for (auto it = replace.begin(); it != replace.end(); ++it)
        config.replace(it.key(), it.value());
    config.replace(listenLine(_port), listenLine(port));
    config = listenLine(port) + QLatin1Char('\n') + first.join(QLatin1Char('\n')) + QLatin1Char('\n')
        + config.remove(listenLine(port) + QLatin1Char('\n'));
    const QString file = path(QStringLiteral("sshd_config_%1").arg(port));
    writeConfig(file, config);
    QString program = QStringLiteral("/usr/sbin/sshd");
    if (!pamStack.isEmpty()) {
        // sshd names its PAM service after the name it was started by.
        const QString service = QStringLiteral("tarvex-test-%1-%2").arg(::getpid()).arg(port);
        program = path(service);
        if (!QFile::link(QStringLiteral("/usr/sbin/sshd"), program))
            throw std::runtime_error("cannot link sshd for a PAM service");
        // The file and the link share one name, which is what ties this stack to this server. The
        // process id and port in it keep parallel test runs and servers apart.
        writeConfig(QStringLiteral("/etc/pam.d/") + service, pamStack);
        // Noted before the start, so the destructor removes the file even if the server fails to
        // come up.
        _pamServices.append(service);
    }
    auto *process = new QProcess;
    try {
        const int listening = start(*process, file, port, program);
        // Keyed by the port `start` returned, which can differ from the one in the config's file
        // name. Until this line the hash does not own the process, so the catch block deletes it.
        _variants.insert(listening, process);
        return listening;
    } catch (...) {
        delete process;
        throw;
    }
}

int SshdServer::startTinysshd()
{
    runTool(QStringLiteral(TARVEX_SSHD_SCRIPTS "/tinysshd.sh"), {_dir.path(), kUser});
    // The channels stay separate here, unlike in `start`: the port is read from standard output,
    // and error text must not mix with it.
    auto *process = new QProcess;
    // tcpserver binds port 0 and prints the port it got (-1); -R -H: no lookups.
    process->start(QStringLiteral("tcpserver"), {QStringLiteral("-1"), QStringLiteral("-R"), QStringLiteral("-H"),
        QStringLiteral("-l0"), QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("/usr/sbin/tinysshd"),
        QStringLiteral("-v"), QStringLiteral("-x"), QStringLiteral("sftp=/usr/lib/openssh/sftp-server"),
        path(QStringLiteral("tinysshd_keys"))});
    const QDeadlineTimer deadline(kStartLimitMs);
    QByteArray output;
    while (!output.contains('\n') && process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process->waitForReadyRead(200);
        output += process->readAllStandardOutput();
    }
    // Empty or non-numeric output converts to 0, so one check covers an early exit, a timeout and
    // an unexpected line.
    const int port = output.trimmed().toInt();
    if (port <= 0) {
        const QByteArray error = process->readAllStandardError();
        process->kill();
        process->waitForFinished(10000);
        delete process;
        throw std::runtime_error(("tinysshd did not start: " + output + error).toStdString());
    }
    _variants.insert(port, process);
    return port;
}

QPair<QString, QString> SshdServer::loudUser()
{
    const QString user = QStringLiteral("tarvex-ssh-loud");
    return {user, runTool(QStringLiteral(TARVEX_SSHD_SCRIPTS "/extra_user.sh"), {user, QStringLiteral("loud")}).trimmed()};
}

QPair<QString, QString> SshdServer::expiredUser()
{
    const QString user = QStringLiteral("tarvex-ssh-expired");
    return {user, runTool(QStringLiteral(TARVEX_SSHD_SCRIPTS "/extra_user.sh"), {user, QStringLiteral("expired")}).trimmed()};
}

void SshdServer::kill(int port)
{
    QProcess *server = _variants.value(port);
    if (!server)
        throw std::runtime_error("kill: not a server of this test");
    // Must come before the server dies: its children are found by their parent's id, and they
    // would get another parent once it is gone.
    dropConnections(port);
    server->kill();
    server->waitForFinished(10000);
}

void SshdServer::dropConnections(int port)
{
    QProcess *server = port == _port ? &_sshd : port == _fakeOsPort ? &_fakeOsSshd : _variants.value(port);
    if (!server)
        throw std::runtime_error("dropConnections: not a server of this test");
    // Each connection is served by a child of the listening server and its own child;
    // a daemon started from a session (tmux) has left that tree and stays.
    QStringList parents{QString::number(server->processId())};
    QStringList doomed;
    // Walks the tree level by level. If server 100 has child 110 and that has child 120, the
    // rounds add 110, then 120, then nothing. Killing waits until the walk is over, since a dead
    // parent would hide its children from pgrep.
    while (!parents.isEmpty()) {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), parents.takeFirst()});
        pgrep.waitForFinished(10000);
        for (const QString &pid : QString::fromLatin1(pgrep.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            doomed.append(pid.trimmed());
            parents.append(pid.trimmed());
        }
    }
    for (const QString &pid : doomed)
        ::kill(pid.toInt(), SIGKILL);
}

QString SshdServer::oathStack() const
{
    const QString users = path(QStringLiteral("users.oath"));
    QFile file(users);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + users).toStdString());
    // One line of pam_oath's users file: time-based codes with a 30-second step, the user, "-" for
    // no PIN, and the secret in hex.
    file.write(QStringLiteral("HOTP/T30 %1 - %2\n").arg(kUser, kOathSecret).toUtf8());
    file.close();
    // Only returns the stack's text; it takes effect when passed to `startVariant` as `pamStack`.
    return QStringLiteral("auth required pam_oath.so usersfile=%1 window=5\n").arg(users);
}

QString SshdServer::currentOathCode()
{
    // oathtool also reads the secret as hex and uses 30-second steps by default, so its codes
    // match the line `oathStack` writes.
    return runTool(QStringLiteral("oathtool"), {QStringLiteral("--totp"), kOathSecret}).trimmed();
}
