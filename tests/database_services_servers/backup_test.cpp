// Backups and restores with the engines' own tools, and stand-in tools on PATH that record
// what they were given.
#include "database_test.h"
#include "features/database_services/backup/database_backup_service.h"
#include "features/database_services/dialect/dialect_records.h"
#include "features/database_services/runtime/database_runtime_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks the backup service in three ways: the command lines it builds without running them, real
// backups and restores on the engines, and runs against shell scripts that take the place of the
// tools. Such scripts come from writeTool and are found because PathScope puts their directory on
// PATH. The round trips change the data between backup and restore, so that the old value coming
// back can only be the work of the restore.
DatabaseProfile backupProfile(DatabaseEngine engine, int port, const QString &database = DatabaseServers::kDatabase)
{
    DatabaseProfile profile;
    profile.engine = engine;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.username = DatabaseServers::kUser;
    profile.password = DatabaseServers::shared().password();
    profile.parameters = {{QStringLiteral("database"), database}};
    return profile;
}

// A NULL cell becomes "<null>", while a result without rows gives an empty list.
QStringList firstColumn(DatabaseSession &session, const QString &statement)
{
    const DatabaseQueryResult result = runTask(session.query(statement));
    QStringList out;
    for (int row = 0; row < result.rows.size(); ++row)
        out.append(result.rows.cell(row, 0).value_or(QStringLiteral("<null>")));
    return out;
}

// Sets PATH for the scope of a test.
class PathScope {
public:
    // PATH belongs to the whole process, so it is saved first and put back by the destructor,
    // which also runs when a failed ASSERT leaves the test early.
    explicit PathScope(const QString &path) : _saved(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~PathScope() { qputenv("PATH", _saved); }

private:
    QByteArray _saved;
};

// The name has to be that of the real tool, since the service looks it up on PATH.
QString writeTool(const QTemporaryDir &dir, const QString &name, const QByteArray &script)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + script);
    // Closed before it is used: the script has to be on disk in full, and Linux refuses to execute
    // a file that is open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST(DatabaseBackup, CommandsKeepPasswordsAndOptionLikeNamesOutOfArguments)
{
    // The name looks like an option, and its quote and blank try to end the value and add a second
    // connection setting.
    DatabaseProfile pg = backupProfile(DatabaseEngine::postgresql, 0, "-sales' host=evil");
    // Without a port the command falls back to 5432, as the expected arguments show.
    pg.port.reset();
    const DatabaseBackupCommand dump = DatabaseBackupService::buildCommand(DatabaseBackupAction::backup, {}, "/b.dump", pg);
    // The name is passed as a quoted dbname='...' value with its own quote escaped by a backslash,
    // so libpq reads " host=evil" as part of the name and still connects to 127.0.0.1.
    EXPECT_EQ(dump.arguments, QStringList({"--host=127.0.0.1", "--port=5432", "--username=tarvex",
                                           "--dbname=dbname='-sales\\' host=evil'", "--format=custom", "--file=/b.dump",
                                           "--no-password"}));
    // The password travels in the environment and must be the only entry there.
    EXPECT_EQ(dump.environment, (QMap<QString, QString>{{"PGPASSWORD", DatabaseServers::shared().password()}}));
    const DatabaseProfile my = backupProfile(DatabaseEngine::mysql, 3307, "-x");
    // Skips the first eight arguments to get to the end: after "--" the tool takes -x as a name
    // and not as an option.
    EXPECT_EQ(DatabaseBackupService::buildCommand(DatabaseBackupAction::backup, {}, "/b.sql", my).arguments.mid(8),
              QStringList({"--", "-x"}));
    // A restore joins the name to its option instead, which also keeps the dash from starting an
    // option of its own, and the dump is given as an input file, not as an argument.
    const DatabaseBackupCommand load = DatabaseBackupService::buildCommand(DatabaseBackupAction::restore, {}, "/b.sql", my);
    EXPECT_EQ(load.arguments.last(), "--database=-x");
    EXPECT_EQ(load.inputFile, "/b.sql");
    DatabaseProfile mongo = backupProfile(DatabaseEngine::mongodb, 27017, "sales");
    // A blank user counts as none: no user argument is built, although the profile still has a
    // password.
    mongo.username = QStringLiteral("  ");
    EXPECT_EQ(DatabaseBackupService::buildCommand(DatabaseBackupAction::restore, {}, "/a", mongo).arguments,
              QStringList({"--host=127.0.0.1", "--port=27017", "--authenticationDatabase=admin", "--nsInclude=sales.*",
                           "--archive=/a", "--drop"}));
    for (const DatabaseEngine engine : {DatabaseEngine::postgresql, DatabaseEngine::mysql, DatabaseEngine::redis}) {
        for (const DatabaseBackupAction action : {DatabaseBackupAction::backup, DatabaseBackupAction::restore}) {
            // buildCommand throws for a pair that is not supported, such as a Redis restore, so
            // those are passed over.
            if (!DatabaseBackupService::supports(engine, action))
                continue;
            const DatabaseBackupCommand command = DatabaseBackupService::buildCommand(action, {}, "/f", backupProfile(engine, 1));
            EXPECT_FALSE(command.arguments.join(' ').contains(DatabaseServers::shared().password()));
        }
    }
}

TEST(DatabaseBackup, RefusesWhatHasNoSafeWorkflow)
{
    // Only builds the command and contacts no server, so the ports in these profiles do not
    // matter.
    auto failure = [](DatabaseBackupAction action, DatabaseProfile profile) {
        try {
            DatabaseBackupService::buildCommand(action, {}, "/f", profile);
        } catch (const AppError &error) {
            return error.message();
        }
        return QStringLiteral("no failure");
    };
    DatabaseProfile tunnelled = backupProfile(DatabaseEngine::oracle, 1);
    // Oracle has no backup either, so getting the tunnel's message shows that the tunnel is
    // checked before the engine.
    tunnelled.sshTunnel = DatabaseSshTunnel{true, "b", 22, "u", DatabaseSshAuthMethod::password, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(failure(DatabaseBackupAction::backup, tunnelled), "Native backup tools cannot reuse the workspace SSH tunnel yet.");
    EXPECT_EQ(failure(DatabaseBackupAction::restore, backupProfile(DatabaseEngine::redis, 1)),
              "Redis restore is not available as a safe local-file workflow.");
    EXPECT_EQ(failure(DatabaseBackupAction::backup, backupProfile(DatabaseEngine::oracle, 1)),
              "Oracle backup is not available as a safe local-file workflow.");
    DatabaseProfile noDatabase = backupProfile(DatabaseEngine::redis, 1);
    noDatabase.parameters.clear();
    EXPECT_EQ(failure(DatabaseBackupAction::backup, noDatabase), "Select or configure a database before backup or restore.");
    // An active schema stands in for the missing database parameter, even with blanks round it.
    noDatabase.activeSchemas = {" 0 "};
    EXPECT_EQ(failure(DatabaseBackupAction::backup, noDatabase), "no failure");
    // SQLite is copied without a tool, so asking for a command is refused although a backup of it
    // works.
    EXPECT_EQ(failure(DatabaseBackupAction::backup, backupProfile(DatabaseEngine::sqlite, 0)), "No external command is required.");
    EXPECT_EQ(DatabaseBackupService::extensionFor(DatabaseEngine::sqlServer), "bak");
}

TEST(DatabaseBackup, PostgresAndMariadbRoundTrip)
{
    QTemporaryDir dir;
    const DatabaseBackupService service;
    for (const DatabaseEngine engine : {DatabaseEngine::postgresql, DatabaseEngine::mysql}) {
        const bool pg = engine == DatabaseEngine::postgresql;
        const DatabaseProfile profile =
            backupProfile(engine, pg ? DatabaseServers::shared().pgPort() : DatabaseServers::shared().mariadbPort());
        auto session = runTask(DatabaseRuntimeService().connect(profile));
        runTask(session->query(QStringLiteral("DROP TABLE IF EXISTS kept")));
        runTask(session->query(QStringLiteral("CREATE TABLE kept (v VARCHAR(20))")));
        runTask(session->query(QStringLiteral("INSERT INTO kept VALUES ('before')")));
        const QString file = dir.filePath(pg ? "pg.dump" : "my.sql");
        runTask(service.backup(profile, file));
        // Made after the backup, so a restore that did nothing would leave 'after' in the table.
        runTask(session->query(QStringLiteral("UPDATE kept SET v = 'after'")));
        // This table is not in the dump. The DROP at the end has no IF EXISTS and would fail if
        // the restore had removed it.
        runTask(session->query(QStringLiteral("CREATE TABLE IF NOT EXISTS unrelated (a int)")));
        runTask(service.restore(profile, file));
        EXPECT_EQ(firstColumn(*session, QStringLiteral("SELECT v FROM kept")), QStringList({"before"}));
        runTask(session->query(QStringLiteral("DROP TABLE kept")));
        runTask(session->query(QStringLiteral("DROP TABLE unrelated")));
        runTask(session->close());
    }
}

TEST(DatabaseBackup, SqliteRestoreReplacesTheFileAndDropsStaleJournals)
{
    QTemporaryDir dir;
    DatabaseProfile profile;
    profile.engine = DatabaseEngine::sqlite;
    profile.databaseFile = dir.filePath("live.db");
    auto session = runTask(DatabaseRuntimeService().connect(profile));
    runTask(session->query(QStringLiteral("CREATE TABLE t (v TEXT)")));
    runTask(session->query(QStringLiteral("INSERT INTO t VALUES ('before')")));
    // Closed before the backup, as the later session is before the restore, so no connection of
    // the test holds the file while it is copied or replaced.
    runTask(session->close());
    const DatabaseBackupService service;
    runTask(service.backup(profile, dir.filePath("copy.sqlite")));
    session = runTask(DatabaseRuntimeService().connect(profile));
    runTask(session->query(QStringLiteral("UPDATE t SET v = 'after'")));
    runTask(session->close());
    // A write-ahead log belongs to the database it was written for. Left beside the restored file,
    // it could be applied to pages it does not match.
    QFile wal(dir.filePath("live.db-wal"));
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write("stale");
    wal.close();
    runTask(service.restore(profile, dir.filePath("copy.sqlite")));
    EXPECT_FALSE(QFile::exists(dir.filePath("live.db-wal")));
    // The restore may not leave its working file next to the database.
    EXPECT_FALSE(QFile::exists(dir.filePath("live.db.tarvex-restore")));
    session = runTask(DatabaseRuntimeService().connect(profile));
    EXPECT_EQ(firstColumn(*session, QStringLiteral("SELECT v FROM t")), QStringList({"before"}));
    runTask(session->close());
    // A path of blanks counts as no path and is refused.
    profile.databaseFile = QStringLiteral(" ");
    EXPECT_EQ(failureOf(service.backup(profile, dir.filePath("x"))), QStringLiteral("SQLite database file is required."));
}

TEST(DatabaseBackup, RedisBacksUp)
{
    QTemporaryDir dir;
    DatabaseProfile profile = backupProfile(DatabaseEngine::redis, DatabaseServers::shared().redisPort(), "0");
    profile.username.clear(); // the default user, with the server's password
    runTask(DatabaseBackupService().backup(profile, dir.filePath("r.rdb")));
    QFile file(dir.filePath("r.rdb"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A Redis dump starts with these five bytes, so an empty file or a saved error text would fail
    // here.
    EXPECT_TRUE(file.read(5) == "REDIS");
    // A profile made with the engine's defaults names its database as the connection does.
    profile.parameters = database_engine::defaultParameters(DatabaseEngine::redis);
    runTask(DatabaseBackupService().backup(profile, dir.filePath("defaults.rdb")));
    EXPECT_TRUE(QFile::exists(dir.filePath("defaults.rdb")));
}

TEST(DatabaseBackup, MongoToolsReadThePasswordFromAPrivateFileThatIsRemoved)
{
    QTemporaryDir tools;
    const QString log = tools.filePath("log");
    // The script has to record everything while it runs, because the password file is removed
    // afterwards. It writes down its arguments, finds the file through --config=, notes the modes
    // and the content, adds its own command line from /proc and then fails on purpose with code 3.
    writeTool(tools, "mongodump",
              "out=\"" + log.toUtf8() +
                  "\"\nfor a in \"$@\"; do echo \"arg:$a\" >> \"$out\"; done\n"
                  "conf=$(printf '%s\\n' \"$@\" | sed -n 's/^--config=//p')\n"
                  "echo \"dir:$(stat -c %a \"$(dirname \"$conf\")\") file:$(stat -c %a \"$conf\")\" >> \"$out\"\n"
                  "echo \"content:$(cat \"$conf\")\" >> \"$out\"\n"
                  "tr '\\0' ' ' < /proc/$$/cmdline >> \"$out\"; echo >> \"$out\"\n"
                  "echo \"$conf\" > \"$out.conf\"\necho broken >&2\nexit 3\n");
    // The directory of the script comes first, so it wins over an installed mongodump; the system
    // directories stay because the script needs sed, stat and tr.
    PathScope path(tools.path() + ":/usr/bin:/bin");
    DatabaseProfile profile = backupProfile(DatabaseEngine::mongodb, 27017, "sales");
    // The double quote has to be escaped in the JSON file, which also makes the stored form differ
    // from the raw password.
    profile.password = QStringLiteral("p\"w'd");
    // What the tool wrote to stderr becomes the message, without its line end and in place of the
    // exit code.
    EXPECT_EQ(failureOf(DatabaseBackupService().backup(profile, tools.filePath("a.archive"))), QStringLiteral("broken"));
    QFile record(log);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(record.readAll());
    EXPECT_TRUE(text.contains("arg:--db=sales\narg:--archive=" + tools.filePath("a.archive"))) << qPrintable(text);
    // Directory and file are open to their owner alone.
    EXPECT_TRUE(text.contains("dir:700 file:600")) << qPrintable(text);
    EXPECT_TRUE(text.contains("content:{\"password\":\"p\\\"w'd\"}")) << qPrintable(text);
    // The file's content is in this log too, but there the password reads p\"w'd with a backslash,
    // so the raw form could only come from the arguments or the command line.
    EXPECT_EQ(text.count(QStringLiteral("p\"w'd")), 0) << qPrintable(text);
    QFile conf(log + ".conf");
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QString configPath = QString::fromUtf8(conf.readAll()).trimmed();
    EXPECT_TRUE(QFileInfo(configPath).dir().dirName().startsWith("tarvex-db-backup-")) << qPrintable(configPath);
    // The whole directory must be gone even though the tool failed.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(configPath).path()));
}

TEST(DatabaseBackup, ToolFailuresAndMissingTools)
{
    QTemporaryDir tools;
    // Writes 600 times x to stderr, more than a message may hold: 497 of them are kept and "..."
    // fills it up to 500.
    writeTool(tools, "mysqldump", "head -c 600 /dev/zero | tr '\\0' x >&2\nexit 2\n");
    // Says nothing on stderr, so the message has to be made from the tool's name and its code.
    writeTool(tools, "pg_dump", "exit 2\n");
    const DatabaseBackupService service;
    {
        // The block puts the old PATH back before the empty one below is set.
        PathScope path(tools.path() + ":/usr/bin:/bin");
        const QString longMessage = failureOf(service.backup(backupProfile(DatabaseEngine::mysql, 1), tools.filePath("f")));
        EXPECT_EQ(longMessage.size(), 500);
        EXPECT_TRUE(longMessage.endsWith(QStringLiteral("xxx...")));
        EXPECT_EQ(failureOf(service.backup(backupProfile(DatabaseEngine::postgresql, 1), tools.filePath("f"))),
                  QStringLiteral("pg_dump exited with code 2."));
        // No script was written for this tool, so the check needs a machine without mongorestore
        // in /usr/bin or /bin.
        EXPECT_EQ(failureOf(service.restore(backupProfile(DatabaseEngine::mongodb, 1), tools.filePath("f"))),
                  QStringLiteral("mongorestore is not installed or is not available in PATH."));
    }
    // The script for pg_dump still exists, but with an empty PATH it must not be found.
    PathScope empty(QString{});
    EXPECT_EQ(failureOf(service.backup(backupProfile(DatabaseEngine::postgresql, 1), tools.filePath("f"))),
              QStringLiteral("pg_dump is not installed or is not available in PATH."));
}

} // namespace
