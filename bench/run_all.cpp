// "Run all" of a long staged script in the workspace screen against the same statements
// through DatabaseSession, on the database tests' PostgreSQL 15: 356 INSERT statements of
// 500 rows each (what a 10 MB CSV import stages) in a table's review tab. Both sides start
// connected and run every statement with the screen's row limit; the table is emptied before
// each run, and the review tab is shown and coloured before the screen's clock starts; three
// runs each, alternating; medians. Also the screen's peak RSS growth and the result tabs it
// kept. Last line: `ratio <x>` = ours / the session's (goal: at most 1.5).
// Needs root (PostgreSQL runs as the postgres user).
#include "database_bench.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_workspace/editor/database_sql_editor.h"
#include "features/database_workspace/editor/database_sql_highlighter.h"
#include "features/database_workspace/query/database_query_runner.h"
#include "features/database_workspace/screen/database_screen_tools.h"
#include "features/database_workspace/screen/database_workspace_screen.h"
#include "features/database_workspace/screen/database_workspace_window.h"
#include "l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace {

constexpr int kStatements = 356;
constexpr int kRowsPerStatement = 500;
constexpr int kRuns = 3;

QStringList statements()
{
    QStringList list;
    int id = 0;
    for (int s = 0; s < kStatements; ++s) {
        QString sql = QStringLiteral("INSERT INTO run_all (id, label, amount) VALUES ");
        for (int r = 0; r < kRowsPerStatement; ++r, ++id) {
            if (r > 0)
                sql += QLatin1Char(',');
            sql += QStringLiteral("(%1,'label %1 of the import',%2.25)").arg(id).arg(id % 9973);
        }
        list.append(sql + QLatin1Char(';'));
    }
    return list;
}

qint64 rowCount(DatabaseSession &session)
{
    return wait(session.query(QStringLiteral("SELECT count(*) FROM run_all"), 0)).rows.text(0, 0).toLongLong();
}

double runSession(DatabaseSession &session, const QStringList &script)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString &statement : script)
        wait(session.query(statement, DatabaseSession::kDefaultLimit));
    return clock.nsecsElapsed() / 1e9;
}

struct ScreenRun {
    double seconds = 0;
    qint64 peakKiB = 0;
    int resultTabs = 0;
};

// The review tab is laid out, painted and coloured before the run starts, as a user sees it
// after an import; otherwise the clock would count the display of the script.
void settle(DatabaseWorkspaceScreen &screen)
{
    const auto *highlighter = screen.editor()->document()->findChild<DatabaseSqlHighlighter *>();
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (highlighter && highlighter->catchingUp() && waited.elapsed() < 60000);
    QCoreApplication::processEvents();
}

ScreenRun runScreen(DatabaseWorkspaceScreen &screen, const QStringList &script)
{
    // The review tab of the table, holding the whole script, as an import leaves it.
    screen.tools().stageDataChange({QStringLiteral("run_all"), QString(DatabaseServers::kDatabase), QStringLiteral("public")},
                           script.first());
    screen.editor()->setPlainText(script.join(QStringLiteral("\n\n")));
    screen.clearResults();
    settle(screen);
    const qint64 before = statusKiB("VmRSS");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    wait(screen.runner().runAll());
    ScreenRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.peakKiB = statusKiB("VmHWM") - before;
    run.resultTabs = int(screen.executions().size());
    if (!screen.editor()->toPlainText().trimmed().isEmpty())
        throw std::runtime_error("the review tab still holds statements: " + screen.status().toStdString());
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    useBenchEnvironment();
    QApplication app(argc, argv);
    LocalizationScope texts;
    try {
        DatabaseServers servers;
        const DatabaseProfile profile = benchProfile(servers);
        std::unique_ptr<DatabaseSession> session = wait(DatabaseRuntimeService().connect(profile));
        wait(session->query(QStringLiteral("DROP TABLE IF EXISTS run_all"), 0));
        wait(session->query(QStringLiteral("CREATE TABLE run_all (id int, label text, amount numeric)"), 0));
        const QStringList script = statements();
        qint64 bytes = 0;
        for (const QString &statement : script)
            bytes += statement.toUtf8().size();

        DatabaseWorkspaceWindow window(nullptr, [](const QString &) {});
        window.open({profile, std::nullopt, QStringLiteral("device"), QString()});
        window.show();
        DatabaseWorkspaceScreen *screen = window.screen(window.currentIndex());
        QElapsedTimer connecting;
        connecting.start();
        while (!screen->connected() && connecting.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (!screen->connected())
            throw std::runtime_error("the screen did not connect: " + screen->status().toStdString());

        const qint64 expected = qint64(kStatements) * kRowsPerStatement;
        QList<double> ours;
        QList<double> theirs;
        QList<ScreenRun> runs;
        for (int i = 0; i < kRuns; ++i) {
            const auto oneScreenRun = [&] {
                wait(session->query(QStringLiteral("TRUNCATE run_all"), 0));
                runs.append(runScreen(*screen, script));
                ours.append(runs.last().seconds);
                if (rowCount(*session) != expected)
                    throw std::runtime_error("the screen's run left another row count");
            };
            const auto oneSessionRun = [&] {
                wait(session->query(QStringLiteral("TRUNCATE run_all"), 0));
                theirs.append(runSession(*session, script));
                if (rowCount(*session) != expected)
                    throw std::runtime_error("the session's run left another row count");
            };
            if (i % 2 == 0) {
                oneScreenRun();
                oneSessionRun();
            } else {
                oneSessionRun();
                oneScreenRun();
            }
            std::printf("run %d: screen %.3f s (%d result tabs), session %.3f s\n", i + 1, ours.last(),
                        runs.last().resultTabs, theirs.last());
        }
        qint64 peak = 0;
        for (const ScreenRun &run : runs)
            peak = std::max(peak, run.peakKiB);
        wait(session->close());
        std::printf("statements %d of %d rows, %.1f MB of SQL\n", kStatements, kRowsPerStatement, bytes / 1e6);
        std::printf("screen median %.3f s, session median %.3f s\n", median(ours), median(theirs));
        std::printf("screen peak RSS growth %.1f MiB\n", peak / 1024.0);
        std::printf("ratio %.2f\n", median(ours) / median(theirs));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "run_all: %s\n", error.what());
        return 1;
    }
    return 0;
}
