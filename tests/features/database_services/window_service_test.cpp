/*
 * Runs the window service against a real child process, a bash script standing in for the
 * workspace, and checks what passes between them. Opening a profile writes a request line to the
 * child, and event lines the child prints come back through the callbacks registered for that
 * profile. Tests steer the child by files in a temporary directory, which must exist before the
 * request or shutdown they belong to. Requests and events arrive asynchronously, so tests wait for
 * them by running the event loop. Process ids are used to tell sharing, restarting and ending
 * apart.
 */
#include "features/database_services/workspace/database_window_service.h"
#include "features/database_services/workspace/database_workspace_events.h"
#include "http_responder.h"
#include "later_profile_store.h"
#include "cloud/api_service.h"
#include "test_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <unistd.h>

namespace protocol = database_workspace_protocol;

namespace {

// Stands in for the workspace process: records each request line, then prints what the test
// left in reply-<n> and ends when exit-<n> exists; prints on-exit when its input closes and
// on-term on SIGTERM. With ignore-term it ignores SIGTERM and outlives its closed input.
constexpr char kChildScript[] = R"sh(#!/bin/bash
dir="$1"
if [ -f "$dir/ignore-term" ]; then
  trap '' TERM
else
  trap '[ -f "$dir/on-term" ] && cat "$dir/on-term"; exit 0' TERM
fi
n=0
while IFS= read -r line; do
  n=$((n+1))
  printf '%s\n' "$line" >> "$dir/requests"
  [ -f "$dir/reply-$n" ] && cat "$dir/reply-$n"
  [ -f "$dir/exit-$n" ] && exit 0
done
[ -f "$dir/on-exit" ] && cat "$dir/on-exit"
[ -f "$dir/ignore-term" ] && exec sleep 600
exit 0
)sh";

// Waits, without running the event loop, until the process has died and awaits reaping.
bool becameZombie(qint64 pid)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // If the entry cannot be opened the process has been reaped already, which counts as dead
        // too.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = stat.readAll();
        // The process name stands in parentheses and may itself contain spaces or ")", so the
        // search starts from the last one. In "12 (bash) Z 1" the state is two characters after
        // it.
        if (fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z")
            return true;
        // Sleeps instead of running the event loop, because the loop would let QProcess notice the
        // death and end the very state the test wants.
        QThread::msleep(5);
    }
    return false;
}

// Name and password are derived from the id, so a request read back from the child shows which
// profile it came from.
DatabaseProfile profileNamed(const QString &id)
{
    DatabaseProfile profile;
    profile.id = id;
    profile.name = QStringLiteral("Profile ") + id;
    profile.engine = DatabaseEngine::postgresql;
    profile.password = QStringLiteral("pw-") + id;
    return profile;
}

// Builds the line a workspace would print, using the same protocol code the service reads it with.
QString historyLine(const QString &profileId, const QStringList &sqls)
{
    QList<DatabaseQueryHistoryRecord> history;
    for (const QString &sql : sqls) {
        DatabaseQueryHistoryRecord record;
        record.sql = sql;
        history.append(record);
    }
    return protocol::encodeHistoryEvent(history, profileId);
}

// What the main side received, per profile.
struct Received {
    // All profiles write into this one list, so it also shows the order in which their events were
    // applied.
    QStringList events;

    // The callbacks keep a pointer to this object, so it must outlive the service that holds them.
    DatabaseWorkspaceCallbacks callbacks(const QString &profileId, bool withAudit = false)
    {
        DatabaseWorkspaceCallbacks result;
        result.exportSchedulesChanged = [this, profileId](QList<DatabaseExportSchedule> list) {
            return record(profileId + QStringLiteral(" schedules ") + QString::number(list.size()));
        };
        result.savedQueriesChanged = [this, profileId](QList<DatabaseSavedQuery> list) {
            QStringList names;
            for (const auto &query : list)
                names.append(query.name);
            return record(profileId + QStringLiteral(" queries ") + names.join(QLatin1Char(',')));
        };
        result.queryHistoryChanged = [this, profileId](QList<DatabaseQueryHistoryRecord> list) {
            QStringList sqls;
            for (const auto &entry : list)
                sqls.append(entry.sql);
            return record(profileId + QStringLiteral(" history ") + sqls.join(QLatin1Char(',')));
        };
        // Without the flag the audit callback stays empty, which lets a test check that audits for
        // such a profile are dropped.
        if (withAudit) {
            result.audit = [this, profileId](DatabaseWorkspaceAuditEvent event) {
                return record(profileId + QStringLiteral(" audit ") + event.operation + QLatin1Char('/') + event.status);
            };
        }
        return result;
    }

    // Takes the text by value because the coroutine suspends before using it; a reference to the
    // caller's temporary would be gone by then.
    QCoro::Task<> record(QString event)
    {
        // Applied a turn later, as a cloud save would be.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await qCoro(&timer, &QTimer::timeout);
        events.append(event);
    }
};

class WindowServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString script = dir.filePath(QStringLiteral("child.sh"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kChildScript);
        // Closing flushes the script to disk before bash is asked to read it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only sets up the command; the child starts with the first open. The directory is passed
        // as the script's $1, where it looks for its control files and records requests.
        service = std::make_unique<DatabaseWindowService>(
            DatabaseWindowService::Command{QStringLiteral("/bin/bash"), {script, dir.path()}});
    }

    // Ends the text with a line break so that the last line is complete too. An empty list still
    // creates the file, which is all that exit-1 or ignore-term need.
    void leave(const QString &name, const QStringList &lines) { leaveBytes(name, lines.join(QLatin1Char('\n')).toUtf8() + '\n'); }
    void leaveBytes(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Returns an empty list while the file does not exist, so it can be polled before the child
    // has read anything.
    QStringList requests()
    {
        QFile file(dir.filePath(QStringLiteral("requests")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList requestedProfiles()
    {
        QStringList ids;
        for (const QString &line : requests())
            ids.append(protocol::decodeOpenRequest(line).profile.id);
        return ids;
    }
    // Returns when the service's open has finished, which does not mean the child has read the
    // request; tests that need that wait on requests(). A failed open throws from here.
    void open(const QString &id, bool withAudit = false)
    {
        runTask(service->open({profileNamed(id), std::nullopt, QStringLiteral("device"), QString()},
                              received.callbacks(id, withAudit)));
    }

    // Members are destroyed in reverse order: the service first, then the receiver its callbacks
    // point to, and the directory the child uses last.
    QTemporaryDir dir;
    Received received;
    std::unique_ptr<DatabaseWindowService> service;
};

TEST_F(WindowServiceTest, ProfilesShareOneWorkspaceAndEventsReachTheirOwn)
{
    // Printed after the second request, when both profiles are registered. Only four of these
    // lines may have an effect; the rest are no event, malformed, addressed to nobody or without a
    // callback. The empty SQL entry must be dropped as well, otherwise the event would read
    // "select 1,".
    leave(QStringLiteral("reply-2"),
          {QStringLiteral("plain diagnostic"), kDatabaseWorkspaceEventPrefix + QStringLiteral("{not json"),
           historyLine(QStringLiteral("b"), {QStringLiteral("select 2")}),
           historyLine(QStringLiteral("a"), {QStringLiteral("select 1"), QString()}),
           // Of an unregistered profile, and a blank id while two are registered: nobody's.
           historyLine(QStringLiteral("zzz"), {QStringLiteral("select 3")}),
           historyLine(QStringLiteral("  "), {QStringLiteral("select 4")}),
           // An audit of a profile registered without an audit callback.
           protocol::encodeAuditEvent({QStringLiteral("a"), QStringLiteral("query"), QStringLiteral("blocked"),
                                       QStringLiteral("drop table t"), {}}),
           protocol::encodeAuditEvent({QStringLiteral("b"), QStringLiteral("query"), QStringLiteral("blocked"),
                                       QStringLiteral("drop table t"), {}}),
           protocol::encodeSchedulesEvent({DatabaseExportSchedule{}}, QStringLiteral("b"))});
    open(QStringLiteral("a"));
    const qint64 first = service->processId();
    ASSERT_NE(first, 0);
    open(QStringLiteral("b"), true);
    // The same process id shows that the second profile joined the running child instead of
    // starting another.
    EXPECT_EQ(service->processId(), first);
    ASSERT_TRUE(waitUntil([&] { return requests().size() >= 2; }));
    EXPECT_EQ(requestedProfiles(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(protocol::decodeOpenRequest(requests().first()).profile.password, QStringLiteral("pw-a"));

    waitUntil([&] { return received.events.size() >= 4; });
    // Waiting for four events would stop too early to see a wrong fifth one, so the loop runs on a
    // little.
    runEventsFor(100);
    EXPECT_EQ(received.events, (QStringList{QStringLiteral("b history select 2"), QStringLiteral("a history select 1"),
                                            QStringLiteral("b audit query/blocked"), QStringLiteral("b schedules 1")}));
}

TEST_F(WindowServiceTest, LoneProfileTakesLinesWithoutIdAndBadUtf8IsReplaced)
{
    // A blank id is accepted here because only one profile is registered, so there is no doubt
    // whom the line belongs to.
    QByteArray reply = historyLine(QStringLiteral(" "), {QStringLiteral("select 1")}).toUtf8() + '\n';
    DatabaseSavedQuery query;
    query.name = QStringLiteral("NAME");
    // The bad byte is put in after encoding, since a QString could not carry it. One undecodable
    // byte becomes one U+FFFD and the rest of the line survives; the CRLF ending is accepted as
    // well.
    reply += protocol::encodeSavedQueriesEvent({query}, QStringLiteral("a")).toUtf8().replace("NAME", "n\xff") + "\r\n";
    leaveBytes(QStringLiteral("reply-1"), reply);
    open(QStringLiteral("a"));
    waitUntil([&] { return received.events.size() >= 2; });
    EXPECT_EQ(received.events, (QStringList{QStringLiteral("a history select 1"),
                                            QStringLiteral("a queries n") + QChar(0xFFFD)}));
}

TEST_F(WindowServiceTest, LinesWrittenJustBeforeExitAreAppliedThenRegistrationsGo)
{
    leave(QStringLiteral("reply-1"), {historyLine(QStringLiteral("a"), {QStringLiteral("select last")})});
    leave(QStringLiteral("exit-1"), {});
    // Connected before the open, because the child exits right after its first reply and the
    // signal could otherwise be missed.
    QSignalSpy ended(service.get(), &DatabaseWindowService::workspaceEnded);
    open(QStringLiteral("a"));
    waitUntil([&] { return !ended.isEmpty(); });
    EXPECT_EQ(service->processId(), 0);
    // The callback finishes a turn later than the line is read, so the event may still be on its
    // way when the signal comes.
    waitUntil([&] { return !received.events.isEmpty(); });
    EXPECT_EQ(received.events, QStringList{QStringLiteral("a history select last")});
}

TEST_F(WindowServiceTest, KilledWorkspaceIsRestartedByTheNextOpen)
{
    open(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 1; }));
    const qint64 first = service->processId();
    ASSERT_GT(first, 0); // never the process group
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    // Dead, but before the event loop has heard of it: the next open finds out by writing.
    ASSERT_TRUE(becameZombie(first));
    // The write to the dead child must lead to a new process and the request being sent to that
    // one, without an error reaching the caller.
    open(QStringLiteral("b"));
    const qint64 second = service->processId();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(waitUntil([&] { return requests().size() >= 2; }));
    // Both children append to the same file. The new one gets only the profile being opened; the
    // earlier request is not sent again.
    EXPECT_EQ(requestedProfiles(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(WindowServiceTest, TerminateAppliesLastLinesAndEndsAtOnceWithoutWorkspace)
{
    // With no child running there is nothing to wait for, so this must not take the grace period.
    QElapsedTimer clock;
    clock.start();
    runTask(service->terminateAllWorkspaces());
    EXPECT_LT(clock.elapsed(), 1000);

    // Written on the way out, whether the closed input or SIGTERM ends it.
    const QStringList last{historyLine(QStringLiteral("a"), {QStringLiteral("select bye")})};
    leave(QStringLiteral("on-exit"), last);
    leave(QStringLiteral("on-term"), last);
    open(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 1; }));
    runTask(service->terminateAllWorkspaces());
    EXPECT_EQ(service->processId(), 0);
    waitUntil([&] { return !received.events.isEmpty(); });
    ASSERT_FALSE(received.events.isEmpty());
    // Either way of ending may print the line, and a SIGTERM during the normal exit could print it
    // twice, so the number of events is left open.
    for (const QString &event : received.events)
        EXPECT_EQ(event, QStringLiteral("a history select bye"));
    // The next open starts a new workspace.
    open(QStringLiteral("b"));
    EXPECT_NE(service->processId(), 0);
}

TEST_F(WindowServiceTest, WorkspaceRunsInItsOwnSessionAndTerminateStillEndsIt)
{
    open(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 1; }));
    const auto pid = static_cast<pid_t>(service->processId());
    ASSERT_GT(pid, 0);
    // Out of the app's process group, a Ctrl+C in the app's terminal does not reach it.
    EXPECT_NE(::getpgid(pid), ::getpgrp());
    // A session leader has its own pid as session id, so this shows that the child started a new
    // session.
    EXPECT_EQ(::getsid(pid), pid);
    runTask(service->terminateAllWorkspaces());
    EXPECT_EQ(service->processId(), 0);
    // Signal 0 only asks whether the process exists. A zombie would still be found, so failure
    // means that it has been reaped as well.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(WindowServiceTest, WorkspaceIgnoringSigtermIsKilledAfterTheGrace)
{
    // Must be there before the child starts, as the script picks its trap once at the top. An
    // ignored signal stays ignored across exec, so the final sleep resists SIGTERM too and only
    // SIGKILL ends it.
    leave(QStringLiteral("ignore-term"), {});
    open(QStringLiteral("a"));
    // Its handlers are set once it has read a request.
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 1; }));
    const qint64 pid = service->processId();
    ASSERT_GT(pid, 0);
    QElapsedTimer clock;
    clock.start();
    runTask(service->terminateAllWorkspaces());
    const qint64 took = clock.elapsed();
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(took, DatabaseWindowService::kTerminateGraceMs * 95 / 100 - 50);
    EXPECT_EQ(service->processId(), 0);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(WindowServiceTest, MissingProgramFailsTheOpen)
{
    // Replaces the fixture's service, which has not started a child yet, with one whose program
    // does not exist.
    service = std::make_unique<DatabaseWindowService>(
        DatabaseWindowService::Command{dir.filePath(QStringLiteral("missing")), {}});
    EXPECT_ANY_THROW(open(QStringLiteral("a")));
    EXPECT_EQ(service->processId(), 0);
}

TEST_F(WindowServiceTest, EventsSaveTheProfileAndPostMaskedAudits)
{
    // The real callbacks are used here instead of the recording ones, with a profile store held in
    // memory and a local HTTP server as the cloud, so both effects can be inspected.
    LaterProfileStore store;
    store.loaded = {profileNamed(QStringLiteral("a"))};
    DatabaseProfilesNotifier profiles(store);
    // The store has to be loaded first, so that the history event finds profile "a" to save into.
    profiles.reset(QStringLiteral("account"));
    runTask(profiles.load());
    HttpResponder cloud;
    ApiService api(cloud.baseUrl());

    DatabaseProfile shared = profileNamed(QStringLiteral("a"));
    shared.isShared = true;
    shared.accessId = 17;
    // The password appears both in the statement and in the quoted error text, so masking only the
    // SQL would still let it out through the metadata.
    DatabaseWorkspaceAuditEvent audit{QStringLiteral("a"), QStringLiteral("query"), QStringLiteral("success"),
                                      QStringLiteral("ALTER USER bob IDENTIFIED BY 'hunter2'"),
                                      QJsonObject{{QStringLiteral("statement_kind"), QStringLiteral("security")},
                                                  {QStringLiteral("error"), QStringLiteral("near 'hunter2' at line 1")}}};
    leave(QStringLiteral("reply-1"), {historyLine(QStringLiteral("a"), {QStringLiteral("select 1")}),
                                      protocol::encodeAuditEvent(audit)});
    leave(QStringLiteral("exit-1"), {});
    // Calls the service directly because the fixture's open() would register the recording
    // callbacks.
    runTask(service->open({shared, std::nullopt, QStringLiteral("device"), QString()},
                          databaseWorkspaceCallbacks(profiles, api, shared)));
    // The save and the post run independently and may finish in either order, so both are awaited.
    waitUntil([&] { return !store.saved.isEmpty() && !cloud.requests.isEmpty(); });
    ASSERT_EQ(store.saved.last().queryHistory.size(), 1);
    EXPECT_EQ(store.saved.last().queryHistory.first().sql, QStringLiteral("select 1"));
    // The 17 in the path is the profile's accessId, not its id "a".
    EXPECT_EQ(cloud.requests.first().target, "/api/projects/database-access/17/runtime-audit");
    const QJsonObject body = QJsonDocument::fromJson(cloud.requests.first().body).object();
    EXPECT_FALSE(body.value(QStringLiteral("sql")).toString().contains(QStringLiteral("hunter2")));
    // Masking removes the secret but keeps the rest of the statement readable for the audit.
    EXPECT_TRUE(body.value(QStringLiteral("sql")).toString().startsWith(QStringLiteral("ALTER USER bob IDENTIFIED BY")));
    EXPECT_EQ(body.value(QStringLiteral("status")), QStringLiteral("success"));
    EXPECT_FALSE(body.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("error")).toString().contains(
        QStringLiteral("hunter2")));
    EXPECT_EQ(body.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("statement_kind")),
              QStringLiteral("security"));
    // A profile of one's own posts no audit.
    EXPECT_FALSE(databaseWorkspaceCallbacks(profiles, api, profileNamed(QStringLiteral("b"))).audit);
}

} // namespace
