/*
 * Tests the dialogs that create and change tables by working their fields and reading the SQL
 * preview. A test builds the dialog for one engine with a table reference, fills it through
 * typeInto, choose or direct calls, and compares the preview, the error line and the resulting
 * action. The action appears only when a press is accepted and carries the statement with a flag
 * that says whether to run it. Widgets are found by object name, so those names are part of what
 * the tests rely on. The expected texts show how quoting, types and available operations differ
 * between engines.
 */
#include "dialog_driver.h"
#include "features/database_tools/dialogs/column_builder_row.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/modify_table_dialog.h"
#include "l10n/localization_scope.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Gives null when there is no such button, which the MongoDB test uses to show that columns cannot
// be added.
QPushButton *button(QDialog *dialog, const QString &name)
{
    return dialog->findChild<QPushButton *>(name);
}

// Uses the name alone, so the expected SQL in these tests has no database or schema in front of
// the table.
DatabaseTableRef plainRef(const QString &name)
{
    return {name};
}

TEST(CreateTableDialog, StartsWithAnIdKeyAndPreviewsInTheActiveSchema)
{
    CreateTableDialog dialog(DatabaseEngine::postgresql, pgTableRef);
    ASSERT_EQ(dialog.rows().size(), 1u);
    // A reference to the live row, so the checks read the widgets the dialog itself uses.
    ColumnBuilderRow &id = *dialog.rows().front();
    EXPECT_EQ(id.nameEdit()->text(), "id");
    EXPECT_EQ(id.typeBox()->currentText(), "BIGINT");
    EXPECT_FALSE(id.nullableBox()->isChecked());
    EXPECT_TRUE(id.primaryKeyBox()->isChecked());
    EXPECT_TRUE(id.autoIncrementBox()->isChecked());
    // Without a table name there is a hint in place of SQL, even though the id column is already
    // complete.
    EXPECT_EQ(dialog.previewText(), "Enter a table name to preview SQL");

    typeInto(dialog.nameEdit(), "orders");
    // Accepts the name with or without the database, but the schema must be there in both forms.
    EXPECT_TRUE(dialog.previewText().startsWith("CREATE TABLE \"shop\".\"sales\".\"orders\"") ||
                dialog.previewText().startsWith("CREATE TABLE \"sales\".\"orders\""))
        << qPrintable(dialog.previewText());
    EXPECT_TRUE(dialog.previewText().contains("\"id\" BIGINT")) << qPrintable(dialog.previewText());
    EXPECT_TRUE(dialog.previewText().contains("PRIMARY KEY")) << qPrintable(dialog.previewText());

    button(&dialog, "openSql")->click();
    ASSERT_TRUE(dialog.action());
    // The action must carry exactly what the user saw in the preview. This button leaves run off,
    // while the primary button turns it on.
    EXPECT_EQ(dialog.action()->statement, dialog.previewText());
    EXPECT_FALSE(dialog.action()->run);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The column titles read in the user's language: no English word among the German ones.
TEST(CreateTableDialog, ColumnTitlesReadInGerman)
{
    LocalizationScope german;
    // Set before the dialog is built, because the test reads the texts its labels have right after
    // construction.
    german.setLocale(QLocale(QLocale::German));
    CreateTableDialog dialog(DatabaseEngine::postgresql, pgTableRef);
    QStringList titles;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        titles.append(label->text());
    EXPECT_TRUE(titles.contains("NULL erlaubt")) << qPrintable(titles.join(" | "));
    EXPECT_FALSE(titles.contains("Nullable"));
}

TEST(CreateTableDialog, RefusalsShowOnlyAfterAPressAndKeepEverything)
{
    // One refusal: a label for the failure output, the engine, the edits that make the form
    // invalid, and the message a press must show.
    struct Case {
        const char *what;
        DatabaseEngine engine;
        std::function<void(CreateTableDialog &)> edit;
        const char *error;
    };
    // Each case breaks the starting form in one way. The first uses the id column, which begins
    // with auto-increment on, and changes its type to TEXT. The third removes that same column,
    // the only one at the start.
    const QList<Case> cases = {
        {"SQLite auto-increment on TEXT", DatabaseEngine::sqlite,
         [](CreateTableDialog &d) {
             typeInto(d.nameEdit(), "t");
             choose(d.rows().front()->typeBox(), "TEXT");
         },
         "An auto-increment column in SQLite must be of type INTEGER."},
        {"name of spaces", DatabaseEngine::postgresql, [](CreateTableDialog &d) { typeInto(d.nameEdit(), "   "); },
         "Enter the table name."},
        {"no columns", DatabaseEngine::postgresql,
         [](CreateTableDialog &d) {
             typeInto(d.nameEdit(), "t");
             d.removeColumn(0);
         },
         "Add at least one column."},
        {"unnamed column", DatabaseEngine::mysql,
         [](CreateTableDialog &d) {
             typeInto(d.nameEdit(), "t");
             d.addColumn();
         },
         "Every column needs a name."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CreateTableDialog dialog(c.engine, plainRef);
        c.edit(dialog);
        // Kept to show at the end that a refused press leaves the input as it was, blanks
        // included.
        const QString name = dialog.nameEdit()->text();
        EXPECT_FALSE(shownError(&dialog)) << "nothing is refused before a press";
        // The name made of spaces is left out, because this hint is expected once there is a real
        // name and something else is missing.
        if (!name.trimmed().isEmpty()) {
            EXPECT_EQ(dialog.previewText(), "Complete the table definition to preview SQL");
        }
        // The same as pressing the button that runs the statement. A refusal must leave no action
        // behind and must not accept the dialog.
        dialog.finish(true);
        EXPECT_EQ(shownError(&dialog), QString(c.error));
        EXPECT_FALSE(dialog.action());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.nameEdit()->text(), name);
    }
}

TEST(CreateTableDialog, SqliteKeyIsOneLineAndTheErrorClearsOnEditsNotOnAddOrRemove)
{
    CreateTableDialog dialog(DatabaseEngine::sqlite, plainRef);
    typeInto(dialog.nameEdit(), "t");
    // SQLite allows AUTOINCREMENT only directly after INTEGER PRIMARY KEY in the column itself, so
    // the key cannot be written as a separate constraint.
    EXPECT_EQ(dialog.previewText(), "CREATE TABLE \"t\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT\n);");
    // A column without a name makes the next finish fail, which brings up the error line the
    // following steps watch.
    dialog.addColumn();
    dialog.finish(false);
    ASSERT_TRUE(shownError(&dialog));
    dialog.addColumn();
    EXPECT_TRUE(shownError(&dialog)) << "adding a column keeps the line";
    // The rows are id at 0 and two unnamed ones at 1 and 2. Removing the last leaves one unnamed
    // row, so the form is still invalid.
    dialog.removeColumn(2);
    EXPECT_TRUE(shownError(&dialog)) << "removing a column keeps the line";
    // Taken after the removal, so that it refers to the row that remains.
    ColumnBuilderRow &added = *dialog.rows().back();
    typeInto(added.nameEdit(), "title");
    EXPECT_FALSE(shownError(&dialog)) << "typing in a row clears it";
    EXPECT_TRUE(dialog.previewText().contains("\"title\" INTEGER")) << qPrintable(dialog.previewText());

    // The form is valid now. The second call finds the dialog already finished and must not lose
    // the action.
    dialog.finish(false);
    dialog.finish(false);
    EXPECT_TRUE(dialog.action());
}

TEST(CreateTableDialog, PrimaryKeyClearsNullableAndRemoveTakesItsOwnRow)
{
    CreateTableDialog dialog(DatabaseEngine::mysql, plainRef);
    typeInto(dialog.nameEdit(), "t");
    dialog.addColumn();
    dialog.addColumn();
    typeInto(dialog.rows()[1]->nameEdit(), "a");
    typeInto(dialog.rows()[2]->nameEdit(), "b");
    // A key column cannot hold NULL, so ticking the key has to untick nullable, and the preview
    // follows with NOT NULL.
    dialog.rows()[2]->primaryKeyBox()->setChecked(true);
    EXPECT_FALSE(dialog.rows()[2]->nullableBox()->isChecked());
    EXPECT_TRUE(dialog.previewText().contains("`b` BIGINT NOT NULL")) << qPrintable(dialog.previewText());

    // Takes out "a" from the middle, so "b" moves from index 2 to index 1. Removing by a stale
    // position would leave the wrong name here.
    dialog.removeColumn(1);
    ASSERT_EQ(dialog.rows().size(), 2u);
    EXPECT_EQ(dialog.rows()[1]->nameEdit()->text(), "b");
    EXPECT_FALSE(dialog.previewText().contains("`a`"));
}

TEST(CreateTableDialog, MongoCreatesACollectionWithoutColumns)
{
    CreateTableDialog dialog(DatabaseEngine::mongodb, plainRef);
    // A collection has no fixed columns, so there is not even the id row that the other engines
    // begin with.
    EXPECT_TRUE(dialog.rows().empty());
    EXPECT_EQ(button(&dialog, "addColumn"), nullptr);
    typeInto(dialog.nameEdit(), "events");
    EXPECT_EQ(dialog.previewText(), "db.createCollection(\"events\")");
    EXPECT_EQ(button(&dialog, "primaryButton")->text(), "Create Collection");
}

// Builds the description of a table named orders with the columns in the given order, all of type
// text. The dialogs get their column choices from these children.
MetaDataNode tableNode(const QStringList &columns)
{
    QList<MetaDataNode> children;
    for (const QString &column : columns)
        children.append(MetaDataNode::leaf(MetaType::column, column, QStringLiteral("text")));
    return MetaDataNode::parent(MetaType::table, QStringLiteral("orders"), children);
}

TEST(CreateTableDialog, AnAddedColumnTakesTheKeyboardAndTabReachesEveryRow)
{
    CreateTableDialog dialog(DatabaseEngine::postgresql, plainRef);
    dialog.addColumn();
    ASSERT_EQ(dialog.rows().size(), 2);
    EXPECT_EQ(dialog.focusWidget(), dialog.rows().back()->nameEdit());
    // Collects the next seven Tab stops after the add button: the six fields of the first row and
    // then the name of the new row. The focus chain also contains widgets Tab does not stop at,
    // hence the test of the policy.
    QList<QWidget *> stops;
    for (QWidget *widget = dialog.findChild<QPushButton *>("addColumn")->nextInFocusChain(); stops.size() < 7;
         widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() & Qt::TabFocus)
            stops.append(widget);
    }
    EXPECT_EQ(stops, dialog.rows().front()->widgets() + QList<QWidget *>{dialog.rows().back()->nameEdit()})
        << "Tab goes along the first row, then to the new one";
}

TEST(ModifyTableDialog, TabGoesFromTheOperationThroughItsFieldsInOrder)
{
    ModifyTableDialog dialog(DatabaseEngine::postgresql, tableNode({"a", "b"}), {"orders", "shop", "sales"});
    // Collects the names of the next stops after the operation box. The dialog is not shown, so
    // visibility is asked relative to it; isVisible would be false for its children. The chain is
    // a ring, so the loop ends as soon as enough stops are found.
    const auto stopsAfterOperation = [&](int count) {
        QStringList names;
        QWidget *widget = dialog.findChild<QComboBox *>("operation");
        while (names.size() < count) {
            widget = widget->nextInFocusChain();
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&dialog))
                names.append(widget->objectName());
        }
        return names;
    };
    const struct {
        TableChangeKind kind;
        QStringList stops;
    } cases[] = {
        {TableChangeKind::addColumn, {"nameText", "dataType", "allowNull"}},
        {TableChangeKind::renameColumn, {"columnBox", "nameText"}},
        {TableChangeKind::createIndex, {"nameText", "indexChip", "indexChip", "uniqueIndex"}},
        {TableChangeKind::addForeignKey, {"nameText", "columnBox", "referencedTable", "referencedColumn", "onDelete"}},
    };
    for (const auto &c : cases) {
        dialog.setOperation(c.kind);
        EXPECT_EQ(stopsAfterOperation(int(c.stops.size())), c.stops) << int(c.kind);
    }
}

TEST(ModifyTableDialog, OffersTheEnginesOperations)
{
    EXPECT_EQ(ModifyTableDialog::availableKinds(DatabaseEngine::postgresql).size(), 10);
    EXPECT_EQ(ModifyTableDialog::availableKinds(DatabaseEngine::sqlServer).size(), 10);
    // SQLite and MongoDB share this short list. The comparison includes the order, since the
    // operation box shows its entries in that order.
    const QList<TableChangeKind> small{TableChangeKind::addColumn, TableChangeKind::dropColumn,
                                       TableChangeKind::createIndex, TableChangeKind::dropIndex};
    EXPECT_EQ(ModifyTableDialog::availableKinds(DatabaseEngine::sqlite), small);
    EXPECT_EQ(ModifyTableDialog::availableKinds(DatabaseEngine::mongodb), small);
    EXPECT_TRUE(ModifyTableDialog::availableKinds(DatabaseEngine::redis).isEmpty());

    ModifyTableDialog sqlite(DatabaseEngine::sqlite, tableNode({"a"}), {"orders"});
    EXPECT_EQ(entries(sqlite.findChild<QComboBox *>("operation")),
              QStringList({"Add column", "Drop column", "Create index", "Drop index"}));
}

TEST(ModifyTableDialog, AddsAColumnOnMysql)
{
    ModifyTableDialog dialog(DatabaseEngine::mysql, tableNode({"id"}), {"orders", QStringLiteral("shop")});
    EXPECT_EQ(dialog.operation(), TableChangeKind::addColumn);
    EXPECT_EQ(dialog.findChild<QComboBox *>("dataType")->currentText(), "BIGINT");
    auto *allowNull = dialog.findChild<QCheckBox *>("allowNull");
    EXPECT_TRUE(allowNull->isChecked());
    // The type has a default and NULL is allowed, so the missing column name is what holds the
    // preview back.
    EXPECT_EQ(dialog.previewText(), "Complete the operation to preview SQL");
    typeInto(dialog.findChild<QLineEdit *>("nameText"), "qty");
    choose(dialog.findChild<QComboBox *>("dataType"), "INT");
    allowNull->setChecked(false);
    EXPECT_EQ(dialog.previewText(), "ALTER TABLE `shop`.`orders` ADD `qty` INT NOT NULL;");
    button(&dialog, "primaryButton")->click();
    // The primary button sets run to true, and the statement equals the preview above.
    EXPECT_EQ(dialog.action(), (CreateTableAction{"ALTER TABLE `shop`.`orders` ADD `qty` INT NOT NULL;", true}));
}

TEST(ModifyTableDialog, FieldsFollowTheOperationAndTextsCarryOver)
{
    // The columns are not in alphabetical order, so a list sorted by name could not pass for one
    // in the order of the clicks.
    ModifyTableDialog dialog(DatabaseEngine::postgresql, tableNode({"c", "a", "b"}), {"orders", "shop", "sales"});
    // Shown for real, because the checks below use isVisible, which is false inside a hidden
    // window.
    dialog.show();
    auto *name = dialog.findChild<QLineEdit *>("nameText");
    // Found by its text and called on the spot. The label exists while hidden too, so one pointer
    // is enough for the whole test and only its visibility changes.
    auto *destructive = [&] {
        for (QLabel *label : dialog.findChildren<QLabel *>())
            if (label->text() == "This operation can permanently remove database structure or data.")
                return label;
        return static_cast<QLabel *>(nullptr);
    }();
    ASSERT_NE(destructive, nullptr);

    dialog.setOperation(TableChangeKind::renameTable);
    // The name is still empty, so the rename is refused. Typing below then clears the error.
    dialog.finish(true);
    EXPECT_EQ(shownError(&dialog), QString("Enter the table name."));
    typeInto(name, "ix_x");
    EXPECT_FALSE(shownError(&dialog));
    dialog.setOperation(TableChangeKind::dropIndex);
    EXPECT_EQ(dialog.previewText(), "DROP INDEX \"sales\".\"ix_x\";") << "the name typed for the rename carried over";

    // Goes through the ten operations of PostgreSQL: the warning belongs to dropping and
    // truncating, not to adding, creating or renaming.
    const QList<std::pair<TableChangeKind, bool>> warned = {
        {TableChangeKind::renameTable, false},  {TableChangeKind::truncateTable, true},
        {TableChangeKind::dropTable, true},     {TableChangeKind::addColumn, false},
        {TableChangeKind::renameColumn, false}, {TableChangeKind::dropColumn, true},
        {TableChangeKind::createIndex, false},  {TableChangeKind::dropIndex, true},
        {TableChangeKind::addForeignKey, false}, {TableChangeKind::dropForeignKey, true},
    };
    for (const auto &[kind, warning] : warned) {
        dialog.setOperation(kind);
        EXPECT_EQ(destructive->isVisible(), warning) << int(kind);
    }

    dialog.setOperation(TableChangeKind::createIndex);
    QList<QPushButton *> chips = dialog.findChildren<QPushButton *>("indexChip");
    ASSERT_EQ(chips.size(), 3);
    // Finds a chip by its column, since all of them have the same object name. The pointers stay
    // usable as long as the operation does not change.
    auto chip = [&](const QString &text) {
        for (QPushButton *c : chips)
            if (c->text() == text)
                return c;
        return static_cast<QPushButton *>(nullptr);
    };
    chip("c")->click();
    chip("a")->click();
    chip("b")->click();
    EXPECT_EQ(dialog.indexColumns(), QStringList({"c", "a", "b"}));
    // The first click takes "a" out and the second adds it at the end, so c, a, b becomes c, b, a.
    // The order matters because it is the order of the columns in the index.
    chip("a")->click();
    chip("a")->click();
    EXPECT_EQ(dialog.indexColumns(), QStringList({"c", "b", "a"}));
    EXPECT_TRUE(dialog.previewText().contains("(\"c\", \"b\", \"a\")")) << qPrintable(dialog.previewText());

    dialog.setOperation(TableChangeKind::addForeignKey);
    EXPECT_EQ(dialog.findChild<QLineEdit *>("referencedColumn")->text(), "id");
    EXPECT_EQ(dialog.findChild<QComboBox *>("onDelete")->currentText(), "No action");
    // Just the table name is typed. The preview puts it in the schema of the table being changed,
    // and the column and the delete rule come from the defaults checked above.
    typeInto(dialog.findChild<QLineEdit *>("referencedTable"), "customers");
    EXPECT_TRUE(dialog.previewText().contains("REFERENCES \"sales\".\"customers\" (\"id\") ON DELETE NO ACTION"))
        << qPrintable(dialog.previewText());
}

TEST(ModifyTableDialog, WithoutKnownColumnsIndexesTakeACommaList)
{
    // The table node has no children, which is how a table with unknown columns looks to the
    // dialog.
    ModifyTableDialog dialog(DatabaseEngine::postgresql, MetaDataNode::parent(MetaType::table, "t"), {"t"});
    dialog.show();
    dialog.setOperation(TableChangeKind::dropColumn);
    // Dropping a column needs one to choose from, so a message takes the place of the choice.
    EXPECT_TRUE(dialog.findChild<QLabel *>("noColumns")->isVisible());
    EXPECT_EQ(dialog.findChild<QLabel *>("noColumns")->text(), "No columns are available for this table.");
    dialog.setOperation(TableChangeKind::createIndex);
    EXPECT_TRUE(dialog.findChildren<QPushButton *>("indexChip").isEmpty());
    typeInto(dialog.findChild<QLineEdit *>("nameText"), "ix");
    // Split at the commas, trimmed, and freed of empty parts, so "a, ,b" gives the two columns a
    // and b.
    typeInto(dialog.findChild<QLineEdit *>("secondText"), "a, ,b");
    EXPECT_EQ(dialog.previewText(), "CREATE INDEX \"ix\" ON \"t\" (\"a\", \"b\");");
}

TEST(ModifyTableDialog, MongoNamesFieldsByText)
{
    ModifyTableDialog dialog(DatabaseEngine::mongodb, tableNode({"a"}), {"events"});
    dialog.show();
    // The type box is not created at all, while the column box below exists and is hidden. The
    // checks differ for that reason.
    EXPECT_FALSE(dialog.findChild<QComboBox *>("dataType")) << "MongoDB has no column types";
    dialog.setOperation(TableChangeKind::dropColumn);
    // The node does list a field "a", but documents can have others, so the name is typed:
    // "legacy" is accepted without being in the list.
    EXPECT_FALSE(dialog.findChild<QComboBox *>("columnBox")->isVisible());
    EXPECT_TRUE(dialog.findChild<QLineEdit *>("nameText")->isVisible());
    typeInto(dialog.findChild<QLineEdit *>("nameText"), "legacy");
    EXPECT_TRUE(dialog.previewText().contains("legacy")) << qPrintable(dialog.previewText());
}

} // namespace
