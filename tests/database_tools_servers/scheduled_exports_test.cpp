// Scheduled exports on a real SQLite file: a moved clock, a short tick, files compared byte
// for byte.
#include "engine_session.h"
#include "features/database_tools/dialogs/export_schedule_dialog.h"
#include "features/database_tools/exports/database_export_runner.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLineEdit>

namespace {

// Lets the tick run for a while.
void settle(int ms)
{
    // A nested event loop keeps timers firing while the test waits. A plain sleep would block the
    // thread and the runner's tick with it.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class ScheduledExports : public testing::Test {
protected:
    void SetUp() override
    {
        _profile = serverProfile(DatabaseEngine::sqlite, _dir);
        _user = runTask(DatabaseRuntimeService().connect(_profile));
        runTask(_user->query("CREATE TABLE sales (id INTEGER, name TEXT)"));
        // The comma and the double quotes are there to force quoting in the exported CSV.
        runTask(_user->query("INSERT INTO sales VALUES (1, 'a,b'), (2, 'say \"hi\"')"));
        QDir(_dir.path()).mkdir("out");
    }
    void TearDown() override
    {
        // The runner's callbacks use members declared after it, such as _statuses and _now, which
        // are destroyed before it. Dropping it here makes sure no tick reaches them too late.
        _runner.reset();
        runTask(_user->close());
    }

    void startRunner(QList<DatabaseExportSchedule> schedules = {})
    {
        DatabaseExportRunner::Dependencies d;
        d.deviceId = "this-device";
        d.openSession = [this]() -> QCoro::Task<std::unique_ptr<DatabaseSession>> {
            // Counts the sessions asked for, which is how the tests tell a run of its own from a
            // shared or doubled one. Each call connects anew to the same SQLite file as _user.
            ++_sessionsOpened;
            co_return co_await DatabaseRuntimeService().connect(_profile);
        };
        d.blockedReason = [this](const QString &sql) -> std::optional<QString> {
            // With _refuseWrites set, any text that does not begin with SELECT is refused,
            // ignoring case and leading blanks. An empty optional means the statement may run.
            if (_refuseWrites && !sql.trimmed().startsWith("SELECT", Qt::CaseInsensitive))
                return QStringLiteral("Write statements are not allowed on this shared database.");
            return std::nullopt;
        };
        d.ready = [this] { return _ready; };
        d.status = [this](const QString &status) { _statuses.append(status); };
        d.schedulesChanged = [this](const QList<DatabaseExportSchedule> &all) { _reported.append(all); };
        // Time is read from _now at each call, so moving that member is enough to make a schedule
        // due.
        d.clock = [this] { return _now; };
        d.tick = std::chrono::milliseconds(20);
        _runner = std::make_unique<DatabaseExportRunner>(d, schedules);
    }
    // The dialog shares the runner's clock, so the first run is counted from _now. save has to
    // come before schedule is read, as it produces the value.
    DatabaseExportSchedule scheduleFromDialog(const QString &sql)
    {
        ExportScheduleDialog dialog(sql, _dir.filePath("out"), "Sales", "this-device", [this] { return _now; });
        dialog.nameEdit()->setText("Sales");
        dialog.save();
        return *dialog.schedule();
    }
    QStringList outFiles() const { return QDir(_dir.filePath("out")).entryList(QDir::Files); }

    QTemporaryDir _dir;
    DatabaseProfile _profile;
    std::unique_ptr<DatabaseSession> _user;
    std::unique_ptr<DatabaseExportRunner> _runner;
    // Local time, as in the file names: 09:00 plus 3600 seconds gives a file ending in T10-00-00.
    QDateTime _now = QDateTime(QDate(2026, 5, 4), QTime(9, 0), Qt::LocalTime);
    bool _ready = true;
    bool _refuseWrites = false;
    int _sessionsOpened = 0;
    QStringList _statuses;
    // Each entry is one whole list as reported, so last is the newest state.
    QList<QList<DatabaseExportSchedule>> _reported;
};

TEST_F(ScheduledExports, AnHourlyScheduleRunsWhenItsTimeComesOnASessionOfItsOwn)
{
    DatabaseExportSchedule other;
    other.id = "1";
    other.name = "theirs";
    other.sql = "SELECT 1";
    other.deviceId = "other-device";
    other.nextRunAt = _now.addDays(1);
    startRunner({other});
    EXPECT_TRUE(_runner->schedules().isEmpty()) << "another device's schedule is carried, not shown";
    _runner->add(scheduleFromDialog("SELECT id, name FROM sales ORDER BY id"));
    ASSERT_EQ(_reported.size(), 1);
    EXPECT_EQ(_reported.last().first(), other) << "other devices' schedules are reported first";

    // The user's open transaction is not the export's.
    runTask(_user->query("BEGIN"));
    // This row is visible to _user's connection alone until it commits. If the export shared that
    // session, the file would hold three rows instead of two.
    runTask(_user->query("INSERT INTO sales VALUES (3, 'uncommitted')"));

    settle(100);
    EXPECT_TRUE(outFiles().isEmpty()) << "not due yet";
    _now = _now.addSecs(3600);
    // lastRunAt is the sign that the run has finished, so the folder is not looked at before it is
    // set.
    ASSERT_TRUE(waitUntil([&] { return !_runner->schedules().first().lastRunAt.has_value() ? false : true; }));
    ASSERT_EQ(outFiles(), QStringList{"sales-2026-05-04T10-00-00.csv"});
    QFile file(_dir.filePath("out/sales-2026-05-04T10-00-00.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The field with the comma is wrapped in quotes, and in say "hi" each inner quote is doubled
    // as well. Plain fields stay bare and lines end in a single line feed.
    EXPECT_EQ(file.readAll(), QByteArray("id,name\n1,\"a,b\"\n2,\"say \"\"hi\"\"\"\n"));
    EXPECT_EQ(_statuses, (QStringList{"Running Sales…", "Sales: exported 2 rows"}));
    const DatabaseExportSchedule ran = _runner->schedules().first();
    EXPECT_EQ(ran.lastRunAt, _now);
    EXPECT_EQ(ran.nextRunAt, _now.addSecs(3600));
    EXPECT_FALSE(ran.lastError);
    EXPECT_EQ(_sessionsOpened, 1);
    runTask(_user->query("ROLLBACK"));

    // The clock stays at 10:00 while the next run is at 11:00, so about five ticks of 20 ms pass
    // without another file.
    settle(100);
    EXPECT_EQ(outFiles().size(), 1) << "ran once for its hour";
}

TEST_F(ScheduledExports, TheGateAsksAgainAtEveryRunAndAFailureLeavesNoFile)
{
    startRunner();
    // RETURNING makes the delete produce rows like a query, so it would export if the gate let it
    // through. The count of 2 at the end shows that it never ran.
    DatabaseExportSchedule write = scheduleFromDialog("DELETE FROM sales RETURNING id");
    write.id = "w";
    // This one starts with SELECT and so passes the gate; it fails in the engine, because the
    // column does not exist. The two schedules cover both ways to fail.
    DatabaseExportSchedule broken = scheduleFromDialog("SELECT nope FROM sales");
    broken.id = "b";
    _runner->add(write);
    _runner->add(broken);
    _refuseWrites = true; // the share lost its write permission after the schedule was made
    _now = _now.addSecs(3601);
    ASSERT_TRUE(waitUntil([&] {
        return _runner->schedules().size() == 2 && _runner->schedules()[0].lastError && _runner->schedules()[1].lastError;
    }));
    EXPECT_EQ(*_runner->schedules()[0].lastError, "Write statements are not allowed on this shared database.");
    EXPECT_TRUE(_runner->schedules()[0].enabled) << "it stays enabled and runs again at its next time";
    EXPECT_TRUE(outFiles().isEmpty()) << qPrintable(outFiles().join(' '));
    EXPECT_EQ(rowsOf(runTask(_user->query("SELECT count(*) FROM sales"))), (QList<QStringList>{{"2"}}));
    EXPECT_TRUE(_statuses.contains("Sales: export failed"));
}

TEST_F(ScheduledExports, RunsOnlyWhileTheTabIsReadyAndNeverTwiceAtOnce)
{
    startRunner();
    _runner->add(scheduleFromDialog("SELECT id FROM sales"));
    // Set before the clock moves, so that no tick finds a due schedule with the tab still ready.
    _ready = false;
    _now = _now.addSecs(4000);
    settle(150);
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_TRUE(_statuses.isEmpty());
    runTask(_runner->run(_runner->schedules().first()));
    EXPECT_TRUE(_statuses.isEmpty()) << "a run with no open session does nothing";

    _ready = true;
    _runner.reset();
    // Starts from the last reported list, as after a restart. The old runner is dropped first so
    // that two do not tick on the same schedule, which is already due: 4000 seconds have passed
    // and its span is 3600.
    startRunner(_reported.last());
    const DatabaseExportSchedule schedule = _runner->schedules().first();
    // QCoro tasks start when called, so the first run is under way before the second is asked for.
    // A tick may find the due schedule as well, and still just one session may be opened.
    QCoro::Task<> first = _runner->run(schedule);
    QCoro::Task<> second = _runner->run(schedule);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(_sessionsOpened, 1);

    _runner->setEnabled(schedule.id, false);
    // _now has not moved, so the next run is exactly 3600 seconds after it.
    _runner->setEnabled(schedule.id, true);
    EXPECT_EQ(_runner->schedules().first().nextRunAt, _now.addSecs(3600)) << "switched on: one span from now";
    _runner->remove(schedule.id);
    EXPECT_TRUE(_runner->schedules().isEmpty());
    EXPECT_TRUE(_reported.last().isEmpty());
}

} // namespace
