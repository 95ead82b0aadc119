/*
 * Renders the dialogs and the assistant panel of the database tools in the light and the dark
 * theme and saves a picture of each state. One test builds the widgets with fixed sample data,
 * brings them into a telling state through the driver helpers, and passes them to shoot, which
 * shows the widget, checks its buttons and saves the image. The theme is installed before the
 * widgets of its pass are built, and its suffix keeps the pictures of the two passes apart. Parts
 * that load their content asynchronously are waited for before the picture is taken.
 */
#include "config/theme.h"
#include "dialog_driver.h"
#include "features/database_tools/assistant/database_ai_panel.h"
#include "features/database_tools/dialogs/column_builder_row.h"
#include "features/database_tools/dialogs/create_table_dialog.h"
#include "features/database_tools/dialogs/edit_row_dialog.h"
#include "features/database_tools/dialogs/export_schedule_dialog.h"
#include "features/database_tools/dialogs/import_csv_dialog.h"
#include "features/database_tools/dialogs/modify_table_dialog.h"
#include "features/database_tools/dialogs/object_dialog.h"
#include "features/database_tools/dialogs/redis_key_dialog.h"
#include "features/database_tools/dialogs/security_dialog.h"
#include "features/database_tools/exports/database_export_runner.h"
#include "features/database_tools/exports/export_schedules_dialog.h"
#include "provider_stand_in.h"
#include "screenshot.h"
#include "test_loop.h"
#include "ui/install_theme.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Every dialog of the tools in both looks, filled as a user leaves them, with the buttons
// and the error line whole.
void shoot(QWidget *widget, const QString &name)
{
    // The widget has to be shown and its events handled before the check, since the layout gives
    // the buttons their final places only then.
    widget->show();
    processEvents(10);
    for (QPushButton *button : widget->findChildren<QPushButton *>()) {
        // Buttons hidden inside the widget are skipped, because they have no place in the picture
        // and could not be shown whole.
        if (button->isVisibleTo(widget)) {
            // An expectation that fails does not end the function, so the picture is still saved
            // and shows what was cut off. The name tells which picture it was.
            EXPECT_TRUE(showsWhole(widget, button)) << qPrintable(name);
        }
    }
    saveScreenshot(widget, name);
}

// Supplies the catalog the security dialog waits for. It is a coroutine because the dialog takes a
// task, though it has nothing to wait for itself. One section has rows and the other is an empty
// result, so the dialog gets both kinds.
QCoro::Task<QList<DatabaseInspectionSection>> sampleCatalog()
{
    DatabaseQueryResult users;
    users.columns = {{"user", "text"}, {"host", "text"}, {"super", "bool"}};
    // Values are passed as text whatever the column's type, so the boolean is the string "false".
    users.rows.appendRow({QStringLiteral("app"), QStringLiteral("%"), QStringLiteral("false")});
    users.rows.appendRow({QStringLiteral("root"), QStringLiteral("localhost"), QStringLiteral("true")});
    co_return QList<DatabaseInspectionSection>{{DatabaseCatalogSection::users, users, nullptr},
                                               {DatabaseCatalogSection::objectGrants, DatabaseQueryResult{}, nullptr}};
}

TEST(DatabaseToolsScreenshots, EveryDialogInBothThemes)
{
    // The dialogs are local to the loop body, so those of the light pass are gone before the dark
    // theme is installed.
    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");

        CreateTableDialog create(DatabaseEngine::postgresql, pgTableRef);
        typeInto(create.nameEdit(), "orders");
        // The new row is the last one, which is why the name and type below go to rows().back().
        create.addColumn();
        typeInto(create.rows().back()->nameEdit(), "customer_name");
        choose(create.rows().back()->typeBox(), "VARCHAR(255)");
        // This second added column stays without a name on purpose: finish then refuses the form
        // and the picture contains the error line.
        create.addColumn();
        create.finish(false);
        shoot(&create, "db-create-table" + theme);

        // The table node lists three columns, so the dialog can offer them for selection where an
        // operation needs one.
        ModifyTableDialog modify(
            DatabaseEngine::mysql,
            MetaDataNode::parent(MetaType::table, "orders",
                                 {MetaDataNode::leaf(MetaType::column, "id", QStringLiteral("x")),
                                  MetaDataNode::leaf(MetaType::column, "customer_id", QStringLiteral("x")),
                                  MetaDataNode::leaf(MetaType::column, "created_at", QStringLiteral("x"))}),
            {"orders", "shop"});
        // The operation comes first, because the fields to be filled depend on it.
        modify.setOperation(TableChangeKind::addForeignKey);
        typeInto(modify.findChild<QLineEdit *>("nameText"), "fk_orders_customer");
        typeInto(modify.findChild<QLineEdit *>("referencedTable"), "customers");
        shoot(&modify, "db-modify-table" + theme);
        // The same dialog is photographed a second time, now with the warning that goes with a
        // destructive operation.
        modify.setOperation(TableChangeKind::dropColumn);
        shoot(&modify, "db-modify-table-drop" + theme);

        ObjectDialog object(ObjectDialog::Mode::create, DatabaseEngine::postgresql, pgTableRef);
        choose(object.findChild<QComboBox *>("objectType"), "View");
        typeInto(object.findChild<QLineEdit *>("objectName"), "recent_orders");
        typeInto(object.findChild<QLineEdit *>("objectTable"), "orders");
        shoot(&object, "db-create-object" + theme);
        ObjectDialog drop(ObjectDialog::Mode::drop, DatabaseEngine::postgresql, pgTableRef);
        choose(drop.findChild<QComboBox *>("objectType"), "Trigger");
        typeInto(drop.findChild<QLineEdit *>("objectName"), "audit_orders");
        // Pressed with just the type and the name filled in, so the picture shows the dialog after
        // a press and not in its first state.
        drop.finish(true);
        shoot(&drop, "db-drop-object" + theme);

        SecurityDialog security(DatabaseEngine::mysql, [](const QString &name) { return DatabaseTableRef{name, "shop"}; },
                                sampleCatalog());
        // The dialog builds its tabs once the catalog has arrived. The fields are looked up after
        // that, since findChild gives null for a widget that does not exist yet.
        waitUntil([&] { return security.findChild<QTabWidget *>() != nullptr; });
        typeInto(security.findChild<QLineEdit *>("principal"), "reporting");
        typeInto(security.findChild<QLineEdit *>("target"), "orders");
        shoot(&security, "db-users-permissions" + theme);

        DatabaseQueryResult rows;
        rows.columns = {{"id", "bigint"}, {"name", "text"}, {"note", "text"}};
        // The empty optional is a database NULL, which has to look different from an empty text.
        rows.rows.appendRow({QStringLiteral("7"), QStringLiteral("Ann"), std::nullopt});
        EditRowDialog edit(DatabaseDialectService(DatabaseEngine::postgresql), {"customers"}, rows, 0);
        // Stages the change before the picture, so the dialog is shown one step further than when
        // it opens.
        edit.stageUpdate();
        shoot(&edit, "db-edit-row" + theme);
        // The same result is used again, but without a row index, which turns the dialog into one
        // for a new row. The columns still come from the result.
        EditRowDialog add(DatabaseDialectService(DatabaseEngine::postgresql), {"customers"}, rows, std::nullopt);
        shoot(&add, "db-add-row" + theme);

        DatabaseQueryResult keys;
        keys.columns = {{"key", "string"}, {"type", "string"}, {"ttl", "integer"},
                        {"memory", "integer"}, {"value", "json"}, {"truncated", "string"}};
        // A list whose value was cut short. In Redis a ttl of -1 stands for a key that does not
        // expire.
        keys.rows.appendRow({QStringLiteral("queue:jobs"), QStringLiteral("list"), QStringLiteral("-1"),
                             QStringLiteral("120"), QStringLiteral("[\"a\", \"b\"]"), QStringLiteral("true")});
        RedisKeyDialog key(keys, 0);
        // Replaces that with 3600 seconds, one hour, so the picture has an edited field.
        typeInto(key.ttlEdit(), "3600");
        shoot(&key, "db-redis-key" + theme);

        // The headings differ from the table's columns in case only, and created_at has no heading
        // to go with it, so the picture has matched columns and one left over.
        DatabaseCsvDocument csv{{"ID", "Name", "Email"}, {}};
        for (int i = 0; i < 12; ++i)
            csv.rows.append({QString::number(i), QStringLiteral("Person %1").arg(i), QStringLiteral("p%1@example.com").arg(i)});
        ImportCsvDialog import("people.csv", DatabaseDialectService(DatabaseEngine::postgresql), {"people"}, csv,
                               {"id", "name", "email", "created_at"});
        shoot(&import, "db-import-csv" + theme);

        // The statement has several lines, to show how the dialog deals with a longer query.
        ExportScheduleDialog schedule("SELECT id, name, email\nFROM customers\nORDER BY id", "/home/ann/exports",
                                      "Customers", "device-1", [] { return QDateTime::currentDateTime(); });
        shoot(&schedule, "db-export-schedule" + theme);

        DatabaseExportSchedule made;
        made.id = "1";
        made.name = "Customers export";
        made.sql = "SELECT 1";
        // A fixed time, so the entry does not depend on the day the test runs.
        made.nextRunAt = QDateTime(QDate(2026, 5, 4), QTime(10, 0));
        // Copied from the first schedule and then given its own id, name and error, so the list
        // shows a healthy entry beside one that failed.
        DatabaseExportSchedule failing = made;
        failing.id = "2";
        failing.name = "Orders export";
        failing.lastError = "relation \"orders\" does not exist";
        // Declared before the list dialog that works with it, so it is destroyed after the dialog.
        DatabaseExportRunner runner({"device-1", {}, {}, [] { return false; }, [](const QString &) {}, {}}, {made, failing});
        ExportSchedulesDialog list(runner, [] {});
        shoot(&list, "db-export-schedules" + theme);

        ProviderStandIn openAi;
        // Gives the same answer whatever is asked: a sentence followed by a fenced SQL block, so
        // the panel has both prose and code to lay out.
        openAi.handler = [](const auto &) {
            return ProviderStandIn::openAiReply("These are the ten newest orders:\n\n```sql\nSELECT id, total\nFROM "
                                                "orders\nORDER BY created_at DESC\nLIMIT 10;\n```");
        };
        AiProviderConfig config = AiProviderConfig::blank(AiProviderType::openai);
        config.apiKey = "k";
        // Both base addresses lead to the local server above, so the question is answered there.
        // The server is declared first and therefore outlives the panel.
        DatabaseAiPanel panel({config, [](bool) { return DatabaseAiContext{}; }, [](const QString &) {}, true,
                               openAi.baseUrl(), openAi.baseUrl()});
        // The panel normally gets its size from its surroundings. Alone it needs one, and a
        // narrow, tall shape shows how the answer wraps.
        panel.resize(380, 640);
        panel.questionEdit()->setPlainText("Show the newest orders");
        panel.send();
        // Sending returns before the answer is in, so the picture has to wait until the panel is
        // no longer busy.
        waitUntil([&] { return !panel.sending(); });
        shoot(&panel, "db-assistant-panel" + theme);
    }
}

} // namespace
