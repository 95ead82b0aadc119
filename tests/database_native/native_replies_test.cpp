// The app's side of libdbnative: replies decoded into results and errors, payloads
// released once, the query tag, the row limit and the facade's open and close.
#include "features/database/connection/connection_wrapper.h"
#include "test_loop.h"

#include <QLibrary>
#include <gtest/gtest.h>

namespace {

// Answers -1 when the library or the symbol cannot be found, so a wrong path fails a check against
// 0 instead of passing it. QLibrary does not unload when it goes out of scope, so the counters
// keep their values between calls.
int fakeCounter(const char *name)
{
    QLibrary library(qEnvironmentVariable("TARVEX_DBNATIVE_LIBRARY"));
    const auto fn = reinterpret_cast<int (*)()>(library.resolve(name));
    return fn ? fn() : -1;
}

// The string serves as a script for the fake library: "ok" opens a connection, and other texts
// make it answer with a failure or another event.
ConnectValue fakeValue(const QString &dsn)
{
    ConnectValue value;
    value.target = DbFileTarget{dsn}; // SQLite passes the file on as the connection string
    return value;
}

std::unique_ptr<ConnectionWrapper> openFake()
{
    return runTask(ConnectionWrapper::open(fakeValue(QStringLiteral("ok")), DatabaseType::sqlite, nullptr));
}

QString failureText(QCoro::Task<BaseQueryResult> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return errorMessage(error);
    }
    return QStringLiteral("no failure");
}

// Flattens the rows into one list, row by row and cell by cell. A null becomes <null>, so it
// cannot be mistaken for an empty string.
QStringList texts(const BaseQueryResult &result)
{
    QStringList out;
    for (const QueryResultRow &row : result.rows)
        for (const DbQueryValue &value : row.values)
            out.append(value.asString().value_or(QStringLiteral("<null>")));
    return out;
}

// Waits up to five seconds for the count to reach 0. The result of the wait is dropped because the
// check after it also prints the number still held.
void expectAllReleased()
{
    waitUntil([] { return fakeCounter("fake_dbnative_outstanding") == 0; }, 5000);
    EXPECT_EQ(fakeCounter("fake_dbnative_outstanding"), 0);
}

TEST(NativeReplies, CellsAndCountsDecode)
{
    auto db = openFake();
    // The statement is a script too: spaces part the events, bars part the cells of a row, and %20
    // puts a space inside a value.
    const BaseQueryResult cells = runTask(db->query(QStringLiteral(
        "header:n,s,b,u,f,d,t,x row:int=-5|str=h%20i|bytes=ff41|uint=18446744073709551615|float=1.5|double=1e21|dt=0|null done")));
    EXPECT_EQ(cells.columns.at(0).dataType, DataType::number);
    EXPECT_EQ(cells.columns.at(1).dataType, DataType::char_);
    // The byte ff is never valid UTF-8 and turns into U+FFFD, while 41 is the letter A.
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, and dt=0 is the
    // start of the Unix epoch.
    EXPECT_EQ(texts(cells), QStringList({"-5", "h i", QString(QChar(0xFFFD)) + "A", "18446744073709551615", "1.5", "1e+21",
                                         "1970-01-01T00:00:00.000Z", "<null>"}));
    // A header without columns but with a count, as an update answers: no cells, seven affected
    // rows.
    const BaseQueryResult update = runTask(db->query(QStringLiteral("header#7 done")));
    EXPECT_TRUE(update.columns.isEmpty());
    EXPECT_EQ(update.affectedRows, 7u);
    runTask(db->close());
    expectAllReleased();
}

TEST(NativeReplies, MalformedAndFailedStreams)
{
    auto db = openFake();
    // A header has to come before rows or the end. A cancel before it makes the query fail, while
    // one after rows keeps them. An error event with its own text passes it on; error0 gets a
    // fixed message.
    const std::pair<const char *, const char *> cases[] = {
        {"done", "No header received"},
        {"row:int=1 done", "No header received before row"},
        {"header:a error0", "dbnative_query_stream failed"},
        {"header:a row:int=1 error:boom%20now", "boom now"},
        {"cancel done", "The statement was cancelled."},
        {"header:a kind:4", "unexpected DBNATIVE_STREAM_EVENT_CONN_OPEN_OK in query stream"},
        {"header:a kind:5", "unexpected DBNATIVE_STREAM_EVENT_CONN_CLOSE_OK in query stream"},
        {"header:a kind:6", "unexpected DBNATIVE_STREAM_EVENT_CONN_ERROR in query stream"},
        {"header:a kind:7", "unexpected DBNATIVE_STREAM_EVENT_KILL_OK in query stream"},
        {"header:a kind:10", "Unknown value for dbnative_stream_event_type_t: 10"},
        {"header:a kind:9", "missing rows payload"},
        {"header:a row:kind9 done", "Unknown value for dbnative_query_value_type_t: 9"},
        {"missing:0", "missing header payload"},
        {"header:a missing:1", "missing row payload"},
    };
    for (const auto &[script, message] : cases)
        EXPECT_EQ(failureText(db->query(QString::fromUtf8(script))), QString::fromUtf8(message)) << script;
    // The connection takes statements after each failure.
    EXPECT_EQ(texts(runTask(db->query(QStringLiteral("header:a row:int=1 done")))), QStringList({"1"}));
    runTask(db->close());
    expectAllReleased();
}

TEST(NativeReplies, CancelAfterRowsKeepsWhatCame)
{
    auto db = openFake();
    // The query stops collecting at the cancel, so the 4 that follows it is missing from the
    // result.
    const BaseQueryResult partial =
        runTask(db->query(QStringLiteral("header:a row:int=1 row:int=2 row:int=3 cancel row:int=4 done")));
    EXPECT_EQ(texts(partial), QStringList({"1", "2", "3"}));
    // A stream itself goes on after a cancel item, up to its end.
    std::unique_ptr<QueryStream> stream = db->queryStream(QStringLiteral("header:a row:int=1 cancel row:int=2 done"));
    QStringList kinds;
    for (;;) {
        std::optional<QueryStreamItem> item = runTask(stream->next());
        if (!item)
            break;
        // Each row event comes out as an item of its own, which gives one "row" before the cancel
        // and one after it.
        kinds.append(std::holds_alternative<QueryStreamItemHeader>(*item) ? "header"
                     : std::holds_alternative<QueryStreamItemRows>(*item) ? "row"
                                                                          : "cancel");
    }
    EXPECT_EQ(kinds, QStringList({"header", "row", "cancel", "row"}));
    stream.reset();
    runTask(db->close());
    expectAllReleased();
}

TEST(NativeReplies, LimitStopsReadingAndReleasesWhatWasLeft)
{
    auto db = openFake();
    // Rows 3 to 5 lie beyond the limit of 2, yet their payloads count as outstanding until they
    // are released, which the last line checks.
    const BaseQueryResult limited =
        runTask(db->query(QStringLiteral("header:a row:int=1 row:int=2 row:int=3 row:int=4 row:int=5 done"), 2));
    EXPECT_EQ(texts(limited), QStringList({"1", "2"}));
    // A limit of 0 means no limit, so both rows come back.
    EXPECT_EQ(texts(runTask(db->query(QStringLiteral("header:a row:int=1 row:int=2 done"), 0))), QStringList({"1", "2"}));
    runTask(db->close());
    expectAllReleased();
}

TEST(NativeReplies, EveryStatementCarriesItsOwnTag)
{
    auto db = openFake();
    // The echo script returns the statement as the library received it. The trailing semicolon and
    // spaces are cut off, so both statements fit the same pattern.
    const QString first = texts(runTask(db->query(QStringLiteral("echo done ;  ")))).first();
    const QString second = texts(runTask(db->query(QStringLiteral("echo done")))).first();
    const QRegularExpression tag(QStringLiteral(
        "^/\\* call by quillfen, uuid: [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12} \\*/ echo done$"));
    EXPECT_TRUE(tag.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(tag.match(second).hasMatch()) << second.toStdString();
    // The text before the uuid is 27 characters long and the uuid 36, so only the uuids are
    // compared.
    EXPECT_NE(first.mid(27, 36), second.mid(27, 36));
    runTask(db->close());
    expectAllReleased();
}

TEST(NativeReplies, OpenAnswers)
{
    // Only an open-ok event yields a connection. A failure passes its own text on, and any of the
    // other events listed becomes an error that names it.
    const std::pair<const char *, const char *> cases[] = {
        {"fail:no%20such%20file", "no such file"},
        {"kind:7", "unexpected DBNATIVE_STREAM_EVENT_KILL_OK in conn open"},
        {"kind:8", "unexpected DBNATIVE_STREAM_EVENT_CANCEL in conn open"},
        {"kind:3", "unexpected open response: dbnative_stream_event_type_t.DBNATIVE_STREAM_EVENT_DONE"},
    };
    for (const auto &[dsn, message] : cases) {
        QString failure;
        // Caught here because failureText takes a query's task, while open yields a wrapper.
        try {
            runTask(ConnectionWrapper::open(fakeValue(QString::fromUtf8(dsn)), DatabaseType::sqlite, nullptr));
        } catch (const std::exception &error) {
            failure = errorMessage(error);
        }
        EXPECT_EQ(failure, QString::fromUtf8(message)) << dsn;
    }
    expectAllReleased();
}

TEST(NativeReplies, FailingInitQueryClosesTheConnection)
{
    // The counter runs on through the tests of one process, so closes are measured as a
    // difference.
    const int closesBefore = fakeCounter("fake_dbnative_closes");
    ConnectValue value = fakeValue(QStringLiteral("ok"));
    // The first statement succeeds and the second fails, when the connection is already open. The
    // caller never receives a wrapper, so open itself has to close it.
    value.initQueries = {QStringLiteral("header:a done"), QStringLiteral("error:init%20failed")};
    QString failure;
    try {
        runTask(ConnectionWrapper::open(value, DatabaseType::sqlite, nullptr));
    } catch (const std::exception &error) {
        failure = errorMessage(error);
    }
    EXPECT_EQ(failure, QStringLiteral("init failed"));
    EXPECT_EQ(fakeCounter("fake_dbnative_closes"), closesBefore + 1);
    // And a wrapper closes its engine once however often it is closed.
    auto db = openFake();
    runTask(db->close());
    runTask(db->close());
    // One close comes from the failed open and one from db, whose second close adds nothing.
    EXPECT_EQ(fakeCounter("fake_dbnative_closes"), closesBefore + 2);
    expectAllReleased();
}

} // namespace
