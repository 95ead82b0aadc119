// Fetching a million rows: ours against the engine's own client on the same table in the same
// run, on PostgreSQL 15 (`psql -X -A -t`) and MariaDB 10.11 (`mysql -B -N`), both the database
// tests' fixture. The table has 1,000,000 rows of bigint, double, numeric(12,2), 32-character
// text, a timestamp and a boolean, with NULLs in the double and the text columns. Both sides
// are timed from the start of the connection to its end after the last row: ours is
// DatabaseRuntimeService::connect, DatabaseSession::query with no row limit (the grid's "∞"),
// its rows handed to the grid's model as they stream in, and close; the client writes to
// /dev/null. Before the timed runs every value we hold is compared with the client's own text
// of it (rows matched by id: a sequential scan may start anywhere). Five runs of each,
// alternating which side goes first; medians. Also: the time from the query to the grid's
// first rows, our RSS growth while the rows are held, and exportCsv's peak growth, and the CPU
// time of each side and of the server for it (where the time goes when load moves the wall
// clock). A line `ratio <engine> <x>` per engine is the client's median / ours (above 1 is faster).
// `db_fetch [postgresql|mariadb]` runs one engine only. Needs root (PostgreSQL runs as the
// postgres user).
#include "database_bench.h"
#include "server_cpu.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_workspace/results/database_result_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kRuns = 5;
const QString kSelect = QStringLiteral("SELECT * FROM bench");

struct Engine {
    const char *name;
    DatabaseEngine engine;
    QStringList prepare;
    QString client;
    QStringList clientArguments;
    QString passwordVariable;
    // How the client writes a NULL and what it puts between two values.
    QByteArray nullText;
    char separator;
    // psql writes a boolean as t/f where we show true/false: the same value.
    int booleanColumn = -1;
    // The server's process (its pid file) and which of its tasks serve the connections.
    QString serverPidFile;
    ServerCpu::Tasks serverTasks = ServerCpu::Tasks::children;
};

Engine postgres(DatabaseServers &servers)
{
    return {"postgresql",
            DatabaseEngine::postgresql,
            {QStringLiteral("DROP TABLE IF EXISTS bench"),
             QStringLiteral("CREATE TABLE bench AS SELECT g::bigint AS id, "
                            "CASE WHEN g % 10 = 0 THEN NULL ELSE random() * 1e6 END AS amount, "
                            "round(g * 1.37, 2)::numeric(12,2) AS price, "
                            "CASE WHEN g % 7 = 0 THEN NULL ELSE md5(g::text) END AS label, "
                            "now() - g * interval '1 second' AS at, g % 3 = 0 AS flag "
                            "FROM generate_series(1, %1) g")
                 .arg(kRows),
             QStringLiteral("VACUUM ANALYZE bench")},
            QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F"),
             QStringLiteral("\t"), QStringLiteral("-P"), QStringLiteral("null=NULL"), QStringLiteral("-h"),
             QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(servers.pgPort()), QStringLiteral("-U"),
             DatabaseServers::kUser, QStringLiteral("-d"), DatabaseServers::kDatabase, QStringLiteral("-c"), kSelect},
            QStringLiteral("PGPASSWORD"),
            "NULL",
            '\t',
            5,
            servers.path(QStringLiteral("postgres/postmaster.pid")),
            ServerCpu::Tasks::children};
}

Engine mariadb(DatabaseServers &servers)
{
    return {"mariadb",
            DatabaseEngine::mysql,
            {QStringLiteral("DROP TABLE IF EXISTS bench"),
             QStringLiteral("CREATE TABLE bench AS SELECT seq AS id, "
                            "IF(seq % 10 = 0, NULL, RAND() * 1e6) AS amount, "
                            "CAST(ROUND(seq * 1.37, 2) AS DECIMAL(12,2)) AS price, "
                            "IF(seq % 7 = 0, NULL, MD5(seq)) AS label, "
                            "NOW() - INTERVAL seq SECOND AS at, seq % 3 = 0 AS flag FROM seq_1_to_%1")
                 .arg(kRows)},
            QStringLiteral("mysql"),
            {QStringLiteral("-B"), QStringLiteral("-N"), QStringLiteral("--protocol=TCP"), QStringLiteral("-h"),
             QStringLiteral("127.0.0.1"), QStringLiteral("-P"), QString::number(servers.mariadbPort()),
             QStringLiteral("-u"), DatabaseServers::kUser, QStringLiteral("-D"), DatabaseServers::kDatabase,
             QStringLiteral("-e"), kSelect},
            QStringLiteral("MYSQL_PWD"),
            "NULL",
            '\t',
            -1,
            servers.path(QStringLiteral("mariadb.pid")),
            ServerCpu::Tasks::threads};
}

// A side's wall clock and CPU time, and the server's CPU time for it.
struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
    double serverSeconds = 0;
};

struct OursRun {
    Timing timing;
    double firstRowsMs = 0;
    qint64 heldKiB = 0;
    DatabaseRows rows;
};

long long serverPid(const Engine &engine)
{
    QFile file(engine.serverPidFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the server's pid file cannot be read");
    return file.readLine().trimmed().toLongLong();
}

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double childrenSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

OursRun runOurs(const Engine &engine, const DatabaseProfile &profile)
{
    DatabaseResultModel model;
    // What earlier runs freed goes back to the system first, or their pages hide the growth.
    malloc_trim(0);
    const qint64 before = statusKiB("VmRSS");
    ServerCpu server(serverPid(engine), engine.serverTasks);
    const double cpuBefore = processSeconds();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<DatabaseSession> session = wait(DatabaseRuntimeService().connect(profile));
    QElapsedTimer sinceQuery;
    sinceQuery.start();
    std::optional<double> firstRows;
    const auto seen = [&] {
        if (!firstRows && model.rowCount() > 0)
            firstRows = sinceQuery.nsecsElapsed() / 1e6;
    };
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, seen);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, seen);
    // The rows reach the grid's model batch by batch, as the workspace shows them.
    const DatabaseSession::QueryProgress progress = [&model](const DatabaseQueryResult &partial) {
        model.setResult(partial);
    };
    const DatabaseQueryResult result = wait(session->query(kSelect, 0, progress));
    model.setResult(result);
    wait(session->close());
    OursRun run;
    run.timing.seconds = clock.nsecsElapsed() / 1e9;
    run.timing.serverSeconds = server.stop();
    run.timing.cpuSeconds = processSeconds() - cpuBefore - server.samplerSeconds();
    if (model.rowCount() != kRows)
        throw std::runtime_error("the grid does not hold every row");
    run.firstRowsMs = firstRows.value_or(run.timing.seconds * 1000);
    run.heldKiB = statusKiB("VmRSS") - before;
    run.rows = result.rows;
    return run;
}

Timing runClient(const Engine &engine, DatabaseServers &servers, const QString &output)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(engine.passwordVariable, servers.password());
    client.setProcessEnvironment(environment);
    client.setStandardOutputFile(output);
    ServerCpu server(serverPid(engine), engine.serverTasks);
    const double cpuBefore = childrenSeconds();
    QElapsedTimer clock;
    clock.start();
    client.start(engine.client, engine.clientArguments);
    if (!client.waitForFinished(600000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        throw std::runtime_error(engine.client.toStdString() + " failed: " + client.readAllStandardError().toStdString());
    Timing timing;
    timing.seconds = clock.nsecsElapsed() / 1e9;
    timing.serverSeconds = server.stop();
    timing.cpuSeconds = childrenSeconds() - cpuBefore;
    return timing;
}

using Lines = std::vector<std::pair<qint64, QByteArray>>;

void sortById(Lines &lines)
{
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

// Our rows written as the client writes them.
Lines ourLines(const Engine &engine, const DatabaseRows &rows)
{
    Lines lines;
    lines.reserve(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        QByteArray line;
        for (int column = 0; column < rows.cellCount(row); ++column) {
            if (column > 0)
                line += engine.separator;
            line += rows.isNull(row, column) ? engine.nullText : rows.utf8(row, column).toByteArray();
        }
        lines.emplace_back(rows.utf8(row, 0).toLongLong(), std::move(line));
    }
    sortById(lines);
    return lines;
}

QByteArray ourBoolean(const QByteArray &line, int column)
{
    QList<QByteArray> cells = line.split('\t');
    if (column >= cells.size())
        return line;
    if (cells[column] == "t")
        cells[column] = "true";
    else if (cells[column] == "f")
        cells[column] = "false";
    return cells.join('\t');
}

Lines clientLines(const Engine &engine, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the client's output cannot be read");
    Lines lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.emplace_back(line.left(line.indexOf('\t')).toLongLong(),
                               engine.booleanColumn < 0 ? line : ourBoolean(line, engine.booleanColumn));
    }
    sortById(lines);
    return lines;
}

void compareValues(const Engine &engine, const DatabaseRows &ours, const QString &clientOutput)
{
    const Lines mine = ourLines(engine, ours);
    const Lines theirs = clientLines(engine, clientOutput);
    if (mine.size() != theirs.size())
        throw std::runtime_error("row counts differ: ours " + std::to_string(mine.size()) + ", the client's " +
                                 std::to_string(theirs.size()));
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].second != theirs[i].second)
            throw std::runtime_error("values differ:\n  ours:   " + mine[i].second.toStdString() +
                                     "\n  client: " + theirs[i].second.toStdString());
    }
}

void benchEngine(const Engine &engine, DatabaseServers &servers)
{
    const DatabaseProfile profile = benchProfile(servers, engine.engine);
    {
        std::unique_ptr<DatabaseSession> session = wait(DatabaseRuntimeService().connect(profile));
        for (const QString &statement : engine.prepare)
            wait(session->query(statement, 0));
        wait(session->close());
    }

    QTemporaryDir dir;
    const QString clientOutput = dir.filePath(QStringLiteral("client.out"));
    runClient(engine, servers, clientOutput); // also warms the server's cache
    const qint64 clientBytes = QFileInfo(clientOutput).size();
    compareValues(engine, runOurs(engine, profile).rows, clientOutput);
    QFile::remove(clientOutput);

    QList<Timing> ours;
    QList<Timing> client;
    QList<double> firstRows;
    qint64 held = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto runMine = [&] {
            const OursRun run = runOurs(engine, profile);
            ours.append(run.timing);
            firstRows.append(run.firstRowsMs);
            held = std::max(held, run.heldKiB);
        };
        if (i % 2 == 0) {
            runMine();
            client.append(runClient(engine, servers, QStringLiteral("/dev/null")));
        } else {
            client.append(runClient(engine, servers, QStringLiteral("/dev/null")));
            runMine();
        }
        std::printf("%s run %d: ours %.3f s, %s %.3f s; CPU: ours %.3f s, the server's %.3f s; %s %.3f s, the "
                    "server's %.3f s\n",
                    engine.name, i + 1, ours.last().seconds, qPrintable(engine.client), client.last().seconds,
                    ours.last().cpuSeconds, ours.last().serverSeconds, qPrintable(engine.client),
                    client.last().cpuSeconds, client.last().serverSeconds);
        std::fflush(stdout);
    }

    std::unique_ptr<DatabaseSession> session = wait(DatabaseRuntimeService().connect(profile));
    malloc_trim(0);
    const qint64 beforeExport = statusKiB("VmRSS");
    resetPeak();
    const qint64 exported = wait(session->exportCsv(kSelect, dir.filePath(QStringLiteral("export.csv"))));
    const qint64 exportPeak = statusKiB("VmHWM") - beforeExport;
    wait(session->close());

    const auto medianOf = [](const QList<Timing> &runs, double Timing::*field) {
        QList<double> values;
        for (const Timing &run : runs)
            values.append(run.*field);
        return median(values);
    };
    const double oursMedian = medianOf(ours, &Timing::seconds);
    const double clientMedian = medianOf(client, &Timing::seconds);
    std::printf("%s: %d rows, every value equal to %s's (%lld bytes)\n", engine.name, kRows,
                qPrintable(engine.client), static_cast<long long>(clientBytes));
    std::printf("%s: ours median %.3f s, %s median %.3f s (connect to the last row)\n", engine.name, oursMedian,
                qPrintable(engine.client), clientMedian);
    std::printf("%s: CPU medians: ours %.3f s with the server's %.3f s, %s %.3f s with the server's %.3f s\n",
                engine.name, medianOf(ours, &Timing::cpuSeconds), medianOf(ours, &Timing::serverSeconds),
                qPrintable(engine.client), medianOf(client, &Timing::cpuSeconds), medianOf(client, &Timing::serverSeconds));
    std::printf("%s: first rows in the grid (median) %.1f ms after the query\n", engine.name, median(firstRows));
    std::printf("%s: rows held: RSS growth %.1f MiB at most\n", engine.name, held / 1024.0);
    std::printf("%s: exportCsv of %lld rows: peak RSS growth %.1f MiB\n", engine.name,
                static_cast<long long>(exported), exportPeak / 1024.0);
    std::printf("ratio %s %.2f\n", engine.name, clientMedian / oursMedian);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    useBenchEnvironment();
    QApplication app(argc, argv);
    try {
        // An engine's name as the argument runs only that engine.
        const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
        DatabaseServers servers;
        for (const Engine &engine : {postgres(servers), mariadb(servers)}) {
            if (only.isEmpty() || only == QLatin1String(engine.name))
                benchEngine(engine, servers);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "db_fetch: %s\n", error.what());
        return 1;
    }
    return 0;
}
