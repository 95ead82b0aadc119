/*
 * Brings up PostgreSQL, MariaDB and Redis inside one temporary folder, and the constructor returns
 * only when all three can be reached. Certificates come first because Redis is started with them;
 * then MariaDB's data folder is prepared on a second thread while PostgreSQL starts on the calling
 * one, and MariaDB itself is launched last. Small helpers run one-shot tools, launch servers with
 * a log file and poll their ports. A failing step throws, with the tool's output or the server's
 * log in the message where there is one.
 */
#include "database_servers.h"

#include "free_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <stdexcept>
#include <unistd.h>

const QString DatabaseServers::kUser = QStringLiteral("tarvex");
const QString DatabaseServers::kDatabase = QStringLiteral("tarvex_test");

namespace {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Runs a tool to its end, for at most 120 seconds. A tool that cannot start, runs too long,
// crashes or returns a code other than 0 throws; exitStatus() is checked apart because the exit
// code means nothing after a crash.
void runTool(const QString &program, const QStringList &arguments, const QString &what)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(what + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()) + process.errorString());
}

// As the postgres user when we are root; PostgreSQL will not run as root.
QStringList asServerUser(const QString &program, const QStringList &arguments)
{
    // The result always has the program to launch first, so callers split it into first() and
    // mid(1). As root that program is setpriv, which replaces itself with the real one, so the
    // QProcess still controls the server directly. The "--" keeps setpriv from reading the
    // server's own options.
    if (::geteuid() != 0)
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=postgres"), QStringLiteral("--regid=postgres"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
        + QStringList{program} + arguments;
}

void startProcess(QProcess &process, const QStringList &command, const QString &log)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Must be set before start(). Both channels go to the file, which waitForPort() quotes when
    // the server does not come up.
    process.setStandardOutputFile(log);
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(30000))
        fail(command.first() + QStringLiteral(" did not start: ") + process.errorString());
}

void waitForPort(QProcess &process, int port, const QString &log)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // A server that has exited will not open its port, so the wait ends early and its log is
        // reported.
        if (process.state() != QProcess::Running)
            break;
        // Each attempt takes a new socket, and the probe connection closes when the socket leaves
        // scope.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (socket.waitForConnected(500))
            return;
        QThread::msleep(100);
    }
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    fail(QStringLiteral("A database server did not listen on port ") + QString::number(port) + QStringLiteral(": ")
         + QString::fromLocal8Bit(file.readAll()));
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as a failure too, so no tool goes on to read half a file.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        fail(QStringLiteral("Cannot write ") + path);
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

DatabaseServers::DatabaseServers()
{
    if (!_dir.isValid())
        fail(QStringLiteral("No temporary folder for the database servers."));
    // The postgres user must reach its folder.
    QFile::setPermissions(_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    makeCertificates();
    startRedis();
    // MariaDB's data folder is made on another thread while PostgreSQL starts.
    std::exception_ptr mariadbFailure;
    // An exception that left the thread's function would end the program, so it is stored here and
    // rethrown by the constructor. The thread touches no server process or port member; it only
    // makes files and runs tools of its own.
    QThread *prepare = QThread::create([this, &mariadbFailure] {
        try {
            prepareMariadb();
        } catch (...) {
            mariadbFailure = std::current_exception();
        }
    });
    prepare->start();
    std::exception_ptr postgresFailure;
    try {
        startPostgres();
    } catch (...) {
        postgresFailure = std::current_exception();
    }
    // Join before any rethrow: the lambda holds references to this object and to mariadbFailure,
    // and both would be gone once the constructor unwinds. If both sides failed, the PostgreSQL
    // error is the one reported.
    prepare->wait();
    delete prepare;
    if (postgresFailure)
        std::rethrow_exception(postgresFailure);
    if (mariadbFailure)
        std::rethrow_exception(mariadbFailure);
    // Needs the finished data folder and init file. It runs here and not in the helper thread
    // because _mariadb belongs to the thread that constructs this object.
    startMariadb();
    waitForPort(_redis, _redisPort, path(QStringLiteral("redis.log")));
    waitForPort(_mariadb, _mariadbPort, path(QStringLiteral("mariadb.log")));
}

DatabaseServers::~DatabaseServers()
{
    stop(_postgres);
    stop(_mariadb);
    stop(_redis);
}

DatabaseServers &DatabaseServers::shared()
{
    // Built on the first call and destroyed at program exit, which stops the servers. If the
    // constructor throws, the next call tries again.
    static DatabaseServers servers;
    return servers;
}

void DatabaseServers::makeCertificates()
{
    const QString ca = path(QStringLiteral("ca"));
    const QString server = path(QStringLiteral("server"));
    // Clients that connect by IP check it against this extension, not just the common name, so it
    // has to be put into the signed certificate below.
    writeFile(path(QStringLiteral("san.ext")), "subjectAltName=IP:127.0.0.1\n");
    // Three steps that build on each other: a self-signed CA, a server key with its request, and
    // the request signed by that CA. -nodes leaves the keys without a passphrase, so a server can
    // load them unattended.
    runTool(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                        "/CN=Tarvex test CA", "-keyout", ca + ".key", "-out", ca + ".pem"},
            QStringLiteral("openssl (CA)"));
    runTool(QStringLiteral("openssl"), {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                                        server + ".key", "-out", server + ".csr"},
            QStringLiteral("openssl (request)"));
    runTool(QStringLiteral("openssl"), {"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                                        "-CAcreateserial", "-days", "2", "-extfile", path(QStringLiteral("san.ext")),
                                        "-out", server + ".pem"},
            QStringLiteral("openssl (certificate)"));
}

void DatabaseServers::startRedis()
{
    _redisPort = freePort();
    _redisTlsPort = freePort();
    // The plain and the TLS port serve the same instance with the same password. Clients need no
    // certificate of their own on the TLS port.
    startProcess(_redis,
                 {QStringLiteral("redis-server"), "--port", QString::number(_redisPort), "--bind", "127.0.0.1", "--save", "",
                  "--appendonly", "no", "--dir", _dir.path(), "--requirepass", password(), "--tls-port",
                  QString::number(_redisTlsPort), "--tls-cert-file", path("server.pem"), "--tls-key-file",
                  path("server.key"), "--tls-ca-cert-file", path("ca.pem"), "--tls-auth-clients", "no"},
                 path(QStringLiteral("redis.log")));
}

void DatabaseServers::prepareMariadb()
{
    const QString data = path(QStringLiteral("mariadb"));
    QDir().mkpath(data);
    // A temporary folder of its own: two fixtures installing at once in /tmp clash on the
    // names of their temporary tables.
    QDir().mkpath(path(QStringLiteral("mariadb-tmp")));
    // --no-defaults has to be the first option. The last entry depends on the user: root must be
    // named explicitly, while other users get an option in the same place.
    runTool(QStringLiteral("mariadb-install-db"),
            {"--no-defaults", "--datadir=" + data, "--tmpdir=" + path(QStringLiteral("mariadb-tmp")),
             "--auth-root-authentication-method=normal", "--skip-test-db",
             ::geteuid() == 0 ? QStringLiteral("--user=root") : QStringLiteral("--skip-name-resolve")},
            QStringLiteral("mariadb-install-db"));
    const QString escaped = password();
    // The password enters the SQL text as it is, so it must hold no single quote or backslash; the
    // one password() returns has neither. The server runs this file at startup, through
    // --init-file.
    writeFile(path(QStringLiteral("mariadb-init.sql")),
              ("CREATE USER IF NOT EXISTS '" + kUser + "'@'%' IDENTIFIED BY '" + escaped + "';\n"
               "GRANT ALL PRIVILEGES ON *.* TO '" + kUser + "'@'%' WITH GRANT OPTION;\n"
               "CREATE DATABASE IF NOT EXISTS " + kDatabase + ";\n").toUtf8());
}

void DatabaseServers::startMariadb()
{
    _mariadbPort = freePort();
    const QString data = path(QStringLiteral("mariadb"));
    // Socket, pid file and temporary tables all stay in the fixture's folder, apart from those of
    // other MariaDB servers on the machine.
    QStringList command{QStringLiteral("/usr/sbin/mariadbd"), "--no-defaults", "--datadir=" + data,
                        "--tmpdir=" + path(QStringLiteral("mariadb-tmp")),
                        "--port=" + QString::number(_mariadbPort), "--bind-address=127.0.0.1",
                        "--socket=" + path(QStringLiteral("mariadb.sock")), "--skip-name-resolve",
                        "--init-file=" + path(QStringLiteral("mariadb-init.sql")),
                        "--pid-file=" + path(QStringLiteral("mariadb.pid")), "--log-error=" + path("mariadb.err")};
    if (::geteuid() == 0)
        command << QStringLiteral("--user=root");
    startProcess(_mariadb, command, path(QStringLiteral("mariadb.log")));
}

void DatabaseServers::startPostgres()
{
    _pgPort = freePort();
    const QString data = path(QStringLiteral("postgres"));
    const QString passwordFile = path(QStringLiteral("pgpass"));
    writeFile(passwordFile, password().toUtf8());
    // Files made by root belong to root, but initdb runs as postgres: it must read the password
    // file and own the data folder. For other users initdb makes the folder itself.
    if (::geteuid() == 0) {
        runTool(QStringLiteral("chown"), {"postgres:postgres", passwordFile}, QStringLiteral("chown"));
        QDir().mkpath(data);
        runTool(QStringLiteral("chown"), {"postgres:postgres", data}, QStringLiteral("chown"));
    }
    // Connections over the Unix socket need no password, while TCP clients must give it.
    // pg_isready and createdb below pass the data folder as the host, which selects the socket
    // that -k places there.
    const QStringList initdb = asServerUser(kPgBin + "initdb", {"-D", data, "-U", kUser, "--pwfile=" + passwordFile,
                                                                "--auth-local=trust", "--auth-host=scram-sha-256", "-E",
                                                                "UTF8", "--locale=C.UTF-8", "--no-sync"});
    runTool(initdb.first(), initdb.mid(1), QStringLiteral("initdb"));
    const QStringList command = asServerUser(kPgBin + "postgres", {"-D", data, "-p", QString::number(_pgPort), "-k", data,
                                                                   "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off"});
    startProcess(_postgres, command, path(QStringLiteral("postgres.log")));
    waitForPort(_postgres, _pgPort, path(QStringLiteral("postgres.log")));
    // PostgreSQL listens before it takes connections ("the database system is starting up").
    const QStringList ready = asServerUser(kPgBin + "pg_isready", {"-q", "-h", data, "-p", QString::number(_pgPort)});
    const QDeadlineTimer startup(60000);
    // execute() returns the exit code, and 0 means that connections are accepted. A tool that
    // cannot be started returns a negative value and is retried until the deadline.
    while (QProcess::execute(ready.first(), ready.mid(1)) != 0) {
        if (startup.hasExpired())
            fail(QStringLiteral("PostgreSQL did not take connections within 60 s"));
        QThread::msleep(100);
    }
    // The test database, made through the server's own client.
    const QStringList createdb = asServerUser(QStringLiteral("/usr/lib/postgresql/15/bin/createdb"),
                                              {"-h", data, "-p", QString::number(_pgPort), "-U", kUser, kDatabase});
    runTool(createdb.first(), createdb.mid(1), QStringLiteral("createdb"));
}
