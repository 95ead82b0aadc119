/*
 * Backs up and restores a database through a local file. SQLite is handled by copying the file
 * itself; for the other engines execute() has buildCommand() describe a call of the engine's own
 * tool, finds the program with resolveExecutable() and runs it with runTool(). Passwords are kept
 * out of the argument list, which other processes can read: they travel in environment variables
 * or, for MongoDB, in a temporary config file that has to exist until the tool has ended. Failures
 * reach the caller as exceptions, and a normal return means success.
 */
#include "features/database_services/backup/database_backup_service.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_services/dialect/dialect_records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Falls back to the first active schema when the parameter is blank, and throws when that is blank
// too. Values are trimmed, so a name made only of spaces counts as missing.
QString backupDatabaseName(const DatabaseProfile &profile)
{
    // Redis profiles name their database by number under "db", as the connection reads it.
    const QString key = profile.engine == DatabaseEngine::redis && profile.parameters.contains(QStringLiteral("db"))
                            ? QStringLiteral("db")
                            : QStringLiteral("database");
    const QString database = profile.parameters.value(key).trimmed();
    if (!database.isEmpty())
        return database;
    if (!profile.activeSchemas.isEmpty() && !profile.activeSchemas.first().trimmed().isEmpty())
        return profile.activeSchemas.first().trimmed();
    throw FormatError(FailureKind::DatabaseBackupNoDatabase,
                      QStringLiteral("Select or configure a database before backup or restore."));
}

QString sqlitePathOf(const DatabaseProfile &profile)
{
    const QString path = profile.databaseFile.value_or(QString()).trimmed();
    if (path.isEmpty())
        throw FormatError(FailureKind::DatabaseSqliteFileRequired, QStringLiteral("SQLite database file is required."));
    return path;
}

// A libpq connection string value: the name stays one value whatever it holds.
QString conninfoDatabase(const QString &name)
{
    // pg_dump and pg_restore read a --dbname value containing "=" as a whole connection string, so
    // the name is wrapped as one quoted field: my db becomes dbname='my db'.
    QString quoted = name;
    // Backslashes go first. The next line adds a backslash before each quote, and in the other
    // order that one would be doubled and the quote would end the value.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("--dbname=dbname='") + quoted + QLatin1Char('\'');
}

// The exit code stays -1 unless the tool ended normally, so a crash cannot be taken for success.
struct ToolRun {
    int exitCode = -1;
    bool started = false;
    QByteArray errorText;
};

// The arguments are taken by value because the coroutine outlives the call expression that starts
// it, and references could dangle across the co_await.
QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, QProcessEnvironment environment,
                             std::optional<QString> inputFile)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // Dump tools write to the file named in their arguments, so standard output is dropped. With
    // no input file, standard input is the null device and a tool that reads it sees the end at
    // once instead of waiting.
    process.setStandardOutputFile(QProcess::nullDevice());
    if (inputFile)
        process.setStandardInputFile(*inputFile);
    else
        process.setStandardInputFile(QProcess::nullDevice());
    ToolRun run;
    // Error output is collected while the tool runs, because the text is what the caller gets to
    // see when the tool fails.
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { run.errorText += process.readAllStandardError(); });
    // Two signals can end the wait. After FailedToStart no finished signal follows, so it settles
    // with false; a crash also raises errorOccurred, but finished comes after it, so other errors
    // are passed over here.
    const FirstOutcome<bool>::Arm arm = [&process](QObject *context, FirstOutcome<bool>::Settle settle) {
        QObject::connect(&process, &QProcess::finished, context, [settle] { settle(true); });
        QObject::connect(&process, &QProcess::errorOccurred, context, [settle](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                settle(false);
        });
    };
    process.start();
    run.started = co_await FirstOutcome<bool>(arm, -1, false);
    if (!run.started)
        throw AppError(FailureKind::ProgramCouldNotRun, process.errorString(), {program}, process.errorString());
    // Picks up what arrived after the last ready signal, so the end of the message is not lost.
    run.errorText += process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return run;
}

// Asks which for the program's path. A missing program, a failed start of which and a standard
// exception all come back as nullopt, and execute() turns that into one "not installed" error.
QCoro::Task<std::optional<QString>> resolveExecutable(QString name)
{
    try {
        QProcess which;
        which.setProgram(QStringLiteral("which"));
        which.setArguments({name});
        which.setStandardInputFile(QProcess::nullDevice());
        const FirstOutcome<bool>::Arm arm = [&which](QObject *context, FirstOutcome<bool>::Settle settle) {
            QObject::connect(&which, &QProcess::finished, context, [settle] { settle(true); });
            QObject::connect(&which, &QProcess::errorOccurred, context, [settle](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    settle(false);
            });
        };
        which.start();
        const bool finished = co_await FirstOutcome<bool>(arm, -1, false);
        if (!finished || which.exitStatus() != QProcess::NormalExit || which.exitCode() != 0)
            co_return std::nullopt;
        const QString out = QString::fromUtf8(which.readAllStandardOutput()).trimmed();
        // which can print several lines, and the first is the match that comes first in PATH.
        // split() returns at least one element, so first() is valid even for empty output.
        const QString first = out.split(QRegularExpression(QStringLiteral("\r?\n"))).first();
        co_return first.isEmpty() ? std::nullopt : std::optional<QString>(first);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace

// Redis can only be backed up: redis-cli can fetch an RDB file but has no option to load one into
// a running server.
bool DatabaseBackupService::supports(DatabaseEngine engine, DatabaseBackupAction action)
{
    switch (engine) {
    case DatabaseEngine::sqlite:
    case DatabaseEngine::postgresql:
    case DatabaseEngine::mysql:
    case DatabaseEngine::mongodb:
        return true;
    case DatabaseEngine::redis:
        return action == DatabaseBackupAction::backup;
    default:
        return false;
    }
}

// Gives the suffix without its dot. It is only a naming hint, since the tools get their format
// from the arguments; the default covers engines that supports() turns down.
QString DatabaseBackupService::extensionFor(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::sqlite:
        return QStringLiteral("sqlite");
    case DatabaseEngine::postgresql:
        return QStringLiteral("dump");
    case DatabaseEngine::mysql:
        return QStringLiteral("sql");
    case DatabaseEngine::mongodb:
        return QStringLiteral("archive");
    case DatabaseEngine::redis:
        return QStringLiteral("rdb");
    default:
        return QStringLiteral("bak");
    }
}

DatabaseBackupCommand DatabaseBackupService::buildCommand(DatabaseBackupAction action,
                                                          const std::optional<QString> &credentialsFile,
                                                          const QString &file, const DatabaseProfile &profile)
{
    const DatabaseEngine engine = profile.engine;
    // The tools open their own connection to host and port, so they would miss a tunnel held by
    // the application. SQLite is exempt because it works on a file and uses no host.
    if (profile.sshTunnel && profile.sshTunnel->enabled && engine != DatabaseEngine::sqlite)
        throw UnsupportedOperationError(FailureKind::DatabaseBackupNoTunnel,
                                        QStringLiteral("Native backup tools cannot reuse the workspace SSH tunnel yet."));
    const bool backup = action == DatabaseBackupAction::backup;
    if (!supports(engine, action))
        throw UnsupportedOperationError(backup ? FailureKind::DatabaseBackupUnavailable : FailureKind::DatabaseRestoreUnavailable,
                                        database_engine::label(engine) + QLatin1Char(' ') +
                                            (backup ? QStringLiteral("backup") : QStringLiteral("restore")) +
                                            QStringLiteral(" is not available as a safe local-file workflow."),
                                        {database_engine::label(engine)});
    const QString d = backupDatabaseName(profile);
    const QString h = profile.host;
    // Falls back to the engine's default port, and to 0 when the engine has none.
    const QString p = QString::number(profile.port.value_or(database_engine::defaultPort(engine).value_or(0)));
    const QString u = profile.username;
    const QString password = profile.password.value_or(QString());
    switch (engine) {
    case DatabaseEngine::postgresql:
        // The custom format is the one pg_restore reads, so the two commands have to change
        // together. With --no-password a refused login fails at once instead of waiting at a
        // prompt.
        if (backup)
            return {QStringLiteral("pg_dump"),
                    {"--host=" + h, "--port=" + p, "--username=" + u, conninfoDatabase(d), "--format=custom",
                     "--file=" + file, "--no-password"},
                    {{"PGPASSWORD", password}},
                    std::nullopt};
        // --clean drops each object before recreating it, and --if-exists keeps that from failing
        // on a database where the object is absent. The "--" makes a file name that starts with
        // "-" an operand.
        return {QStringLiteral("pg_restore"),
                {"--host=" + h, "--port=" + p, "--username=" + u, conninfoDatabase(d), "--no-password", "--clean",
                 "--if-exists", "--", file},
                {{"PGPASSWORD", password}},
                std::nullopt};
    case DatabaseEngine::mysql:
        // "--" ends the options, so a name starting with "-" stays a name.
        if (backup)
            return {QStringLiteral("mysqldump"),
                    {"--host=" + h, "--port=" + p, "--user=" + u, "--single-transaction", "--routines", "--triggers",
                     "--events", "--result-file=" + file, "--", d},
                    {{"MYSQL_PWD", password}},
                    std::nullopt};
        // mysql reads its statements from standard input, so the dump is returned as the fourth
        // member and runTool() connects it.
        return {QStringLiteral("mysql"),
                {"--host=" + h, "--port=" + p, "--user=" + u, "--database=" + d},
                {{"MYSQL_PWD", password}},
                file};
    case DatabaseEngine::mongodb: {
        QStringList arguments = {"--host=" + h, "--port=" + p};
        if (!u.trimmed().isEmpty())
            arguments.append("--username=" + u);
        // MongoDB checks a user against the database that holds the account, which may differ from
        // the one being dumped; admin applies when the profile names none.
        arguments.append("--authenticationDatabase=" +
                         profile.parameters.value(QStringLiteral("authSource"), QStringLiteral("admin")));
        // A restore is limited to the collections of this database, and --drop removes each
        // collection found in the archive before loading it, so old documents do not mix with
        // restored ones.
        if (backup)
            arguments << "--db=" + d << "--archive=" + file;
        else
            arguments << "--nsInclude=" + d + ".*" << "--archive=" + file << "--drop";
        // The password is only in this file. Without one the tool gets no password, which suits a
        // server that asks for none.
        if (credentialsFile)
            arguments.append("--config=" + *credentialsFile);
        return {backup ? QStringLiteral("mongodump") : QStringLiteral("mongorestore"), arguments, {}, std::nullopt};
    }
    case DatabaseEngine::redis:
        // redis-cli knows only the short forms of host and port.
        return {QStringLiteral("redis-cli"),
                {"-h", h, "-p", p, "--rdb", file},
                {{"REDISCLI_AUTH", password}},
                std::nullopt};
    // SQLite passes supports() but has no command here; backup() and restore() handle it before
    // execute() is reached.
    default:
        throw UnsupportedOperationError(FailureKind::Unexpected, QStringLiteral("No external command is required."));
    }
}

QCoro::Task<> DatabaseBackupService::backup(DatabaseProfile profile, QString file) const
{
    if (profile.engine != DatabaseEngine::sqlite) {
        co_await execute(std::move(profile), DatabaseBackupAction::backup, std::move(file));
        co_return;
    }
    const QString source = sqlitePathOf(profile);
    if (QFile::exists(file) && !QFile::remove(file))
        throw AppError(FailureKind::LocalCouldNotWrite, QStringLiteral("Cannot replace %1.").arg(file), {file});
    QFile input(source);
    if (!input.copy(file))
        throw AppError(FailureKind::LocalCouldNotWrite, input.errorString(), {file}, input.errorString());
}

QCoro::Task<> DatabaseBackupService::restore(DatabaseProfile profile, QString file) const
{
    if (profile.engine != DatabaseEngine::sqlite) {
        co_await execute(std::move(profile), DatabaseBackupAction::restore, std::move(file));
        co_return;
    }
    // Copied beside the database first, so the database is replaced whole or not at all;
    // a journal of the old database would be applied to the new one.
    const QString target = sqlitePathOf(profile);
    // The same directory means the same file system, so the later rename does not have to copy the
    // data again. For app.db the name is app.db.tarvex-restore.
    const QString staging = target + QStringLiteral(".tarvex-restore");
    // A copy left by an interrupted restore has to go first, because QFile::copy() does not
    // overwrite an existing file.
    QFile::remove(staging);
    QFile input(file);
    if (!input.copy(staging))
        throw AppError(FailureKind::LocalCouldNotWrite, input.errorString(), {staging}, input.errorString());
    QFile::remove(target + QStringLiteral("-wal"));
    QFile::remove(target + QStringLiteral("-shm"));
    QFile::remove(target + QStringLiteral("-journal"));
    if (!QFile::exists(target) || QFile::remove(target)) {
        if (QFile::rename(staging, target))
            co_return;
    }
    QFile::remove(staging);
    throw AppError(FailureKind::LocalCouldNotWrite, QStringLiteral("Cannot replace %1.").arg(target), {target});
}

QCoro::Task<> DatabaseBackupService::execute(DatabaseProfile profile, DatabaseBackupAction action, QString file) const
{
    // The directory (0700) and its file go with this frame on every way out.
    std::optional<QTemporaryDir> credentialsDir;
    std::optional<QString> credentialsFile;
    if (profile.engine == DatabaseEngine::mongodb && !profile.password.value_or(QString()).isEmpty()) {
        credentialsDir.emplace(QDir::tempPath() + QStringLiteral("/tarvex-db-backup-XXXXXX"));
        if (!credentialsDir->isValid())
            throw AppError(FailureKind::LocalCouldNotCreate, credentialsDir->errorString(), {QDir::tempPath()},
                           credentialsDir->errorString());
        credentialsFile = credentialsDir->filePath(QStringLiteral("credentials.json"));
        QFile credentials(*credentialsFile);
        // NewOnly fails if the file already exists, and the permissions apply from its creation,
        // so only the owner can read it at any point.
        if (!credentials.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw AppError(FailureKind::LocalCouldNotWrite, credentials.errorString(), {*credentialsFile},
                           credentials.errorString());
        // JSON escaping is borrowed from Qt by writing an array of one string and cutting off its
        // brackets: a"b gives ["a\"b"], then "a\"b", and the body becomes {"password":"a\"b"}.
        const QByteArray body = QByteArray("{\"password\":") +
                                QJsonDocument(QJsonArray{*profile.password}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
                                "}";
        // write() may only fill a buffer, so flush() is checked too; a full disk shows up here and
        // not later as a puzzling login failure.
        if (credentials.write(body) != body.size() || !credentials.flush())
            throw AppError(FailureKind::LocalCouldNotWrite, credentials.errorString(), {*credentialsFile},
                           credentials.errorString());
    }
    const DatabaseBackupCommand command = buildCommand(action, credentialsFile, file, profile);
    const std::optional<QString> program = co_await resolveExecutable(command.executable);
    if (!program)
        throw StateError(FailureKind::DatabaseToolNotInstalled,
                         command.executable + QStringLiteral(" is not installed or is not available in PATH."), {command.executable});
    // Starts from the application's own environment so the tool keeps settings such as PATH and
    // HOME; the command's entries replace variables of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    const ToolRun run = co_await runTool(*program, command.arguments, environment, command.inputFile);
    // Only the exit code decides. Tools also print warnings and progress to standard error, so
    // text there does not mean failure.
    if (run.exitCode == 0)
        co_return;
    QString message = QString::fromUtf8(run.errorText).trimmed();
    // Keeps the message within 500 characters: 600 are cut to 497 plus three dots.
    if (message.size() > 500)
        message = message.left(497) + QStringLiteral("...");
    // A tool that fails without a word still gets a message, with its exit code or -1 if it
    // crashed.
    if (message.isEmpty())
        message = QStringLiteral("%1 exited with code %2.").arg(command.executable).arg(run.exitCode);
    throw StateError(FailureKind::DatabaseToolFailed, message, {command.executable}, message);
}
