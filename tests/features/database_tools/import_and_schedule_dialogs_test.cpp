/*
 * Checks the dialogs for importing CSV rows and for scheduling exports, mostly by driving them as
 * a user would. The import dialog takes a parsed document and the table's columns, and stage()
 * either leaves SQL to read with sql() or shows an error. The schedule dialog works the same way
 * with save() and schedule(), on a clock passed in by the test. The last test puts the list of
 * schedules over a live runner and follows the keyboard focus while rows are rebuilt.
 */
#include "dialog_driver.h"
#include "features/database_tools/dialogs/export_schedule_dialog.h"
#include "features/database_tools/dialogs/import_csv_dialog.h"
#include "features/database_tools/exports/database_export_runner.h"
#include "features/database_tools/exports/export_schedules_dialog.h"
#include "l10n/localization_scope.h"
#include "test_loop.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each cell names its own place, counted from zero: r11c0 is the first cell of the twelfth row.
// Tests can therefore tell from the SQL which rows and columns were taken.
DatabaseCsvDocument csvOf(const QStringList &headers, int rows)
{
    DatabaseCsvDocument document{headers, {}};
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < headers.size(); ++column)
            cells.append(QStringLiteral("r%1c%2").arg(row).arg(column));
        document.rows.append(cells);
    }
    return document;
}

// The dialog has no parent, so the caller owns it; the tests put it into a unique_ptr at once.
ImportCsvDialog *importDialog(DatabaseCsvDocument document, QStringList columns,
                              DatabaseEngine engine = DatabaseEngine::postgresql)
{
    return new ImportCsvDialog("people.csv", DatabaseDialectService(engine), {"people"}, std::move(document),
                               std::move(columns));
}

TEST(ImportCsvDialog, PremapsHeadersByCaseAndShowsTheFirstRows)
{
    // "Name" equals both "name" and "Name" in lower case, and the first one listed wins even
    // though the second matches exactly. "extra" matches nothing and stays unmapped.
    std::unique_ptr<ImportCsvDialog> dialog(importDialog(csvOf({"ID", "Name", "extra"}, 12), {"name", "id", "Name"}));
    EXPECT_EQ(dialog->mapping(), (QList<std::optional<QString>>{"id", "name", std::nullopt}))
        << "Name goes to the first of the columns equal in lower case";
    EXPECT_EQ(dialog->findChildren<QComboBox *>("mapping")[2]->currentText(), "Skip column");
    EXPECT_EQ(dialog->findChild<QLabel *>("subtitle")->text(), "people.csv • 12 rows");
    auto *preview = dialog->findChild<QTableWidget *>("csvPreview");
    EXPECT_EQ(preview->rowCount(), ImportCsvDialog::kPreviewRows);
    dialog->setRowsPerStatement(500);
    dialog->stage();
    ASSERT_TRUE(dialog->sql());
    EXPECT_TRUE(dialog->sql()->contains("'r11c0'")) << "every row is imported, not only the preview";
    EXPECT_TRUE(dialog->sql()->startsWith("INSERT INTO \"people\" (\"id\", \"name\")")) << qPrintable(*dialog->sql());
}

TEST(ImportCsvDialog, TabLeavesThePreviewAtOnce)
{
    std::unique_ptr<ImportCsvDialog> dialog(importDialog(csvOf({"id", "name"}, 3), {"id", "name"}));
    EXPECT_TRUE(tabLeavesTable(*dialog, dialog->findChild<QTableWidget *>("csvPreview")));
}

TEST(ImportCsvDialog, BatchesListMappedColumnsInCsvOrder)
{
    // 1001 rows at 500 per statement give 500, 500 and 1. The header "skip" has no column of that
    // name, so it is left unmapped.
    std::unique_ptr<ImportCsvDialog> dialog(importDialog(csvOf({"b", "skip", "a"}, 1001), {"a", "b"}));
    dialog->setRowsPerStatement(500);
    dialog->stage();
    ASSERT_TRUE(dialog->sql());
    // Statements are separated by a blank line, so splitting there gives one entry for each batch.
    const QStringList statements = dialog->sql()->split("\n\n");
    ASSERT_EQ(statements.size(), 3);
    // Each row's values open with its first mapped cell, such as ('r0c0', so counting "('r" counts
    // rows.
    EXPECT_EQ(statements[0].count("('r"), 500);
    EXPECT_EQ(statements[1].count("('r"), 500);
    EXPECT_EQ(statements[2].count("('r"), 1);
    EXPECT_TRUE(statements[0].startsWith("INSERT INTO \"people\" (\"b\", \"a\")")) << qPrintable(statements[0].left(80));
    EXPECT_FALSE(dialog->sql()->contains("r0c1")) << "a skipped column is left out";
}

TEST(ImportCsvDialog, EmptyCellsBecomeNullOnlyWhenAsked)
{
    // One cell is empty and the other holds a space. Only the empty one may turn into NULL; the
    // space is data in both runs.
    const DatabaseCsvDocument document{{"a", "b"}, {{"", " "}}};
    std::unique_ptr<ImportCsvDialog> dialog(importDialog(document, {"a", "b"}));
    dialog->stage();
    EXPECT_EQ(dialog->sql(), QString("INSERT INTO \"people\" (\"a\", \"b\") VALUES\n  ('', ' ');"));
    std::unique_ptr<ImportCsvDialog> nulls(importDialog(document, {"a", "b"}));
    nulls->findChild<QCheckBox *>("emptyAsNull")->setChecked(true);
    nulls->stage();
    EXPECT_EQ(nulls->sql(), QString("INSERT INTO \"people\" (\"a\", \"b\") VALUES\n  (NULL, ' ');"));
}

TEST(ImportCsvDialog, RefusalsStayInTheDialogUntilTheNextChange)
{
    std::unique_ptr<ImportCsvDialog> dialog(importDialog(csvOf({"a", "b"}, 2), {"a", "b"}));
    // Both CSV columns now point at "a", which is refused only on staging, not while choosing.
    dialog->setMapping(1, QString("a"));
    dialog->stage();
    EXPECT_EQ(shownError(dialog.get()), QString("A table column can be the target of one CSV column only."));
    EXPECT_EQ(dialog->mapping(), (QList<std::optional<QString>>{"a", "a"})) << "the mapping stays";
    // Goes through choose, which also emits activated as a user's choice does; setting the index
    // alone would not.
    choose(dialog->findChildren<QComboBox *>("mapping")[1], "Skip column");
    EXPECT_FALSE(shownError(dialog.get()));
    // Column 1 is already skipped, so skipping column 0 leaves nothing mapped and brings up the
    // other refusal.
    choose(dialog->findChildren<QComboBox *>("mapping")[0], "Skip column");
    dialog->stage();
    EXPECT_EQ(shownError(dialog.get()), QString("Map at least one CSV column."));
    choose(dialog->findChild<QComboBox *>("rowsPerStatement"), "250");
    EXPECT_FALSE(shownError(dialog.get()));

    // A file with only a header opens normally and shows 0 rows; the refusal comes on staging.
    std::unique_ptr<ImportCsvDialog> headerOnly(importDialog(csvOf({"a"}, 0), {"a"}));
    EXPECT_EQ(headerOnly->findChild<QLabel *>("subtitle")->text(), "people.csv • 0 rows");
    headerOnly->stage();
    EXPECT_EQ(shownError(headerOnly.get()), QString("The CSV file has no data rows."));
    // An engine that cannot take the import is refused in the same error line, and the dialog
    // still opens for it.
    std::unique_ptr<ImportCsvDialog> redis(importDialog(csvOf({"a"}, 1), {"a"}, DatabaseEngine::redis));
    redis->stage();
    EXPECT_EQ(shownError(redis.get()), QString("Redis does not support this here."));
}

// A fixed time for the schedule dialog. The 250 milliseconds are there to show that neither the ID
// nor the next run rounds them away.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(10, 15, 30, 250), Qt::LocalTime);

std::unique_ptr<ExportScheduleDialog> scheduleDialog()
{
    return std::make_unique<ExportScheduleDialog>("SELECT 1", "/tmp/out", "Daily Sales", "device-1",
                                                  [] { return kNow; });
}

TEST(ExportScheduleDialog, CreatesAnEnabledScheduleDueOneIntervalLater)
{
    std::unique_ptr<ExportScheduleDialog> dialog = scheduleDialog();
    // Both suggestions come from the title "Daily Sales": the name adds " export", and the prefix
    // is the title in lower case.
    EXPECT_EQ(dialog->nameEdit()->text(), "Daily Sales export");
    EXPECT_EQ(dialog->prefixEdit()->text(), "daily sales");
    EXPECT_EQ(dialog->findChild<QComboBox *>("frequency")->currentText(), "Hourly");
    // Typing replaces the suggested name and the outer spaces are dropped on saving. The prefix
    // keeps its suggestion, as it does not follow the name.
    typeInto(dialog->nameEdit(), "  Sales  ");
    dialog->save();
    ASSERT_TRUE(dialog->schedule());
    const DatabaseExportSchedule schedule = *dialog->schedule();
    // The ID is the creation time in microseconds, made from milliseconds times 1000, so it always
    // ends in three zeros.
    EXPECT_EQ(schedule.id, QString::number(kNow.toMSecsSinceEpoch() * 1000));
    EXPECT_EQ(schedule.name, "Sales");
    EXPECT_EQ(schedule.filePrefix, "daily sales");
    EXPECT_EQ(schedule.sql, "SELECT 1");
    EXPECT_EQ(schedule.directory, "/tmp/out");
    EXPECT_EQ(schedule.deviceId, "device-1");
    EXPECT_TRUE(schedule.enabled);
    // Hourly is preselected, so the first run is due at 11:15:30.250, one interval after saving
    // and not at once.
    EXPECT_EQ(schedule.nextRunAt, kNow.addSecs(3600));
    EXPECT_FALSE(schedule.lastRunAt);
    EXPECT_FALSE(schedule.lastError);

    std::unique_ptr<ExportScheduleDialog> weekly = scheduleDialog();
    choose(weekly->findChild<QComboBox *>("frequency"), "Weekly");
    weekly->save();
    ASSERT_TRUE(weekly->schedule());
    EXPECT_EQ(weekly->schedule()->nextRunAt, kNow.addDays(7));
}

TEST(ExportScheduleDialog, FrequenciesReadInTheUsersLanguage)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    std::unique_ptr<ExportScheduleDialog> dialog = scheduleDialog();
    EXPECT_EQ(entries(dialog->findChild<QComboBox *>("frequency")),
              (QStringList{"Alle 15 Minuten", "Stündlich", "Alle 6 Stunden", "Täglich", "Wöchentlich"}));
}

TEST(ExportScheduleDialog, NeedsANameAndAPrefix)
{
    std::unique_ptr<ExportScheduleDialog> dialog = scheduleDialog();
    // Three spaces count as an empty prefix, so saving leaves no schedule behind.
    typeInto(dialog->prefixEdit(), "   ");
    dialog->save();
    EXPECT_EQ(shownError(dialog.get()), QString("Name and file prefix are required."));
    EXPECT_FALSE(dialog->schedule());
    // A change in the other field is enough to hide the error; it does not have to be the one that
    // caused it.
    typeInto(dialog->nameEdit(), "x");
    EXPECT_FALSE(shownError(dialog.get()));
}

// The list is made anew on every change; the keyboard stays where the user left it.
TEST(ExportSchedulesDialog, TheKeyboardStaysOnItsRowWhenTheListChanges)
{
    QList<DatabaseExportSchedule> schedules;
    for (const QString &id : {QStringLiteral("1"), QStringLiteral("2")}) {
        DatabaseExportSchedule schedule;
        schedule.id = id;
        schedule.name = "Export " + id;
        schedule.sql = "SELECT 1";
        schedule.deviceId = "device-1";
        schedule.nextRunAt = kNow.addSecs(3600);
        schedules.append(schedule);
    }
    DatabaseExportRunner runner({"device-1", {}, {}, [] { return false; }, [](const QString &) {}, {}}, schedules);
    ExportSchedulesDialog dialog(runner, [] {});
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Looks the control up again on every call, because a rebuild replaces the row widgets and a
    // kept pointer would go stale. value() gives null for a row that does not exist.
    const auto control = [&](const QString &name, int row) {
        return dialog.findChildren<QWidget *>(name).value(row);
    };

    // Space on the second row's switch turns it off; the switch keeps the keyboard.
    control("enabled", 1)->setFocus();
    // Sent to whichever widget has the focus, so the key works only if the switch really took it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !runner.schedules().at(1).enabled; }));
    // The runner's state changes before the list has settled, so pending events are handled before
    // the focus is compared.
    processEvents(10);
    EXPECT_EQ(QApplication::focusWidget(), control("enabled", 1));

    // Deleting the first row hands the keyboard to the row that takes its place.
    control("deleteSchedule", 0)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return runner.schedules().size() == 1; }));
    processEvents(10);
    // The focus lands on the switch of the remaining row and not on its delete button, so pressing
    // Space again would not delete that schedule too.
    EXPECT_EQ(QApplication::focusWidget(), control("enabled", 0));

    // And the last one to the Close button.
    control("deleteSchedule", 0)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return runner.schedules().isEmpty(); }));
    processEvents(10);
    // With no rows left there is no switch to take the focus, so it goes to a control that
    // outlives the list.
    EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QPushButton *>("closeButton"));
}

} // namespace
