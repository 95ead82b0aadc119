/*
 * Runs ssh-keygen in a temporary folder and returns both files of a new Ed25519 pair as text. The
 * coroutine resumes on the first of three outcomes: the process ended, it could not start, or the
 * limit passed. The files are read only after a normal exit with code 0, and the folder is deleted
 * when the coroutine ends.
 */
#include "ssh/ssh_key_generator.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/failure_kind.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kGenerateLimitMs = 20000;

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(FailureKind::KeygenWroteNoKey, QStringLiteral("ssh-keygen wrote no key."));
    // Trimming drops the final newline, from the private key as well.
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

QCoro::Task<GeneratedSshKey> generateSshKey(QString comment)
{
    enum class Outcome { Finished, FailedToStart, TimedOut };
    QTemporaryDir folder;
    if (!folder.isValid())
        throw AppError(FailureKind::KeygenNoTemporaryFolder, QStringLiteral("Could not make a temporary folder for the new key."));
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString keyPath = folder.filePath(QStringLiteral("key"));
    const QStringList arguments{QStringLiteral("-q"),     QStringLiteral("-t"), QStringLiteral("ed25519"),
                                QStringLiteral("-N"),     QString(),            QStringLiteral("-C"),
                                comment,                  QStringLiteral("-f"), keyPath};
    QProcess process;
    // Error output joins standard output, so the failure message below can quote it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    FirstOutcome<Outcome>::Arm arm = [&process, arguments](QObject *context, FirstOutcome<Outcome>::Settle settle) {
        QObject::connect(&process, &QProcess::finished, context, [settle] { settle(Outcome::Finished); });
        // A process that never started emits no finished signal, so this settles the wait; a crash
        // does emit it and is caught by the exit status.
        QObject::connect(&process, &QProcess::errorOccurred, context, [settle](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                settle(Outcome::FailedToStart);
        });
        // Started after both connections are made, so that an early failure is not missed.
        process.start(QStringLiteral("ssh-keygen"), arguments);
        // With its input closed, ssh-keygen reads end-of-file instead of waiting for an answer.
        process.closeWriteChannel();
    };
    FirstOutcome<Outcome> done(arm, kGenerateLimitMs, Outcome::TimedOut);
    const Outcome outcome = co_await done;
    if (outcome == Outcome::FailedToStart)
        throw AppError(FailureKind::KeygenCannotRun, QStringLiteral("Cannot run ssh-keygen: ") + process.errorString(), {},
                       process.errorString());
    if (outcome == Outcome::TimedOut) {
        process.kill();
        // Blocks this thread for at most a second, so the killed process can end before its
        // QProcess is destroyed.
        process.waitForFinished(1000);
        throw AppError(FailureKind::KeygenDidNotFinish, QStringLiteral("ssh-keygen did not finish."));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromUtf8(process.readAll()).trimmed();
        throw AppError(FailureKind::KeygenFailed, QStringLiteral("ssh-keygen failed: ") + said, {}, said);
    }
    co_return GeneratedSshKey{readText(keyPath), readText(keyPath + QStringLiteral(".pub"))};
}
