// Keys of every type created, edited, renamed, expired and deleted through the key dialog
// and the plan it hands to the screen, on the real Redis.
#include "dialog_driver.h"
#include "engine_session.h"
#include "features/database_services/redis/database_redis_key_service.h"
#include "features/database_tools/commands/database_data_commands.h"
#include "features/database_tools/commands/database_file_chooser.h"
#include "features/database_tools/dialogs/redis_key_dialog.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Answers each request with an empty optional, so no real file window can open and block the test.
// The data commands need a chooser to be constructed, even for key changes that pick no file.
struct NoFiles : DatabaseFileChooser {
    std::optional<QString> saveFile(QWidget *, const QString &, const QStringList &, const QString &) override { return {}; }
    std::optional<QString> openFile(QWidget *, const QString &, const QStringList &) override { return {}; }
    std::optional<QString> folder(QWidget *, const QString &) override { return {}; }
};

class RedisKeyDialogOnServer : public testing::Test {
protected:
    void SetUp() override
    {
        _session = runTask(DatabaseRuntimeService().connect(serverProfile(DatabaseEngine::redis, _dir)));
        // SELECT has to come before FLUSHDB, which empties the database the connection is on. In
        // the other order the flush would hit the connection's starting database and leave old
        // keys in 6.
        runTask(_session->query(QStringLiteral("SELECT 6")));
        runTask(_session->query(QStringLiteral("FLUSHDB")));
    }
    void TearDown() override { runTask(_session->close()); }

    // The browsed key list, as the screen hands it to the dialog.
    DatabaseQueryResult keys()
    {
        return runTask(_session->browsePage(_keys, false, std::nullopt, 500, 0, std::nullopt, std::nullopt)).result;
    }
    // The row number holds for the result passed in and no other, so callers look it up again
    // after each change. A key that is not listed gives -1.
    int rowOf(const DatabaseQueryResult &result, const QString &key)
    {
        for (int row = 0; row < result.rows.size(); ++row)
            if (result.rows.cell(row, 0) == key)
                return row;
        return -1;
    }
    // The dialog's button must have been clicked first, since that is what fills result. The key
    // service turns the result into a plan and the session runs it. A failed assertion leaves this
    // helper but not the calling test, which goes on to its next line.
    void applyFrom(RedisKeyDialog &dialog)
    {
        ASSERT_TRUE(dialog.result()) << qPrintable(dialog.errorText().value_or(""));
        runTask(_session->applyRedisKeyPlan(_keys, DatabaseRedisKeyService().plan(*dialog.result())));
    }
    // Reads the first cell of the first row. No rows gives a null string and a null cell gives
    // "<nil>", so the two can be told apart; toInt turns both into 0, which fails the TTL checks.
    QString reply(const QString &command)
    {
        const DatabaseQueryResult result = runTask(_session->query(command, 1));
        return result.rows.isEmpty() ? QString() : result.rows.cell(0, 0).value_or(QStringLiteral("<nil>"));
    }

    QTemporaryDir _dir;
    // The second part has to match the database chosen in SetUp, or the dialog's changes and the
    // plain commands would look at different key spaces.
    DatabaseTableRef _keys{"keys", "6"};
    std::unique_ptr<DatabaseSession> _session;
};

TEST_F(RedisKeyDialogOnServer, EveryTypeIsCreatedEditedRenamedExpiredAndDeleted)
{
    struct Case {
        QString type;
        QString value;
        QString edited;
        QString read; // command that shows the edited value
        // Written without spaces, because the reply is stripped of them before the comparison.
        QString expected;
    };
    const QList<Case> cases = {
        {"String", "hello \"x\"\n", "bye", "GET k-string", "\"bye\""},
        {"List", "[\"a\", \"b\"]", "[\"c\"]", "LRANGE k-list 0 -1", "[\"c\"]"},
        {"Hash", "{\"f\": \"v\"}", "{\"g\": \"w\"}", "HGETALL k-hash", "[\"g\",\"w\"]"},
        {"Set", "[\"a\"]", "[\"z\"]", "SMEMBERS k-set", "[\"z\"]"},
        {"Sorted set", "{\"m\": 1.5}", "{\"n\": 2}", "ZRANGE k-sorted-set 0 -1 WITHSCORES", "[\"n\",\"2\"]"},
        {"Stream", "[{\"id\": \"*\", \"fields\": {\"f\": \"v\"}}]", "[{\"fields\": {\"g\": \"w\"}}]", "XLEN k-stream", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.type));
        // "Sorted set" becomes k-sorted-set. The read commands in the table spell these names out,
        // so a changed rule here has to be followed there.
        const QString key = QStringLiteral("k-") + c.type.toLower().replace(' ', '-');
        RedisKeyDialog add(keys(), std::nullopt);
        typeInto(add.keyEdit(), key);
        choose(add.typeBox(), c.type);
        add.valueEdit()->setPlainText(c.value);
        add.primaryButton()->click();
        applyFrom(add);

        // The list is read again after each step, so the next dialog starts from what the server
        // now holds and the row number fits it.
        DatabaseQueryResult list = keys();
        RedisKeyDialog edit(list, rowOf(list, key));
        edit.valueEdit()->setPlainText(c.edited);
        typeInto(edit.ttlEdit(), "300");
        edit.primaryButton()->click();
        applyFrom(edit);
        EXPECT_EQ(reply(c.read).remove(' '), c.expected);
        const int ttl = reply("TTL " + key).toInt();
        // The time left counts down from 300, so the bound allows a slow run 100 seconds. A key
        // without expiry answers -1 and a missing key -2, and both fail here too.
        EXPECT_GT(ttl, 200);

        list = keys();
        RedisKeyDialog rename(list, rowOf(list, key));
        typeInto(rename.keyEdit(), key + "-2");
        typeInto(rename.ttlEdit(), "-1");
        // A TTL of -1 turns into PERSIST. The rename runs first, so PERSIST has to address the new
        // name: for k-list the lines are RENAME "k-list" "k-list-2" and PERSIST "k-list-2".
        EXPECT_EQ(rename.previewText(), QStringLiteral("RENAME \"%1\" \"%1-2\"\nPERSIST \"%1-2\"").arg(key));
        rename.primaryButton()->click();
        applyFrom(rename);
        EXPECT_EQ(reply("EXISTS " + key), "0");
        // Redis answers -1 for a key that exists without expiry and -2 for a missing one, so this
        // also shows that the renamed key is there.
        EXPECT_EQ(reply("TTL " + key + "-2"), "-1");

        list = keys();
        RedisKeyDialog remove(list, rowOf(list, key + "-2"));
        remove.findChild<QPushButton *>("deleteKey")->click();
        applyFrom(remove);
        EXPECT_EQ(reply("EXISTS " + key + "-2"), "0");
    }
}

TEST_F(RedisKeyDialogOnServer, ALongListKeepsItsTailWhenOnlyItsTtlAndNameChange)
{
    QStringList items;
    for (int i = 0; i < 150; ++i)
        items.append(QString::number(i));
    runTask(_session->query(QStringLiteral("RPUSH big ") + items.join(' ')));
    DatabaseQueryResult list = keys();
    RedisKeyDialog dialog(list, rowOf(list, "big"));
    // The value of a list this long cannot be edited in the dialog, so saving may touch just the
    // name and the expiry. The LLEN of 150 below shows that no shortened list was written back.
    EXPECT_TRUE(dialog.valueEdit()->isReadOnly());
    typeInto(dialog.ttlEdit(), "500");
    typeInto(dialog.keyEdit(), "big2");
    dialog.primaryButton()->click();
    applyFrom(dialog);
    EXPECT_EQ(reply("LLEN big2"), "150");
    EXPECT_GT(reply("TTL big2").toInt(), 400);
}

TEST_F(RedisKeyDialogOnServer, KeyChangesApplyAtOnceUnlessATransactionIsOpen)
{
    NoFiles files;
    QStringList statuses;
    QList<bool> running;
    int reloads = 0;
    // The host's callbacks capture these locals by reference, so flipping this flag later changes
    // what the same commands object sees.
    bool transaction = true;
    DatabaseProfile profile = serverProfile(DatabaseEngine::redis, _dir);
    DatabaseCommandHost host;
    host.profile = [&] { return profile; };
    host.allows = [](const QString &) { return true; };
    host.session = [&] { return _session.get(); };
    host.setStatus = [&](const QString &status) { statuses.append(status); };
    host.statementRunning = [] { return false; };
    host.transactionOpen = [&] { return transaction; };
    host.setRunning = [&](bool on) { running.append(on); };
    // The coroutine reaches reloads through the lambda object kept in the host, so the host has to
    // live until the task is done; runTask waits for that.
    host.reloadBrowsePage = [&]() -> QCoro::Task<> {
        ++reloads;
        co_return;
    };
    DatabaseDataCommands commands(host, files);
    // The operation keeps its default here, and the status after the second call shows that this
    // means creating a string key.
    DatabaseRedisKeyChange change;
    change.key = "fresh";
    change.value = "v";
    runTask(commands.applyRedisKeyChange(_keys, change));
    EXPECT_EQ(statuses, QStringList{"Finish the active transaction first"});
    EXPECT_EQ(reply("EXISTS fresh"), "0") << "nothing was sent";

    transaction = false;
    runTask(commands.applyRedisKeyChange(_keys, change));
    EXPECT_EQ(statuses.last(), "Create string key \"fresh\" completed");
    EXPECT_EQ(reply("GET fresh"), "\"v\"");
    EXPECT_EQ(reloads, 1);

    // An update of a key the server does not have: the name stays the same and just the value
    // differs, so the failure comes from the missing key and not from a rename.
    DatabaseRedisKeyChange gone;
    gone.operation = DatabaseRedisKeyOperation::update;
    gone.originalKey = "vanished";
    gone.key = "vanished";
    gone.originalValue = "a";
    gone.value = "b";
    runTask(commands.applyRedisKeyChange(_keys, gone));
    EXPECT_TRUE(statuses.last().contains("no longer exists")) << qPrintable(statuses.last());
    // Three calls leave two pairs: the one refused for the open transaction never switched running
    // on, and the failed update still switched it off.
    EXPECT_EQ(running, (QList<bool>{true, false, true, false}));
}

} // namespace
