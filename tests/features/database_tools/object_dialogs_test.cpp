/*
 * Drives the object and permission dialogs as a user would, typing, choosing and clicking on
 * widgets found by object name, then checks the preview, the inline error and the action left
 * behind. Nothing here runs SQL: a dialog gets an engine, a function that turns a typed name into
 * a table reference, and, for permissions, a coroutine that delivers the catalogue sections. Those
 * sections arrive later on the event loop, so a test has to wait for the catalogue widgets before
 * it reads them. With pgTableRef, PostgreSQL previews qualify table names with the schema sales.
 */
#include "dialog_driver.h"
#include "features/database_tools/dialogs/catalog_section_title.h"
#include "features/database_tools/dialogs/object_dialog.h"
#include "features/database_tools/dialogs/security_dialog.h"
#include "l10n/localization_scope.h"
#include "test_loop.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

using Mode = ObjectDialog::Mode;

// Looks the field up by object name and type, so renaming the widget in the dialog gives null here
// and a crash in the tests that dereference it. The two helpers below work the same way.
QLineEdit *nameOf(QDialog &dialog)
{
    return dialog.findChild<QLineEdit *>("objectName");
}
QLineEdit *tableOf(QDialog &dialog)
{
    return dialog.findChild<QLineEdit *>("objectTable");
}
QPushButton *primaryOf(QDialog &dialog)
{
    return dialog.findChild<QPushButton *>("primaryButton");
}

TEST(ObjectDialogs, StartWithTheEnginesFirstKind)
{
    // Pins just the entry selected on opening. The MongoDB and SQLite drop lists are short enough
    // to be compared whole after the loop.
    const QList<std::tuple<DatabaseEngine, Mode, QString>> cases = {
        {DatabaseEngine::mysql, Mode::create, "Database"},   {DatabaseEngine::postgresql, Mode::create, "Database"},
        {DatabaseEngine::sqlServer, Mode::create, "Database"}, {DatabaseEngine::oracle, Mode::create, "View"},
        {DatabaseEngine::sqlite, Mode::create, "View"},      {DatabaseEngine::mongodb, Mode::create, "View"},
        {DatabaseEngine::postgresql, Mode::drop, "Database"}, {DatabaseEngine::oracle, Mode::drop, "View"},
    };
    for (const auto &[engine, mode, first] : cases) {
        ObjectDialog dialog(mode, engine, pgTableRef);
        // isVisible() is false for every child of a window that is not shown, so the visibility
        // check below needs this.
        dialog.show();
        SCOPED_TRACE(qPrintable(database_engine::label(engine)));
        EXPECT_EQ(dialog.findChild<QComboBox *>("objectType")->currentText(), first);
        // Oracle shows the table field when creating, because it starts on View and a view needs a
        // source. Dropping on Oracle also starts on View, but a drop needs no source, so the field
        // stays hidden there.
        EXPECT_EQ(tableOf(dialog)->isVisible(), mode == Mode::create && first == "View")
            << "a view's source shows at once";
    }
    ObjectDialog mongo(Mode::drop, DatabaseEngine::mongodb, pgTableRef);
    EXPECT_EQ(entries(mongo.findChild<QComboBox *>("objectType")), QStringList({"View"}));
    ObjectDialog sqlite(Mode::drop, DatabaseEngine::sqlite, pgTableRef);
    EXPECT_EQ(entries(sqlite.findChild<QComboBox *>("objectType")), QStringList({"View", "Trigger"}));
}

// PostgreSQL scopes a trigger's name to its table and its DROP TRIGGER takes an ON clause, so a
// name alone is not enough for a statement.
TEST(ObjectDialogs, DropOfAPostgresTriggerNeedsItsTable)
{
    ObjectDialog dialog(Mode::drop, DatabaseEngine::postgresql, pgTableRef);
    dialog.show();
    choose(dialog.findChild<QComboBox *>("objectType"), "Trigger");
    EXPECT_TRUE(tableOf(dialog)->isVisible());
    EXPECT_EQ(primaryOf(dialog)->text(), "Drop Trigger");
    typeInto(nameOf(dialog), "audit");
    // The name is filled but the table is not, so a hint stands in place of a half-built
    // statement.
    EXPECT_EQ(dialog.previewText(), "Complete the fields to preview SQL");
    // The button can still be clicked while a field is missing; the click reports the error, and
    // typing the table clears it again.
    primaryOf(dialog)->click();
    EXPECT_EQ(shownError(&dialog), QString("Choose the table of the trigger."));
    typeInto(tableOf(dialog), "orders");
    EXPECT_FALSE(shownError(&dialog));
    EXPECT_TRUE(dialog.previewText().contains("\"sales\".\"orders\"")) << qPrintable(dialog.previewText());
    choose(dialog.findChild<QComboBox *>("objectType"), "View");
    EXPECT_FALSE(tableOf(dialog)->isVisible());
    EXPECT_EQ(tableOf(dialog)->text(), "orders") << "hidden texts stay";

    // The kind is View by now, so the name typed for the trigger is reused as the view
    // "sales"."audit". Opening the SQL leaves an action with run false, unlike the primary button
    // in the create test below.
    dialog.findChild<QPushButton *>("openSql")->click();
    ASSERT_TRUE(dialog.action());
    EXPECT_FALSE(dialog.action()->run);
    EXPECT_TRUE(dialog.action()->statement.contains("\"sales\".\"audit\"")) << qPrintable(dialog.action()->statement);
}

TEST(ObjectDialogs, DatabaseAndSchemaNamesAreNotQualified)
{
    // Both modes start on Database for PostgreSQL, so the typed name must stand alone, without a
    // schema. Switching to Sequence puts the same name behind the schema: "reporting" becomes
    // "sales"."reporting".
    for (Mode mode : {Mode::create, Mode::drop}) {
        ObjectDialog dialog(mode, DatabaseEngine::postgresql, pgTableRef);
        typeInto(nameOf(dialog), "reporting");
        EXPECT_TRUE(dialog.previewText().contains("\"reporting\"")) << qPrintable(dialog.previewText());
        EXPECT_FALSE(dialog.previewText().contains("sales")) << qPrintable(dialog.previewText());
        choose(dialog.findChild<QComboBox *>("objectType"), "Sequence");
        EXPECT_TRUE(dialog.previewText().contains("\"sales\".\"reporting\"")) << qPrintable(dialog.previewText());
    }
}

TEST(ObjectDialogs, CreateTemplatesFollowTheKind)
{
    ObjectDialog dialog(Mode::create, DatabaseEngine::postgresql, pgTableRef);
    dialog.show();
    choose(dialog.findChild<QComboBox *>("objectType"), "View");
    typeInto(nameOf(dialog), "v");
    EXPECT_TRUE(dialog.previewText().startsWith("CREATE VIEW \"sales\".\"v\" AS")) << qPrintable(dialog.previewText());
    // An empty table field does not block a view: the template is still produced, with
    // source_table standing where the real name goes. A trigger has no such fallback, as the
    // checks further down show.
    EXPECT_TRUE(dialog.previewText().contains("source_table")) << "a placeholder source";
    typeInto(tableOf(dialog), "orders");
    // A procedure has no table, so the field hides, but its text must survive the detour and be
    // there again for the trigger.
    choose(dialog.findChild<QComboBox *>("objectType"), "Procedure");
    EXPECT_FALSE(tableOf(dialog)->isVisible());
    choose(dialog.findChild<QComboBox *>("objectType"), "Trigger");
    EXPECT_TRUE(tableOf(dialog)->isVisible());
    EXPECT_EQ(tableOf(dialog)->text(), "orders");
    // Emptying the table withdraws the preview; the hint here speaks of a definition, where the
    // drop dialog's hint speaks of SQL.
    typeInto(tableOf(dialog), "");
    EXPECT_EQ(dialog.previewText(), "Complete the fields to preview the definition");
    primaryOf(dialog)->click();
    EXPECT_EQ(shownError(&dialog), QString("Choose the table of the trigger."));
    EXPECT_EQ(primaryOf(dialog)->text(), "Create Trigger");
    // The missing table matters to the trigger alone, so changing the kind must clear the error.
    // The name "v" is still filled in, which is enough for a sequence, and the click is accepted.
    choose(dialog.findChild<QComboBox *>("objectType"), "Sequence");
    EXPECT_FALSE(shownError(&dialog));
    EXPECT_EQ(primaryOf(dialog)->text(), "Create Sequence");
    primaryOf(dialog)->click();
    ASSERT_TRUE(dialog.action());
    EXPECT_TRUE(dialog.action()->run);
}

// Takes the sections by value so that the coroutine keeps its own copy. A reference to one of the
// temporaries the tests pass would dangle once the sleep suspends it.
QCoro::Task<QList<DatabaseInspectionSection>> catalogAfter(int ms, QList<DatabaseInspectionSection> sections)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return sections;
}

// The exception is kept in the task and rethrown to whoever awaits it. Sleeping first means the
// task is still pending when the dialog receives it, as with a slow server.
QCoro::Task<QList<DatabaseInspectionSection>> failingCatalog()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw StateError("permission denied for pg_authid");
}

// Each catalogue section's tab title: the English words in an English run, the German
// catalogue's words in a German one, whatever the engine listed.
TEST(SecurityDialog, SectionTitlesComeFromTheCatalogue)
{
    using Section = DatabaseCatalogSection;
    // The order matters as well as the words: the sections are listed to the dialog in this order
    // and the tabs are compared in it.
    const QList<std::tuple<Section, QString, QString>> cases = {
        {Section::users, "Users", "Benutzer"},
        {Section::roles, "Roles", "Rollen"},
        {Section::objectGrants, "Object Grants", "Objektrechte"},
        {Section::databaseGrants, "Database Grants", "Datenbankrechte"},
        {Section::roleMembership, "Role Membership", "Rollenmitgliedschaft"},
        {Section::roleGrants, "Role Grants", "Rollenzuweisungen"},
        {Section::principals, "Principals", "Prinzipale"},
        {Section::permissions, "Permissions", "Berechtigungen"},
        {Section::rules, "Rules", "Regeln"},
        {Section::views, "Views", "Sichten"},
        {Section::routines, "Routines", "Routinen"},
        {Section::triggers, "Triggers", "Trigger"},
        {Section::events, "Events", "Ereignisse"},
        {Section::sequences, "Sequences", "Sequenzen"},
        {Section::indexes, "Indexes", "Indizes"},
        {Section::relations, "Relations", "Beziehungen"},
    };
    QList<DatabaseInspectionSection> sections;
    for (const auto &[section, english, german] : cases) {
        // Runs before any locale is set in this test, so it relies on English being in force at
        // the start.
        EXPECT_EQ(catalogSectionTitle(section), english);
        // An empty result with a null exception stands for a section that was read and had no
        // rows; here just its title counts.
        sections.append({section, DatabaseQueryResult{}, nullptr});
    }
    // Builds a new dialog on each call, so its titles are made under the locale in force at that
    // moment. The section list is copied into each coroutine and can be used again.
    const auto tabTitles = [&] {
        SecurityDialog dialog(DatabaseEngine::postgresql, pgTableRef, catalogAfter(0, sections));
        EXPECT_TRUE(waitUntil([&] { return dialog.findChild<QTabWidget *>("catalogTabs") != nullptr; }));
        QStringList titles;
        // If the wait ran out, the list stays empty and the comparison fails, instead of a null
        // pointer being dereferenced.
        if (auto *tabs = dialog.findChild<QTabWidget *>("catalogTabs"))
            for (int i = 0; i < tabs->count(); ++i)
                titles.append(tabs->tabText(i));
        return titles;
    };
    QStringList english;
    QStringList german;
    for (const auto &[section, en, de] : cases) {
        english.append(en);
        german.append(de);
    }
    EXPECT_EQ(tabTitles(), english);

    // Must come after the English pass, since setLocale changes what the title lookups below
    // return.
    LocalizationScope scope;
    scope.setLocale(QLocale(QLocale::German));
    for (const auto &[section, en, de] : cases)
        EXPECT_EQ(catalogSectionTitle(section), de) << en.toStdString();
    EXPECT_EQ(tabTitles(), german);
}

// Resolves a typed name within the database shop, so "orders" is previewed as `shop`.`orders`.
DatabaseTableRef mysqlRef(const QString &name)
{
    return {name, QStringLiteral("shop")};
}

TEST(SecurityDialog, PrefillsTheTargetPerEngineAndComposesChanges)
{
    // MongoDB grants roles on a database and Redis grants access by key pattern, so the target is
    // filled in on opening: shop for one, * for the other.
    SecurityDialog mongo(DatabaseEngine::mongodb, pgTableRef, catalogAfter(0, {}));
    EXPECT_EQ(mongo.findChild<QLineEdit *>("target")->text(), "shop");
    EXPECT_EQ(entries(mongo.findChild<QComboBox *>("privilege")),
              QStringList({"read", "readWrite", "dbAdmin", "userAdmin", "dbOwner"}));
    SecurityDialog redis(DatabaseEngine::redis, pgTableRef, catalogAfter(0, {}));
    EXPECT_EQ(redis.findChild<QLineEdit *>("target")->text(), "*");
    for (QDialog *dialog : {static_cast<QDialog *>(&mongo), static_cast<QDialog *>(&redis)}) {
        // Without showing the dialog the next check would pass for any check box, because nothing
        // in an unshown window is visible.
        dialog->show();
        EXPECT_FALSE(dialog->findChild<QCheckBox *>("grantOption")->isVisible());
    }

    SecurityDialog mysql(DatabaseEngine::mysql, mysqlRef, catalogAfter(0, {}));
    mysql.show();
    auto *grantOption = mysql.findChild<QCheckBox *>("grantOption");
    mysql.findChild<QPushButton *>("openCommand")->click();
    ASSERT_TRUE(shownError(&mysql)) << "an empty principal is refused";
    typeInto(mysql.findChild<QLineEdit *>("principal"), "bob");
    EXPECT_FALSE(shownError(&mysql));
    typeInto(mysql.findChild<QLineEdit *>("target"), "orders");
    grantOption->setChecked(true);
    // A principal typed without a host gets the any-host wildcard: bob becomes 'bob'@'%'.
    EXPECT_EQ(mysql.previewText(), "GRANT SELECT ON `shop`.`orders` TO 'bob'@'%' WITH GRANT OPTION;");
    // Revoking hides the grant option and also unchecks it. Going back to Grant must not bring the
    // earlier tick with it, so the option has to be chosen anew.
    choose(mysql.findChild<QComboBox *>("action"), "Revoke");
    EXPECT_FALSE(grantOption->isVisible());
    EXPECT_EQ(mysql.findChild<QPushButton *>("primaryButton")->text(), "Revoke Permission");
    choose(mysql.findChild<QComboBox *>("action"), "Grant");
    EXPECT_TRUE(grantOption->isVisible());
    EXPECT_FALSE(grantOption->isChecked()) << "revoke cleared the grant option";
    choose(mysql.findChild<QComboBox *>("privilege"), "UPDATE");
    mysql.findChild<QPushButton *>("primaryButton")->click();
    // The target and principal survive the change of action, and the cleared tick leaves no WITH
    // GRANT OPTION. The true says that the statement is to be run.
    EXPECT_EQ(mysql.action(), (CreateTableAction{"GRANT UPDATE ON `shop`.`orders` TO 'bob'@'%';", true}));
}

TEST(SecurityDialog, ShowsEachCatalogSectionInItsOwnTab)
{
    DatabaseQueryResult users;
    users.columns = {{"user", "text"}, {"can_create_database", "bool"}, {"valid_until", "timestamp"}};
    // The markup in the name shows whether cells are displayed as plain text, and the last cell is
    // NULL.
    users.rows.appendRow({QStringLiteral("<b>alice</b>"), QStringLiteral("false"), std::nullopt});
    using Section = DatabaseCatalogSection;
    // A section that could not be read carries an exception and no result. Placed between two good
    // ones, it must take up its own tab and leave the others alone.
    DatabaseInspectionSection broken{Section::objectGrants, std::nullopt, std::make_exception_ptr(StateError("denied"))};
    SecurityDialog dialog(
        DatabaseEngine::postgresql, pgTableRef,
        catalogAfter(5, {{Section::roles, users, nullptr}, broken, {Section::roleMembership, DatabaseQueryResult{}, nullptr}}));
    ASSERT_TRUE(waitUntil([&] { return dialog.findChild<QTabWidget *>("catalogTabs") != nullptr; }));
    auto *tabs = dialog.findChild<QTabWidget *>("catalogTabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Roles");
    EXPECT_EQ(tabs->tabText(1), "Object Grants");
    EXPECT_EQ(tabs->tabText(2), "Role Membership");
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto *table = qobject_cast<QTableWidget *>(tabs->widget(0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(0, 0)->text(), "<b>alice</b>");
    EXPECT_TRUE(tabLeavesTable(dialog, table)) << "a catalogue table is read, never walked cell by cell";
    // The cell in this column is just "false", much narrower than its title, so a column sized by
    // its contents alone would cut the title off.
    const QFontMetrics header = table->horizontalHeader()->fontMetrics();
    EXPECT_GE(table->columnWidth(1), header.horizontalAdvance("can_create_database")) << "column titles are not cut";
    auto *failure = qobject_cast<QLabel *>(tabs->widget(1));
    ASSERT_NE(failure, nullptr) << "a failed section shows its error, not a grid";
    EXPECT_EQ(failure->text(), "denied");
    // The message comes from the server, so it must not be interpreted as rich text.
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);

    // An empty catalogue and a failed one are told apart: the first shows a noCatalog label, the
    // second the text of the exception.
    SecurityDialog empty(DatabaseEngine::postgresql, pgTableRef, catalogAfter(0, {}));
    EXPECT_TRUE(waitUntil([&] { return empty.findChild<QLabel *>("noCatalog") != nullptr; }));
    SecurityDialog failed(DatabaseEngine::postgresql, pgTableRef, failingCatalog());
    ASSERT_TRUE(waitUntil([&] { return failed.findChild<QLabel *>("failureView") != nullptr; }));
    EXPECT_EQ(failed.findChild<QLabel *>("failureView")->text(), "permission denied for pg_authid");
    // Composing a grant does not depend on the catalogue having loaded, so a user who may not read
    // it can still prepare a statement.
    typeInto(failed.findChild<QLineEdit *>("principal"), "r");
    typeInto(failed.findChild<QLineEdit *>("target"), "t");
    EXPECT_EQ(failed.previewText(), "GRANT SELECT ON \"sales\".\"t\" TO \"r\";") << "the change band still works";
}

} // namespace
