/*
 * Builds profiles for the test servers and hosts a real workspace window whose event lines are
 * kept for the tests. A test opens a profile in the fixture, sets the editor's text on the
 * returned screen, runs it, and then decodes the collected lines as history or audit events. The
 * owner helpers go to the servers directly through a session of their own, so their statements
 * leave nothing in those lines.
 */
#pragma once

// The workspace window in the test process on the real servers of
// tests/support/database_servers, with the event lines it writes and the paths its file
// choosers answer.
#include "database_test.h"
#include "features/database_services/runtime/database_runtime_service.h"
#include "features/database_services/workspace/database_workspace_protocol.h"
#include "features/database_workspace/query/database_query_runner.h"
#include "features/database_workspace/screen/database_ai_side.h"
#include "features/database_workspace/screen/database_screen_tools.h"
#include "features/database_workspace/screen/database_workspace_screen.h"
#include "features/database_workspace/screen/database_workspace_window.h"
#include "passed_paths.h"

inline DatabaseProfile serverProfile(const QString &id, DatabaseEngine engine, int port)
{
    DatabaseProfile profile;
    profile.id = id;
    profile.name = QStringLiteral("db ") + id;
    profile.engine = engine;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.password = DatabaseServers::shared().password();
    // A Redis profile carries only the password, with no user name or database parameter.
    if (engine == DatabaseEngine::redis)
        return profile;
    profile.username = DatabaseServers::kUser;
    profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
    return profile;
}

inline DatabaseProfile pgProfile(const QString &id = QStringLiteral("pg"))
{
    return serverProfile(id, DatabaseEngine::postgresql, DatabaseServers::shared().pgPort());
}

inline DatabaseQueryResult ownerRuns(const QString &sql)
{
    const DatabaseProfile owner = pgProfile();
    // Each call connects anew and closes again, so session state such as SET or an open
    // transaction does not reach the next call.
    std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(owner));
    DatabaseQueryResult result = runTask(session->query(sql, 0));
    runTask(session->close());
    return result;
}

inline DatabaseProfile mariaProfile()
{
    return serverProfile(QStringLiteral("maria"), DatabaseEngine::mysql, DatabaseServers::shared().mariadbPort());
}

inline DatabaseQueryResult mariaOwnerRuns(const QString &sql)
{
    std::unique_ptr<DatabaseSession> session = runTask(DatabaseRuntimeService().connect(mariaProfile()));
    DatabaseQueryResult result = runTask(session->query(sql, 0));
    runTask(session->close());
    return result;
}

struct WorkspaceFixture {
    // Every line the window emits, in order; the decoders below read it and leave it unchanged.
    QStringList events;
    std::shared_ptr<PassedPaths> files = std::make_shared<PassedPaths>();
    // The assistant's OpenAI address (a provider stand-in).
    QString openAiUrl;
    // Must stay the last member. Its construction calls options(), which reads files and
    // openAiUrl, and its callback appends to events, so those have to exist before it and outlive
    // it.
    DatabaseWorkspaceWindow window;

    // The callback captures this, so the fixture must stay at the address where it was built.
    explicit WorkspaceFixture(QString openAi = {})
        : openAiUrl(std::move(openAi)), window(nullptr, [this](const QString &line) { events.append(line); }, options())
    {
    }
    DatabaseWorkspaceOptions options()
    {
        DatabaseWorkspaceOptions options;
        options.files = files;
        options.openAiUrl = openAiUrl;
        return options;
    }
    DatabaseWorkspaceScreen *open(const DatabaseProfile &profile, std::optional<AiProviderConfig> ai = std::nullopt)
    {
        window.open({profile, std::move(ai), QStringLiteral("device"), QString()});
        DatabaseWorkspaceScreen *screen = window.screen(window.currentIndex());
        // Either outcome ends the wait, so a refused connection does not run into the timeout. The
        // screen is returned in both cases, and callers check connected() themselves.
        EXPECT_TRUE(waitUntil([&] { return screen->connected() || screen->status() == "Connection failed"; }));
        return screen;
    }
    // Suits statements that need no answer while they run. When a dialog must be confirmed first,
    // the caller starts the task, clicks, and then passes it in.
    static void run(DatabaseWorkspaceScreen *screen, QCoro::Task<> task)
    {
        runTask(std::move(task));
        EXPECT_FALSE(screen->running());
    }
    // Keeps one list per history event, in the order written, so last() is the newest event. Lines
    // that do not decode as history are skipped.
    QList<QList<DatabaseQueryHistoryRecord>> histories() const
    {
        QList<QList<DatabaseQueryHistoryRecord>> found;
        for (const QString &line : events) {
            if (auto history = database_workspace_protocol::decodeHistoryEvent(line))
                found.append(*history);
        }
        return found;
    }
    // Decodes the lines again on each call, so a list taken earlier does not grow with later runs.
    QList<DatabaseWorkspaceAuditEvent> audits() const
    {
        QList<DatabaseWorkspaceAuditEvent> found;
        for (const QString &line : events) {
            if (auto audit = database_workspace_protocol::decodeAuditEvent(line))
                found.append(*audit);
        }
        return found;
    }
};
