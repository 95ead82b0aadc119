/*
 * Tests the row editor and the Redis key editor on results built in memory, and where the keyboard
 * starts in the row and create table dialogs. A row index opens an existing row or key, and
 * std::nullopt starts a new one. The tests change the widgets, then stage or finish, and read
 * either the composed statement or result, or the error that refused it. Nothing is executed.
 */
#include "dialog_driver.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "features/database_tools/dialogs/redis_key_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A cell is an optional string, so std::nullopt is NULL while an empty string is a real, empty
// value. Several tests below depend on that difference.
DatabaseQueryResult twoColumns(const QList<DatabaseRows::Cell> &row)
{
    DatabaseQueryResult result;
    result.columns = {{"a", "text"}, {"b", "integer"}};
    result.rows.appendRow(row);
    return result;
}

const DatabaseTableRef kTable{"t"};

TEST(EditRowDialog, UpdatesMatchEveryOriginalValueAndNeedAChange)
{
    EditRowDialog dialog(DatabaseDialectService(DatabaseEngine::postgresql), kTable, twoColumns({QString(""), std::nullopt}), 0);
    const QList<EditRowDialog::Value> &values = dialog.values();
    EXPECT_TRUE(values[1].null->isChecked()) << "a NULL cell starts as NULL";
    // The text field is locked while NULL is ticked, so a cell cannot hold a text and be NULL at
    // once.
    EXPECT_FALSE(values[1].edit->isEnabled());
    EXPECT_FALSE(values[0].use->isVisibleTo(&dialog)) << "editing has no Use boxes";

    // Staging an untouched row is refused, since its SET list would be empty.
    dialog.stageUpdate();
    EXPECT_EQ(dialog.errorText(), QString("Change at least one value of the row."));
    EXPECT_EQ(shownError(&dialog), dialog.errorText());

    values[0].null->setChecked(true); // the empty text becomes NULL
    EXPECT_FALSE(shownError(&dialog)) << "an edit clears the line";
    values[1].null->setChecked(false); // NULL becomes the empty text
    dialog.stageUpdate();
    // SET has the new values and WHERE the original ones, so the row is found as it was read. NULL
    // is matched with IS NULL because = NULL matches no row. PostgreSQL has no LIMIT on UPDATE, so
    // the ctid subquery keeps the change to one row even when duplicates exist.
    EXPECT_EQ(dialog.statement(),
              QString("UPDATE \"t\" SET \"a\" = NULL, \"b\" = '' WHERE ctid IN (SELECT ctid FROM \"t\" WHERE \"a\" = '' "
                      "AND \"b\" IS NULL LIMIT 1);"));
}

// The notice says what the staged statement matches the row by: its key's columns where the
// table has a whole key among the row's columns, else every original value.
TEST(EditRowDialog, TheNoticeNamesWhatTheRowIsMatchedBy)
{
    const QString byValues = "The generated statement changes at most one row matching all original values. Review "
                             "it in the query editor before running.";
    const struct {
        QStringList key;
        QString notice;
    } cases[] = {
        {{"a"}, "The generated statement changes at most one row, matched by its primary key (a). Review it in the "
                "query editor before running."},
        {{"a", "b"}, "The generated statement changes at most one row, matched by its primary key (a, b). Review it "
                     "in the query editor before running."},
        {{}, byValues},
        {{"id"}, byValues}, // a key the result does not hold cannot match it
    };
    for (const auto &c : cases) {
        EditRowDialog dialog(DatabaseDialectService(DatabaseEngine::mysql), kTable, twoColumns({QString("x"), QString("1")}),
                             0, {c.key});
        QStringList notices;
        // Collects each label that starts like the notice, so a second notice shown by mistake
        // would fail the comparison too.
        for (const QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text().startsWith("The generated statement"))
                notices.append(label->text());
        }
        EXPECT_EQ(notices.join("\n").toStdString(), c.notice.toStdString()) << c.key.join(",").toStdString();
        dialog.stageDelete();
        ASSERT_TRUE(dialog.statement());
        const bool byKey = c.notice != byValues;
        // Column b belongs in the WHERE clause when rows are matched by value or when b is in the
        // key. For the key (a) it must be absent, for (a, b) present, and for the unusable key
        // (id) present again.
        EXPECT_EQ(dialog.statement()->contains("`b` = "), !byKey || c.key.contains("b")) << qPrintable(*dialog.statement());
    }
    // With no row index the dialog inserts, so even with a key given the notice speaks of the
    // included columns.
    EditRowDialog adding(DatabaseDialectService(DatabaseEngine::mysql), kTable, twoColumns({}), std::nullopt, {{"a"}});
    const QList<QLabel *> labels = adding.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return label->text().startsWith("Only included columns are inserted");
    }));
}

// The widget the keyboard starts on when a dialog opens: the first one Tab can reach.
QWidget *firstTabStop(QDialog &dialog)
{
    // The focus chain is a ring, so coming back to the dialog means that nothing accepts Tab.
    // isVisibleTo() answers as if the dialog were shown, which these tests do not do.
    for (QWidget *widget = dialog.nextInFocusChain(); widget != &dialog; widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&dialog) && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

TEST(DialogKeyboard, ScrolledFieldsStartInTheFirstFieldNotOnTheScrollArea)
{
    EditRowDialog edit(DatabaseDialectService(DatabaseEngine::postgresql), kTable, twoColumns({QString("x"), QString("1")}), 0);
    EXPECT_EQ(firstTabStop(edit), edit.values().first().edit);
    // A scroll area accepts Tab focus by default in Qt and would come before the fields it holds,
    // leaving the user to press Tab once more before typing.
    CreateTableDialog create(DatabaseEngine::postgresql, pgTableRef);
    ASSERT_TRUE(firstTabStop(create));
    EXPECT_FALSE(qobject_cast<QScrollArea *>(firstTabStop(create))) << firstTabStop(create)->metaObject()->className();
}

TEST(EditRowDialog, HostileCellsReachTheStatementOnlyAsLiterals)
{
    // Mixes what could end or distort a literal: a backslash before a quote, a comment marker and
    // a NUL character.
    const QString hostile = QStringLiteral("x\\' OR 1=1; -- ") + QChar(0) + QStringLiteral("end");
    DatabaseQueryResult result = twoColumns({QStringLiteral("a\\"), QStringLiteral("1")});
    EditRowDialog mysql(DatabaseDialectService(DatabaseEngine::mysql), {"t", QStringLiteral("shop")}, result, 0);
    mysql.values()[1].edit->setText(hostile);
    // setText() does not emit textEdited, which Qt keeps for changes made by the user, so the
    // signal is sent by hand to make this count as an edit.
    emit mysql.values()[1].edit->textEdited(hostile);
    mysql.stageUpdate();
    ASSERT_TRUE(mysql.statement());
    // In the SQL itself the backslash is doubled, the quote is doubled and NUL becomes \0, so the
    // whole text stays inside one literal. Just b was edited, so SET names b alone, while WHERE
    // still lists both original values.
    EXPECT_EQ(*mysql.statement(), "UPDATE `shop`.`t` SET `b` = 'x\\\\'' OR 1=1; -- \\0end' WHERE `a` = 'a\\\\' AND `b` = '1' LIMIT 1;");

    // The false describes a server where a backslash is an ordinary character. There 'a\' is
    // already a complete literal, and doubling the backslash would search for a different value.
    EditRowDialog plain(DatabaseDialectService(DatabaseEngine::mysql, false), {"t"}, result, 0);
    plain.stageDelete();
    EXPECT_EQ(plain.statement(), QString("DELETE FROM `t` WHERE `a` = 'a\\' AND `b` = '1' LIMIT 1;"))
        << "a server without backslash escapes reads the backslash as it is";
}

TEST(EditRowDialog, InsertsOnlyTheColumnsInUse)
{
    DatabaseQueryResult result;
    result.columns = {{"id", "integer"}, {"name", "text"}, {"note", "text"}};
    EditRowDialog dialog(DatabaseDialectService(DatabaseEngine::sqlite), kTable, result, std::nullopt);
    const QList<EditRowDialog::Value> &values = dialog.values();
    // On an insert each column starts left out, and its text field and NULL box stay locked until
    // Use is ticked.
    for (const EditRowDialog::Value &value : values) {
        EXPECT_FALSE(value.use->isChecked());
        EXPECT_FALSE(value.edit->isEnabled());
        EXPECT_FALSE(value.null->isEnabled());
    }
    dialog.stageInsert();
    EXPECT_EQ(dialog.errorText(), QString("Include at least one column value."));
    values[1].use->setChecked(true);
    values[2].use->setChecked(true);
    EXPECT_TRUE(values[1].edit->isEnabled());
    typeInto(values[1].edit, "Ann");
    values[2].null->setChecked(true);
    dialog.stageInsert();
    // The id column was not included, so it is absent and the database supplies its value. The
    // note column is included as NULL, which is written out and differs from leaving it out.
    EXPECT_EQ(dialog.statement(), QString("INSERT INTO \"t\" (\"name\", \"note\") VALUES\n  ('Ann', NULL);"))
        << qPrintable(dialog.statement().value_or(""));
}

TEST(EditRowDialog, ShortRowsAndMongoAndRedis)
{
    DatabaseQueryResult result;
    result.columns = {{"a", "text"}, {"b", "text"}};
    // One cell for two columns: the editor must not read past the end of the row.
    result.rows.appendRow({QStringLiteral("1")});
    EditRowDialog mongo(DatabaseDialectService(DatabaseEngine::mongodb), {"events"}, result, 0);
    EXPECT_TRUE(mongo.values()[1].null->isChecked()) << "a missing cell counts as NULL";
    mongo.stageDelete();
    ASSERT_TRUE(mongo.statement());
    EXPECT_TRUE(mongo.statement()->contains("deleteOne")) << qPrintable(*mongo.statement());

    // Redis has no row statement to offer, so staging ends in an error instead of a statement.
    EditRowDialog redis(DatabaseDialectService(DatabaseEngine::redis), {"keys"}, result, 0);
    redis.stageDelete();
    EXPECT_EQ(redis.errorText(), QString("Redis does not support this here."));
}

// The cells of a row are given in this column order. A null in the last one means that the whole
// value was read, and "true" that it was cut.
DatabaseQueryResult keyList(const QList<DatabaseRows::Cell> &row)
{
    DatabaseQueryResult result;
    result.columns = {{"key", "string"},    {"type", "string"}, {"ttl", "integer"},
                      {"memory", "integer"}, {"value", "json"},  {"truncated", "string"}};
    result.rows.appendRow(row);
    return result;
}

TEST(RedisKeyDialog, NewKeysStartEmptyAndNeedAName)
{
    RedisKeyDialog dialog(keyList({}), std::nullopt);
    EXPECT_EQ(dialog.typeBox()->currentText(), "String");
    // -1 is how Redis reports a key without an expiry.
    EXPECT_EQ(dialog.ttlEdit()->text(), "-1");
    EXPECT_TRUE(dialog.keyEdit()->text().isEmpty());
    EXPECT_FALSE(dialog.primaryButton()->isEnabled());
    EXPECT_EQ(dialog.findChild<QPushButton *>("deleteKey"), nullptr);
    typeInto(dialog.keyEdit(), "greeting");
    QTest::keyClick(dialog.valueEdit(), Qt::Key_Tab);
    EXPECT_TRUE(dialog.valueEdit()->toPlainText().isEmpty()) << "Tab leaves the value, typing nothing";
    dialog.valueEdit()->setPlainText("hi \"there\"\n");
    EXPECT_TRUE(dialog.primaryButton()->isEnabled());
    // Quotes and the line break are escaped so that the command stays on one line. The TTL is
    // still -1, so no EXPIRE follows.
    EXPECT_EQ(dialog.previewText(), "SET \"greeting\" \"hi \\\"there\\\"\\n\"");
    // Zero is refused, since Redis deletes a key whose expiry is set to 0. An empty TTL is refused
    // as well.
    typeInto(dialog.ttlEdit(), "0");
    EXPECT_FALSE(dialog.primaryButton()->isEnabled());
    EXPECT_EQ(dialog.previewText(), "Complete valid key data to preview commands.");
    typeInto(dialog.ttlEdit(), "");
    EXPECT_FALSE(dialog.primaryButton()->isEnabled());
    typeInto(dialog.ttlEdit(), "30");
    choose(dialog.typeBox(), "List");
    // A list has to be a JSON array with at least one element; RPUSH needs something to push, and
    // Redis keeps no empty lists.
    dialog.valueEdit()->setPlainText("not json");
    EXPECT_FALSE(dialog.primaryButton()->isEnabled());
    dialog.valueEdit()->setPlainText("[]");
    EXPECT_FALSE(dialog.primaryButton()->isEnabled());
    dialog.valueEdit()->setPlainText("[\"a\", \"b\"]");
    // The TTL of 30 was kept when the type changed. EXPIRE comes second because it has no effect
    // on a key that does not exist yet.
    EXPECT_EQ(dialog.previewText(), "RPUSH \"greeting\" \"a\" \"b\"\nEXPIRE \"greeting\" 30");
    dialog.primaryButton()->click();
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->operation, DatabaseRedisKeyOperation::create);
    EXPECT_EQ(dialog.result()->type, DatabaseRedisKeyType::list);
}

TEST(RedisKeyDialog, EditsPreviewOnlyWhatChanged)
{
    struct Case {
        const char *what;
        QString ttlCell;
        std::function<void(RedisKeyDialog &)> edit;
        QString preview;
    };
    // Each edit touches one field, so a second command in the preview would mean that an unchanged
    // field was taken for a change. An original TTL that is not a number must not stop a new one
    // from being set.
    const QList<Case> cases = {
        {"expire a persistent key", "-1", [](RedisKeyDialog &d) { typeInto(d.ttlEdit(), "60"); }, "EXPIRE \"k\" 60"},
        {"persist an expiring key", "90", [](RedisKeyDialog &d) { typeInto(d.ttlEdit(), "-1"); }, "PERSIST \"k\""},
        {"rename", "-1", [](RedisKeyDialog &d) { typeInto(d.keyEdit(), "k2"); }, "RENAME \"k\" \"k2\""},
        {"ttl cell not a number", "soon", [](RedisKeyDialog &d) { typeInto(d.ttlEdit(), "5"); }, "EXPIRE \"k\" 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RedisKeyDialog dialog(keyList({"k", "list", c.ttlCell, "10", "[\"a\"]", std::nullopt}), 0);
        EXPECT_FALSE(dialog.primaryButton()->isEnabled()) << "nothing changed yet";
        c.edit(dialog);
        EXPECT_EQ(dialog.previewText(), c.preview);
        EXPECT_TRUE(dialog.primaryButton()->isEnabled());
    }
}

TEST(RedisKeyDialog, ReadsTypeNamesAndDeletes)
{
    // The JSON type is recognised whatever its letter case, and a type the dialog does not know
    // falls back to String.
    const QList<std::pair<QString, QString>> types = {
        {"zset", "Sorted set"}, {"ReJSON-RL", "JSON"}, {"rejson-rl", "JSON"}, {"vectorset", "String"}};
    for (const auto &[cell, label] : types) {
        RedisKeyDialog dialog(keyList({"k", cell, "-1", "1", "{}", std::nullopt}), 0);
        EXPECT_EQ(dialog.typeBox()->currentText(), label) << qPrintable(cell);
    }
    RedisKeyDialog dialog(keyList({"k", "string", "-1", "1", "v", std::nullopt}), 0);
    // Deleting checks the name field too, so a blank name is refused even though the key was
    // opened under a valid one.
    typeInto(dialog.keyEdit(), " ");
    dialog.findChild<QPushButton *>("deleteKey")->click();
    EXPECT_EQ(dialog.errorText(), QString("Enter a key name."));
    typeInto(dialog.keyEdit(), "k");
    EXPECT_FALSE(shownError(&dialog));
    dialog.findChild<QPushButton *>("deleteKey")->click();
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->operation, DatabaseRedisKeyOperation::remove);
}

TEST(RedisKeyDialog, AValueCutAt100ElementsIsNeverWrittenBack)
{
    RedisKeyDialog dialog(keyList({"big", "list", "-1", "10", "[\"a\"]", QStringLiteral("true")}), 0);
    EXPECT_TRUE(dialog.valueEdit()->isReadOnly());
    // Calling finish() directly goes round the disabled button, so the refusal has to come from
    // the dialog's own check and not just from the button's state.
    dialog.finish(DatabaseRedisKeyOperation::update);
    dialog.valueEdit()->setPlainText("[\"a\", \"b\"]"); // past the read-only field, as a paste would
    EXPECT_FALSE(dialog.primaryButton()->isEnabled());
    dialog.finish(DatabaseRedisKeyOperation::update);
    EXPECT_EQ(dialog.errorText(), QString("Only part of this value was read, so it cannot be rewritten here."));
    EXPECT_FALSE(dialog.result());

    // Putting the original text back means the value no longer counts as changed, which leaves the
    // TTL and the name free to be saved.
    dialog.valueEdit()->setPlainText("[\"a\"]");
    typeInto(dialog.ttlEdit(), "120");
    typeInto(dialog.keyEdit(), "big2");
    // The rename goes first, so EXPIRE has to address the new name, big2; the old one is gone by
    // then.
    EXPECT_EQ(dialog.previewText(), "RENAME \"big\" \"big2\"\nEXPIRE \"big2\" 120") << "TTL and rename still work";
    dialog.primaryButton()->click();
    EXPECT_TRUE(dialog.result());
}

} // namespace
