// SFTP throughput of our data path against OpenSSH's `sftp -b`, both on the same files in
// the same run: a 100 MB upload and download against a real sshd on 127.0.0.1, directly
// and through a relay that delays each direction by 10 ms. Every copy is checked by its
// SHA-256. The last line is `ratio <x>`: the smaller of our upload and download speed
// over OpenSSH's, at the 20 ms round trip. Needs root (sshd and its test user).
#include "ssh/sftp_channel.h"
#include "ssh/ssh_client.h"
#include "sshd_server.h"
#include "tcp_proxy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <pwd.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr qint64 kFileBytes = 100 * 1000 * 1000;
constexpr int kDelayMs = 10;

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

void writeRandomFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test file");
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < kFileBytes; done += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        file.write(block.constData(), qMin<qint64>(block.size(), kFileBytes - done));
    }
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void wait(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

double megabytesPerSecond(qint64 ms)
{
    return double(kFileBytes) / 1e6 / (double(qMax<qint64>(ms, 1)) / 1000.0);
}

struct Speeds {
    double up = 0;
    double down = 0;
};

class Bench {
public:
    Bench()
    {
        // A folder the test user may write in, beside the server's own files.
        _remoteDir = _server.path(QStringLiteral("bench"));
        QDir().mkpath(_remoteDir);
        const passwd *user = ::getpwnam(SshdServer::kUser.toUtf8().constData());
        if (!user || ::chown(_remoteDir.toUtf8().constData(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand the remote folder to the test user");
        _source = _local.filePath(QStringLiteral("source.bin"));
        writeRandomFile(_source);
        _sourceSum = sha256Of(_source);
    }

    Speeds ours(int port)
    {
        SshClient client;
        SshConnectOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = port;
        options.username = SshdServer::kUser;
        options.password = _server.password();
        const SshClient::HostKeyCheck trustAll = [](SshHostKey) -> QCoro::Task<bool> { co_return true; };
        wait(client.connectToHost(options, trustAll));
        SftpChannel *sftp = wait(client.openSftp());

        const QString remote = _remoteDir + QStringLiteral("/ours.bin");
        Speeds speeds;
        QElapsedTimer clock;
        clock.start();
        SftpUploadRequest up;
        up.localPath = _source;
        up.remotePath = remote;
        wait(sftp->upload(up));
        speeds.up = megabytesPerSecond(clock.elapsed());
        verify(remote, "our upload");

        const QString local = _local.filePath(QStringLiteral("ours-down.bin"));
        clock.restart();
        SftpDownloadRequest down;
        down.remotePath = remote;
        down.localPath = local;
        wait(sftp->download(down));
        speeds.down = megabytesPerSecond(clock.elapsed());
        verify(local, "our download");
        QFile::remove(remote);
        QFile::remove(local);
        return speeds;
    }

    Speeds openSsh(int port)
    {
        const QString remote = _remoteDir + QStringLiteral("/openssh.bin");
        const QString local = _local.filePath(QStringLiteral("openssh-down.bin"));
        Speeds speeds;
        QElapsedTimer clock;
        clock.start();
        runSftp(port, QStringLiteral("put %1 %2\n").arg(_source, remote));
        speeds.up = megabytesPerSecond(clock.elapsed());
        verify(remote, "OpenSSH upload");
        clock.restart();
        runSftp(port, QStringLiteral("get %1 %2\n").arg(remote, local));
        speeds.down = megabytesPerSecond(clock.elapsed());
        verify(local, "OpenSSH download");
        QFile::remove(remote);
        QFile::remove(local);
        return speeds;
    }

    int port() const { return _server.port(); }

private:
    void verify(const QString &path, const char *what)
    {
        if (sha256Of(path) != _sourceSum)
            throw std::runtime_error(std::string(what) + ": the copy differs from the source");
    }

    void runSftp(int port, const QString &batch)
    {
        const QString batchFile = _local.filePath(QStringLiteral("batch"));
        QFile file(batchFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(batch.toUtf8()) < 0)
            throw std::runtime_error("cannot write the batch file");
        file.close();
        QProcess sftp;
        sftp.setProcessChannelMode(QProcess::MergedChannels);
        sftp.start(QStringLiteral("sftp"),
            {QStringLiteral("-q"), QStringLiteral("-b"), batchFile, QStringLiteral("-P"), QString::number(port), QStringLiteral("-i"),
                _server.path(QStringLiteral("client_rsa_pem")), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
                QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"), SshdServer::kUser + QStringLiteral("@127.0.0.1")});
        if (!sftp.waitForFinished(600000) || sftp.exitCode() != 0)
            throw std::runtime_error(("sftp failed: " + sftp.readAll()).toStdString());
    }

    SshdServer _server;
    QTemporaryDir _local;
    QString _remoteDir;
    QString _source;
    QString _sourceSum;
};

void printCase(const char *name, const Speeds &ours, const Speeds &openSsh)
{
    std::printf("%-22s upload   ours %7.1f MB/s  openssh %7.1f MB/s  x%.2f\n", name, ours.up, openSsh.up, ours.up / openSsh.up);
    std::printf("%-22s download ours %7.1f MB/s  openssh %7.1f MB/s  x%.2f\n", name, ours.down, openSsh.down, ours.down / openSsh.down);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        Bench bench;
        const Speeds loopbackOurs = bench.ours(bench.port());
        const Speeds loopbackOpenSsh = bench.openSsh(bench.port());
        printCase("loopback", loopbackOurs, loopbackOpenSsh);

        TcpProxy proxy(bench.port(), kDelayMs);
        const Speeds delayedOurs = bench.ours(proxy.port());
        const Speeds delayedOpenSsh = bench.openSsh(proxy.port());
        printCase("20 ms round trip", delayedOurs, delayedOpenSsh);
        const double ratio = qMin(delayedOurs.up / delayedOpenSsh.up, delayedOurs.down / delayedOpenSsh.down);
        std::printf("ratio %.2f\n", ratio);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "sftp_throughput: %s\n", error.what());
        return 1;
    }
    return 0;
}
