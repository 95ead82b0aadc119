/*
 * Drives a WorkspacesNotifier through a real ApiService against an in-process HTTP responder, and
 * checks the state it shows after creates, renames, moves, deletes and refreshes. The fixture's
 * handler turns requests into changes of a shared JSON array, while its delay and status fields
 * let a test hold an answer back or refuse a delete. Tests either run a task to its end, or leave
 * one pending and wait on a condition to fix the order in which requests overlap. Expectations
 * then compare the notifier's list, selection, error and return values with what the cloud holds.
 */
#include "features/workspaces/workspaces_notifier.h"

#include "http_responder.h"
#include "l10n/localization_scope.h"
#include "cloud/api_service.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace {

// The cloud keeps the workspaces in memory and answers like the local one: a POST gets
// the next id, a PUT replaces the body, GET lists them.
struct WorkspacesTest : ::testing::Test {
    WorkspacesTest()
    {
        // The handler changes or serializes the rows when it runs, and a delay only holds back the
        // finished answer. A delayed GET therefore carries the list from before any later write,
        // and a delayed POST has already added its row.
        cloud.handler = [this](const HttpResponder::Request &request) -> HttpResponder::Answer {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (request.method == "GET")
                return {200, QJsonDocument(rows).toJson(), "application/json", false, {}, false, getDelayMs};
            if (request.method == "POST") {
                QJsonObject made = body;
                made.insert("id", nextId++);
                // The sort order starts equal to the id, so workspaces created in turn get 1, 2, 3
                // and list in creation order.
                made.insert("sort_order", made.value("id"));
                rows.append(made);
                return {200, QJsonDocument(made).toJson(), "application/json", false, {}, false, postDelayMs};
            }
            // The id is the last path segment. Text that is no number gives 0, which matches no
            // created row because ids start at 1, so the request ends in the 404.
            const qint64 id = request.target.mid(request.target.lastIndexOf('/') + 1).toLongLong();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                if (rows[i].toObject().value("id").toInteger() != id)
                    continue;
                if (request.method == "DELETE") {
                    // A refused delete returns before the row is removed, so the cloud's list
                    // stays whole.
                    if (deleteStatus != 200)
                        return {deleteStatus, R"({"message":"Refused."})"};
                    rows.removeAt(i);
                    return {200, "{}"};
                }
                // The body replaces the whole row and only the id is put back from the path. A PUT
                // that left out the sort order would lose it here.
                QJsonObject replaced = body;
                replaced.insert("id", id);
                rows[i] = replaced;
                return {200, QJsonDocument(replaced).toJson()};
            }
            return {404, R"({"message":"Not found."})"};
        };
    }

    // Ids in the order the notifier shows them, not the order of the cloud's rows.
    QList<qint64> ids() const
    {
        QList<qint64> found;
        for (const Workspace &workspace : workspaces.state().workspaces)
            found.append(workspace.id);
        return found;
    }

    QList<QJsonObject> bodiesOf(const QByteArray &method) const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : cloud.requests)
            if (request.method == method)
                bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

    HttpResponder cloud;
    QJsonArray rows;
    qint64 nextId = 1;
    int getDelayMs = 0;
    int postDelayMs = 0;
    int deleteStatus = 200;
    // Declaration order matters: the responder must exist before its base URL is read, and the
    // notifier is built on the API service. Destruction runs the other way round.
    ApiService api{cloud.baseUrl()};
    WorkspacesNotifier workspaces{api};
};

TEST_F(WorkspacesTest, ACreateThatARefreshOvertookIsShownOnce)
{
    runTask(workspaces.create(QStringLiteral("Ops")));
    // The POST is slow; a refresh that starts after the cloud made the workspace ends
    // first and already lists it.
    postDelayMs = 400;
    bool created = false;
    // The lambda is kept in a named variable because its coroutine reaches the captures through
    // the closure object, which must outlive the suspended task.
    auto creating = [&]() -> QCoro::Task<> { created = co_await workspaces.create(QStringLiteral("Dev")); };
    QCoro::Task<> pending = creating();
    // The row appears as soon as the cloud handles the POST, while its answer is still held for
    // 400 ms. Waiting for it makes sure the refresh below reads a list that already has id 2.
    ASSERT_TRUE(waitUntil([&] { return rows.size() == 2; }));
    runTask(workspaces.refresh());
    EXPECT_EQ(ids(), (QList<qint64>{1, 2}));
    ASSERT_TRUE(waitUntil([&] { return created; }));
    EXPECT_EQ(ids(), (QList<qint64>{1, 2})) << "the create found it in the list and did not add it again";
    EXPECT_EQ(workspaces.state().selectedWorkspaceId, 2);
}

// The cloud answers a list read before a write, but the answer arrives after the write
// ended: the list must not undo the write (the new workspace gone, the old name back,
// the deleted one back).
TEST_F(WorkspacesTest, AListReadAcrossAWriteNeverUndoesIt)
{
    for (const char *name : {"A", "B", "C"})
        runTask(workspaces.create(QString::fromLatin1(name)));
    const auto names = [](const QList<Workspace> &list) {
        QStringList found;
        for (const Workspace &workspace : list)
            found.append(workspace.name);
        return found;
    };
    const auto cloudNames = [&] {
        QList<Workspace> list;
        for (const QJsonValue &row : rows)
            list.append(Workspace::fromJson(row.toObject()));
        // Rows sit in insertion order, so they are sorted by the app's own rule before the names
        // are compared.
        Workspace::sort(list);
        return names(list);
    };
    // Each write reads the state only when called, so it builds on the one before: A, B, C gains
    // D, then A becomes Alpha, then index 1, B, is deleted.
    const std::vector<std::pair<const char *, std::function<QCoro::Task<bool>()>>> writes{
        {"create", [&] { return workspaces.create(QStringLiteral("D")); }},
        {"rename", [&] { return workspaces.rename(workspaces.state().workspaces[0], QStringLiteral("Alpha")); }},
        {"delete", [&] { return workspaces.remove(workspaces.state().workspaces[1]); }},
    };
    for (const auto &[kind, write] : writes) {
        const qsizetype sent = cloud.requests.size();
        getDelayMs = 400;
        bool refreshed = false;
        auto refreshing = [&]() -> QCoro::Task<> {
            co_await workspaces.refresh();
            refreshed = true;
        };
        QCoro::Task<> pending = refreshing();
        // The write may start only once the GET has reached the cloud; otherwise the list could be
        // read after the write and the test would prove nothing.
        ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() > sent; })) << kind;
        // Later GETs answer without delay, so only the refresh already under way stays slow.
        getDelayMs = 0;
        EXPECT_TRUE(runTask(write())) << kind;
        ASSERT_TRUE(waitUntil([&] { return refreshed; })) << kind;
        EXPECT_EQ(names(workspaces.state().workspaces), cloudNames()) << kind;
        EXPECT_FALSE(workspaces.state().isLoading) << kind;
    }
}

TEST_F(WorkspacesTest, MovingSendsTheNewPlacesAndARenameKeepsItsPlace)
{
    for (const char *name : {"A", "B", "C"})
        runTask(workspaces.create(QString::fromLatin1(name)));
    ASSERT_EQ(ids(), (QList<qint64>{1, 2, 3}));
    cloud.requests.clear();

    EXPECT_TRUE(runTask(workspaces.move(workspaces.state().workspaces[2], 0)));
    EXPECT_EQ(ids(), (QList<qint64>{3, 1, 2}));
    for (const QJsonObject &body : bodiesOf("PUT"))
        EXPECT_TRUE(body.contains("name") && body.contains("sort_order"));
    EXPECT_EQ(bodiesOf("PUT").size(), 1) << "sort orders 1, 2, 3 become 0, 1, 2: only the moved one changes";

    // The surrounding spaces are expected to be trimmed: the name reads back as "Last" after the
    // refresh.
    EXPECT_TRUE(runTask(workspaces.rename(workspaces.state().workspaces[0], QStringLiteral("  Last  "))));
    runTask(workspaces.refresh());
    EXPECT_EQ(ids(), (QList<qint64>{3, 1, 2})) << "the cloud kept the order after the rename";
    EXPECT_EQ(workspaces.state().workspaces[0].name, QStringLiteral("Last"));

    // A move to the place it already has, or to index 5 in a list of three, answers false.
    EXPECT_FALSE(runTask(workspaces.move(workspaces.state().workspaces[0], 0)));
    EXPECT_FALSE(runTask(workspaces.move(workspaces.state().workspaces[0], 5)));
}

TEST_F(WorkspacesTest, DeleteAnswersWhetherTheCloudDeleted)
{
    for (const char *name : {"A", "B"})
        runTask(workspaces.create(QString::fromLatin1(name)));
    deleteStatus = 409;
    EXPECT_FALSE(runTask(workspaces.remove(workspaces.state().workspaces[0])));
    EXPECT_EQ(workspaces.state().error, QStringLiteral("Refused."));
    EXPECT_EQ(ids().size(), 2);
    deleteStatus = 200;
    EXPECT_TRUE(runTask(workspaces.remove(workspaces.state().workspaces[0])));
    EXPECT_EQ(ids(), QList<qint64>{2});
    // The cloud would accept this delete, since its status is back to 200 and it has no rule about
    // the last row. The refusal comes from the notifier.
    EXPECT_FALSE(runTask(workspaces.remove(workspaces.state().workspaces[0])));
    EXPECT_EQ(workspaces.state().error, QStringLiteral("The last workspace cannot be deleted."));
}

// What the user reads of the workspaces' failures, in German: the sentence of each
// failure's kind; the cloud's own words as they came.
TEST_F(WorkspacesTest, FailuresReadInGerman)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    struct Case {
        const char *name;
        QByteArray rows;
        int deleteStatus;
        bool remove;
        QString shown;
    };
    const QList<Case> cases{
        {"a record the app cannot read", R"([{"id":1,"name":7}])", 200, false,
         QStringLiteral("Der Server hat eine ungültige Antwort gesendet.")},
        {"the last workspace", R"([{"id":1,"name":"A","sort_order":1}])", 200, true,
         QStringLiteral("Der letzte Arbeitsbereich kann nicht gelöscht werden.")},
        {"the cloud refuses", R"([{"id":1,"name":"A","sort_order":1},{"id":2,"name":"B","sort_order":2}])", 409, true,
         QStringLiteral("Refused.")},
    };
    for (const Case &c : cases) {
        rows = QJsonDocument::fromJson(c.rows).array();
        deleteStatus = c.deleteStatus;
        // The rows were swapped behind the notifier's back, so it must load them before there is
        // anything to remove.
        runTask(workspaces.refresh());
        if (c.remove)
            runTask(workspaces.remove(workspaces.state().workspaces.value(0)));
        EXPECT_EQ(workspaces.state().error, c.shown) << c.name;
    }
}

} // namespace
