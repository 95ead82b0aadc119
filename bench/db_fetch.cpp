// Fetching a million rows: ours against psql on the same table in the same run. The bench
// starts its own PostgreSQL 15 (the database tests' fixture) with a table of 1,000,000 rows
// (bigint, double precision, 32-character text, timestamptz, boolean). Ours is
// DatabaseSession::query with no row limit (the grid's "∞"), its rows handed to the grid's
// model as they stream in, until the model holds every row; psql is
// `psql -X -A -t -c 'SELECT * FROM bench' > /dev/null`. Three runs of each, alternating; medians. Also: the bytes psql wrote, the time until the grid had its
// first rows, our peak RSS growth while the rows are held, and the peak RSS growth of
// exportCsv of the same rows. Last line: `ratio <x>` = psql's median / ours (above 1 is
// faster). Needs root (PostgreSQL runs as the postgres user).
#include "database_bench.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_workspace/results/database_result_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace {

constexpr int kRows = 1000000;
constexpr int kRuns = 3;
const QString kSelect = QStringLiteral("SELECT * FROM bench");

double mib(qint64 kib)
{
    return kib / 1024.0;
}

struct OursRun {
    double seconds = 0;
    double firstRowsMs = 0;
    qint64 heldKiB = 0;
    qint64 peakKiB = 0;
};

OursRun runOurs(DatabaseSession &session)
{
    DatabaseResultModel model;
    const qint64 before = statusKiB("VmRSS");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    std::optional<double> firstRows;
    const auto seen = [&] {
        if (!firstRows && model.rowCount() > 0)
            firstRows = clock.nsecsElapsed() / 1e6;
    };
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, seen);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, seen);
    // The rows reach the grid's model batch by batch, as the workspace shows them.
    const DatabaseSession::QueryProgress progress = [&model](const DatabaseQueryResult &partial) {
        model.setResult(partial);
    };
    model.setResult(wait(session.query(kSelect, 0, progress)));
    OursRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    if (model.rowCount() != kRows)
        throw std::runtime_error("the grid does not hold every row");
    run.firstRowsMs = firstRows.value_or(run.seconds * 1000);
    run.heldKiB = statusKiB("VmRSS") - before;
    run.peakKiB = statusKiB("VmHWM") - before;
    return run;
}

QStringList psqlArguments(DatabaseServers &servers)
{
    return {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-h"),
            QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(servers.pgPort()), QStringLiteral("-U"),
            DatabaseServers::kUser, QStringLiteral("-d"), DatabaseServers::kDatabase, QStringLiteral("-c"), kSelect};
}

double runPsql(DatabaseServers &servers, const QString &output)
{
    QProcess psql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), servers.password());
    psql.setProcessEnvironment(environment);
    psql.setStandardOutputFile(output);
    QElapsedTimer clock;
    clock.start();
    psql.start(QStringLiteral("psql"), psqlArguments(servers));
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
        throw std::runtime_error("psql failed: " + psql.readAllStandardError().toStdString());
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    useBenchEnvironment();
    QApplication app(argc, argv);
    try {
        DatabaseServers servers;
        const DatabaseProfile profile = benchProfile(servers);
        std::unique_ptr<DatabaseSession> session = wait(DatabaseRuntimeService().connect(profile));
        wait(session->query(QStringLiteral("DROP TABLE IF EXISTS bench"), 0));
        wait(session->query(QStringLiteral("CREATE TABLE bench AS SELECT g::bigint AS id, random() * 1e6 AS amount, "
                                           "md5(g::text) AS label, now() - g * interval '1 second' AS at, g % 3 = 0 AS "
                                           "flag FROM generate_series(1, %1) g")
                                .arg(kRows),
                            0));
        wait(session->query(QStringLiteral("VACUUM ANALYZE bench"), 0));

        QTemporaryDir dir;
        const QString psqlOutput = dir.filePath(QStringLiteral("psql.out"));
        runPsql(servers, psqlOutput); // warms the server's cache, and counts psql's bytes
        const qint64 psqlBytes = QFileInfo(psqlOutput).size();
        runOurs(*session);

        QList<double> ours;
        QList<double> psql;
        QList<OursRun> runs;
        for (int i = 0; i < kRuns; ++i) {
            // Alternate which side goes first.
            if (i % 2 == 0) {
                runs.append(runOurs(*session));
                psql.append(runPsql(servers, QStringLiteral("/dev/null")));
            } else {
                psql.append(runPsql(servers, QStringLiteral("/dev/null")));
                runs.append(runOurs(*session));
            }
            ours.append(runs.last().seconds);
            std::printf("run %d: ours %.3f s, psql %.3f s\n", i + 1, ours.last(), psql.last());
        }
        QList<double> firstRows;
        qint64 held = 0;
        qint64 peak = 0;
        for (const OursRun &run : runs) {
            firstRows.append(run.firstRowsMs);
            held = std::max(held, run.heldKiB);
            peak = std::max(peak, run.peakKiB);
        }

        const qint64 beforeExport = statusKiB("VmRSS");
        resetPeak();
        const qint64 exported = wait(session->exportCsv(kSelect, dir.filePath(QStringLiteral("export.csv"))));
        const qint64 exportPeak = statusKiB("VmHWM") - beforeExport;
        wait(session->close());

        const double oursMedian = median(ours);
        const double psqlMedian = median(psql);
        std::printf("rows %d\n", kRows);
        std::printf("ours median %.3f s\n", oursMedian);
        std::printf("psql median %.3f s (%lld bytes written)\n", psqlMedian, static_cast<long long>(psqlBytes));
        std::printf("first rows in the grid (median) %.1f ms\n", median(firstRows));
        std::printf("rows held: RSS growth %.1f MiB, peak growth %.1f MiB\n", mib(held), mib(peak));
        std::printf("exportCsv of %lld rows: peak RSS growth %.1f MiB\n", static_cast<long long>(exported),
                    mib(exportPeak));
        std::printf("ratio %.2f\n", psqlMedian / oursMedian);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "db_fetch: %s\n", error.what());
        return 1;
    }
    return 0;
}
