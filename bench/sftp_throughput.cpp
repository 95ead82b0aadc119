// SFTP against OpenSSH on the same files in the same run, against a real sshd on
// 127.0.0.1, directly and through a relay that delays each direction by 10 ms: a 100 MB
// file, and folders of many small files (2,000 of 4 KiB, 200 of 64 KiB), each up and down.
// Ours runs the transfer queue's own functions; OpenSSH is `sftp -b` (`put`/`get`, `-r`
// for folders) and, for folders, `scp -r` too. Every side is timed whole, connection and
// log-in included (ours connects, opens SFTP and transfers; OpenSSH's process runs), the
// sides alternate their order, and the fastest of three runs counts. Every copy is
// checked byte for byte. Each case prints OpenSSH's time over ours (`x<ratio>`, above 1
// is faster); the last lines are `ratio <x>` (the 100 MB file at the 20 ms round trip,
// the smaller of up and down) and `folder ratio <x>` (the smallest over the folder cases
// against `sftp -b`). Needs root (sshd and its test user).
#include "features/sftp/sftp_file_transfers.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_client.h"
#include "sshd_server.h"
#include "tcp_proxy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <cstdio>
#include <pwd.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr qint64 kLargeFileBytes = 100 * 1000 * 1000;
constexpr int kDelayMs = 10;
constexpr int kRuns = 3;

// Runs a Qt event loop until the coroutine has finished, so the transfers can be called, and
// timed, as plain sequential steps. It needs the QCoreApplication made in main().
template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void wait(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

void writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + path).toStdString());
    // Blocks are at most 1 MiB and are refilled with new random data for each write. The 100 MB
    // file takes 95 full blocks (99,614,720 bytes) and then the first 385,280 bytes of a 96th; a 4
    // KiB file is one block of 1,024 random words.
    QByteArray block(qMin<qint64>(size, 1 << 20), Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        file.write(block.constData(), qMin<qint64>(block.size(), size - done));
    }
}

// SHA-256 over every file's relative path and content, in path order.
QString treeDigest(const QString &root)
{
    // Paths are taken relative to the root, so a source and its copy under another name give the
    // same digest. Only files are listed: a renamed, missing or extra file changes the result, an
    // empty folder doesn't.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // The iterator gives no fixed order, and the hash depends on it; without the sort two equal
    // trees could differ.
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &name : std::as_const(files)) {
        QFile file(root + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + file.fileName()).toStdString());
        hash.addData(name.toUtf8());
        hash.addData(&file);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Changes the owner of the path itself and of everything below it, which takes root. What the
// bench writes on the server's side belongs to root at first, while the sshd's sessions run as the
// test user.
void handTo(const QString &path, const passwd *user)
{
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths{path};
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &entry : std::as_const(paths)) {
        if (::chown(entry.toUtf8().constData(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand the remote files to the test user");
    }
}

enum class Tool { Ours, Sftp, Scp };

// One thing to copy: a file or a folder, here and on the server.
struct Case {
    // The source exists twice, as `local` for uploads and `remote` for downloads, so neither
    // direction depends on a copy the other made. `digest` is computed from the local one and is
    // what each copy must match.
    const char *name;
    bool folder = false;
    QString local;
    QString remote;
    QString digest;
    qint64 bytes = 0;
};

class Bench {
public:
    Bench()
    {
        _user = ::getpwnam(SshdServer::kUser.toUtf8().constData());
        if (!_user)
            throw std::runtime_error("no test user");
        _remoteDir = _server.path(QStringLiteral("bench"));
        QDir().mkpath(_remoteDir);
        // Uploads create their targets directly in this folder, so the test user must be able to
        // write to it.
        handTo(_remoteDir, _user);
        // Our client is handed the key's text, while the OpenSSH tools get the path of the same
        // file.
        _key = _server.readFile(QStringLiteral("client_rsa_pem"));
    }

    Case makeFile(const char *name, qint64 size)
    {
        Case c{name, false, _local.filePath(QString::fromLatin1(name)), _remoteDir + QStringLiteral("/src-") + QString::fromLatin1(name), {}, size};
        writeRandomFile(c.local, size);
        // The server runs on this machine, so its copy of the source is placed through the file
        // system, before any clock runs.
        QFile::copy(c.local, c.remote);
        handTo(c.remote, _user);
        QFile file(c.local);
        file.open(QIODevice::ReadOnly);
        c.digest = QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        return c;
    }

    // `count` files of `size` bytes in ten folders.
    Case makeFolder(const char *name, int count, qint64 size)
    {
        Case c{name, true, _local.filePath(QString::fromLatin1(name)), _remoteDir + QStringLiteral("/src-") + QString::fromLatin1(name), {}, count * size};
        for (int i = 0; i < count; ++i) {
            // Files are dealt out in turn: file 0 goes to d0, file 11 to d1. With 2,000 files each
            // folder holds 200, with 200 files it holds 20. The file numbers run on across the
            // folders, so no name occurs twice.
            const QString folder = c.local + QStringLiteral("/d%1").arg(i % 10);
            QDir().mkpath(folder);
            writeRandomFile(folder + QStringLiteral("/f%1.bin").arg(i), size);
        }
        c.digest = treeDigest(c.local);
        // The destination doesn't exist yet, so cp makes it the copied tree itself and doesn't put
        // the tree inside it.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), c.local, c.remote});
        handTo(c.remote, _user);
        return c;
    }

    // Seconds for one copy, checked afterwards.
    double run(Tool tool, const Case &c, bool up, int port)
    {
        const QString tag = tool == Tool::Ours ? QStringLiteral("ours") : tool == Tool::Sftp ? QStringLiteral("sftp") : QStringLiteral("scp");
        const QString target = up ? _remoteDir + QStringLiteral("/up-") + tag : _local.filePath(QStringLiteral("down-") + tag);
        // The target must be gone before the copy: scp -r into an existing folder would nest the
        // source inside it, and leftovers of an earlier run would be hashed with the new files.
        remove(target);
        QElapsedTimer clock;
        clock.start();
        switch (tool) {
        case Tool::Ours:
            ours(c, up, target, port);
            break;
        case Tool::Sftp:
            // A folder upload becomes `put -r <local> <target>`; for a file the third part is
            // empty and just leaves an extra blank. The paths are not quoted, so they must not
            // contain blanks.
            openSsh(port, QStringLiteral("%1 %2 %3 %4\n").arg(up ? QStringLiteral("put") : QStringLiteral("get"), c.folder ? QStringLiteral("-r") : QString(),
                                                        up ? c.local : c.remote, target));
            break;
        case Tool::Scp:
            scp(port, up ? c.local : remoteSpec(c.remote), up ? remoteSpec(target) : target);
            break;
        }
        // The clock is read before the check, so hashing and clean-up don't count. Uploaded copies
        // are also read straight from the disk, not through SFTP. A copy that differs throws,
        // which ends the whole bench, so no time of a wrong copy is ever reported.
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const QString digest = c.folder ? treeDigest(target) : fileDigest(target);
        if (digest != c.digest)
            throw std::runtime_error((tag + QStringLiteral(": the copy of %1 differs").arg(QString::fromLatin1(c.name))).toStdString());
        remove(target);
        return seconds;
    }

    int port() const { return _server.port(); }

private:
    static void remove(const QString &path)
    {
        // A path that doesn't exist is left alone, which is the normal case before a copy. Folders
        // need their own branch because QFile::remove() deletes only files.
        QFileInfo info(path);
        if (info.isDir())
            QDir(path).removeRecursively();
        else if (info.exists())
            QFile::remove(path);
    }

    // Hashes the content without the name, since the copy is named differently from its source;
    // this matches the digest makeFile() stores. The file is streamed through the hash, not loaded
    // whole.
    static QString fileDigest(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + path).toStdString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }

    static QString remoteSpec(const QString &path) { return SshdServer::kUser + QStringLiteral("@127.0.0.1:") + path; }

    void ours(const Case &c, bool up, const QString &target, int port)
    {
        // Client and channel live only for this call, so every copy pays for its own connection
        // and log-in, as a new OpenSSH process does. The context is declared after the client and
        // so is destroyed before it; both end within the time run() measures.
        SshClient client;
        SshConnectOptions options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = port;
        options.username = SshdServer::kUser;
        options.privateKey = _key;
        const SshClient::HostKeyCheck trustAll = [](SshHostKey) -> QCoro::Task<bool> { co_return true; };
        wait(client.connectToHost(options, trustAll));
        SftpTransferContext context;
        context.channel = wait(client.openSftp());
        context.server = QStringLiteral("127.0.0.1:%1").arg(port);
        if (c.folder && up)
            wait(sftpUploadDirectory(context, c.local, target));
        else if (c.folder)
            wait(sftpDownloadDirectory(context, c.remote, target));
        else if (up)
            wait(sftpUploadFile(context, c.local, target));
        else
            wait(sftpDownloadFile(context, c.remote, target));
    }

    QStringList sshOptions(const QString &portFlag, int port) const
    {
        // sftp and scp both take the port as a capital -P, unlike ssh. BatchMode makes a failed
        // log-in an error where it would otherwise wait for a password. With /dev/null as the
        // known hosts file no host key is kept between runs, and LogLevel=ERROR hides the notice
        // about adding one.
        return {portFlag, QString::number(port), QStringLiteral("-i"), _server.path(QStringLiteral("client_rsa_pem")), QStringLiteral("-o"),
            QStringLiteral("BatchMode=yes"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
            QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
    }

    void openSsh(int port, const QString &batch)
    {
        const QString batchFile = _local.filePath(QStringLiteral("batch"));
        QFile file(batchFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(batch.toUtf8()) < 0)
            throw std::runtime_error("cannot write the batch file");
        // Closing flushes the batch to the disk; sftp opens the file by name and could otherwise
        // find it empty. Each call overwrites the same file, which works because the copies run
        // one after another.
        file.close();
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-b"), batchFile};
        arguments += sshOptions(QStringLiteral("-P"), port);
        arguments.append(SshdServer::kUser + QStringLiteral("@127.0.0.1"));
        // In batch mode sftp stops at a failing put or get and exits with an error, which
        // runProcess() turns into an exception.
        runProcess(QStringLiteral("sftp"), arguments);
    }

    void scp(int port, const QString &from, const QString &to)
    {
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-r")};
        arguments += sshOptions(QStringLiteral("-P"), port);
        arguments += {from, to};
        runProcess(QStringLiteral("scp"), arguments);
    }

    static void runProcess(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // The wait also returns false when the program can't be started, so a missing sftp or scp
        // ends up here too, as does a copy that takes over 30 minutes. The merged channels put the
        // tool's error output into the message.
        if (!process.waitForFinished(1800000) || process.exitCode() != 0)
            throw std::runtime_error((program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll())).toStdString());
    }

    SshdServer _server;
    QTemporaryDir _local;
    const passwd *_user = nullptr;
    QString _remoteDir;
    QString _key;
};

// The fastest of three runs of each tool, the tools taking turns at going first.
std::map<Tool, double> fastest(Bench &bench, const Case &c, bool up, int port, const QList<Tool> &tools)
{
    std::map<Tool, double> best;
    for (int round = 0; round < kRuns; ++round) {
        QList<Tool> order = tools;
        // Each round starts one tool further on. Three tools run as ours-sftp-scp, sftp-scp-ours,
        // scp-ours-sftp; with two, the third round repeats the first order, so ours goes first
        // twice. The list must not be empty, as its size is the divisor.
        std::rotate(order.begin(), order.begin() + (round % order.size()), order.end());
        for (const Tool tool : std::as_const(order)) {
            const double seconds = bench.run(tool, c, up, port);
            // The count() test keeps a missing entry from being read as 0 seconds, which no real
            // time could beat. The right side is evaluated before best[tool] on the left inserts
            // the entry.
            best[tool] = best.count(tool) ? qMin(best[tool], seconds) : seconds;
        }
    }
    return best;
}

double printCase(Bench &bench, const Case &c, bool up, const char *network, int port)
{
    const QList<Tool> tools = c.folder ? QList<Tool>{Tool::Ours, Tool::Sftp, Tool::Scp} : QList<Tool>{Tool::Ours, Tool::Sftp};
    std::map<Tool, double> best = fastest(bench, c, up, port, tools);
    // If sftp takes 3 s and ours 2 s, this is 1.50. Only this ratio is returned; the one against
    // scp is printed and goes into no total.
    const double ratio = best[Tool::Sftp] / best[Tool::Ours];
    std::printf("%-16s %-8s %-8s ours %7.2f s  sftp -b %7.2f s  x%.2f", network, c.name, up ? "upload" : "download", best[Tool::Ours],
        best[Tool::Sftp], ratio);
    if (c.folder)
        std::printf("  scp -r %7.2f s  x%.2f", best[Tool::Scp], best[Tool::Scp] / best[Tool::Ours]);
    std::printf("\n");
    // Output to a pipe or file is buffered, so without the flush finished cases would stay unseen
    // while the next ones run.
    std::fflush(stdout);
    return ratio;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        // Setting up the server and the source files can throw as well, so it happens inside the
        // try block.
        Bench bench;
        const QList<Case> cases{bench.makeFile("100MB", kLargeFileBytes), bench.makeFolder("2000x4K", 2000, 4 * 1024),
            bench.makeFolder("200x64K", 200, 64 * 1024)};
        // Made after the bench because it needs the sshd's port, and so also destroyed before it.
        // Both routes lead to the same server and files.
        TcpProxy proxy(bench.port(), kDelayMs);
        // Both start far above any real ratio, so the first result replaces them and the smallest
        // one remains.
        double largeRatio = 1e9;
        double folderRatio = 1e9;
        for (const auto &[network, port] : {std::pair{"loopback", bench.port()}, std::pair{"20 ms round trip", proxy.port()}}) {
            for (const Case &c : cases) {
                for (const bool up : {true, false}) {
                    const double ratio = printCase(bench, c, up, network, port);
                    if (c.folder)
                        folderRatio = qMin(folderRatio, ratio);
                    else if (port == proxy.port())
                        largeRatio = qMin(largeRatio, ratio);
                }
            }
        }
        std::printf("ratio %.2f\nfolder ratio %.2f\n", largeRatio, folderRatio);
    } catch (const std::exception &error) {
        // Any failed copy or check lands here, so the two ratio lines appear only after every case
        // has passed.
        std::fprintf(stderr, "sftp_throughput: %s\n", error.what());
        return 1;
    }
    return 0;
}
