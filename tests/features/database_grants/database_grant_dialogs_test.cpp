/*
 * Runs the permissions, edit, add and audit dialogs through clicks and key presses and reads back
 * their boxes, texts and results, then checks the card built from a grant. A dialog opened from
 * other code shows up through the event loop, so the tests look for it inside waitUntil() and go
 * on when it is visible or active. Where the same dialog is opened twice, the test also waits for
 * the old one to vanish first. The audit test needs no server: a handler on the fake page supplies
 * the answers, and the requests it records are counted.
 */
#include "fake_grant_page.h"
#include "features/database_grants/add_database_access_dialog.h"
#include "features/database_grants/database_audit_dialog.h"
#include "features/database_grants/database_grant_card.h"
#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_permission_checklist.h"
#include "features/database_grants/database_permissions_dialog.h"
#include "features/database_grants/edit_database_access_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Walks permissionFlags(), so the result has the order of that list and not the order of the
// clicks. Expected lists in the tests must be written in the same order to compare equal.
QStringList checked(DatabasePermissionChecklist *list)
{
    QStringList on;
    for (const QString &flag : database_grants::permissionFlags())
        if (list->box(flag)->isChecked())
            on.append(flag);
    return on;
}

// Name and engine are fixed, so two profiles made here look the same in a drop-down and can be
// told apart by id alone.
DatabaseProfile serverProfile(const QString &id)
{
    DatabaseProfile profile;
    profile.id = id;
    profile.name = "orders";
    profile.engine = DatabaseEngine::postgresql;
    return profile;
}

} // namespace

TEST(DatabasePermissionsDialog, StartsFromTheRoleAndTogglesByTheRules)
{
    QWidget parent;
    // The map given is laid over the role's defaults: operator brings five flags, allow_export
    // comes from the map, which makes the six expected below. The unknown key "custom" gets no box
    // but has to survive until permissions() is read.
    DatabasePermissionsDialog dialog(QJsonObject{{"allow_export", true}, {"custom", "kept"}}, "operator", &parent);
    DatabasePermissionChecklist *list = dialog.checklist();
    EXPECT_EQ(checked(list), (QStringList{"allow_metadata", "allow_read", "allow_query_editor", "allow_write",
                                          "allow_ddl", "allow_export"}));
    EXPECT_TRUE(shownTexts(&dialog).contains("Configure permissions for the Operator role."));
    // Write needs read, so turning read off takes write with it.
    list->box("allow_read")->click();
    EXPECT_FALSE(list->box("allow_write")->isChecked());
    // Import needs write and write needs read, so one click brings back both flags that the step
    // before switched off.
    list->box("allow_import")->click();
    EXPECT_TRUE(list->box("allow_read")->isChecked() && list->box("allow_write")->isChecked());
    list->box("allow_write")->click();
    EXPECT_FALSE(list->box("allow_import")->isChecked()) << "write off turns import off";
    // Sample rows depend on the assistant, so this click turns on allow_ai as well.
    list->box("allow_ai_sample_rows")->click();
    EXPECT_TRUE(list->box("allow_ai")->isChecked());
    const QJsonObject result = dialog.permissions();
    EXPECT_EQ(result.size(), 15) << "fourteen flags and the extra key";
    EXPECT_EQ(result.value("custom").toString(), "kept");
    // Who applies a flag is said beside it, never claimed enforced when it is not.
    EXPECT_EQ(dialog.findChild<QLabel *>("allow_write_applied")->text(), "Enforced by the database server");
    EXPECT_EQ(dialog.findChild<QLabel *>("allow_export_applied")->text(), "Applied by the member's app");
}

TEST(DatabasePermissionsDialog, CancelLeavesTheCallersMapAndApplyReturnsTheEdit)
{
    QWidget parent;
    parent.show();
    const QJsonObject given = database_grants::roleDefaults("viewer");
    for (const bool apply : {false, true}) {
        // Two optionals tell three states apart: the outer one is empty while the dialog is still
        // open, the inner one is empty after a cancel, and an inner map means Apply.
        std::optional<std::optional<QJsonObject>> outcome;
        // The lambda captures nothing and takes the map by value, so the coroutine holds its own
        // copy while it is suspended. The outcome goes in by reference and is declared before the
        // task, in the same round of the loop.
        auto ask = [](QWidget *p, QJsonObject map, std::optional<std::optional<QJsonObject>> &out) -> QCoro::Task<> {
            out = co_await DatabasePermissionsDialog::ask(p, map, "viewer");
        };
        QCoro::Task<> task = ask(&parent, given, outcome);
        DatabasePermissionsDialog *dialog = nullptr;
        // The search is repeated inside the wait because the coroutine creates the dialog. ASSERT
        // ends the test here if none appears, before the pointer is used.
        ASSERT_TRUE(waitUntil(
            [&] { return (dialog = parent.findChild<DatabasePermissionsDialog *>()) && dialog->isVisible(); }));
        // The viewer defaults leave export off, so a single click turns it on in both rounds; what
        // differs is whether the edit comes back.
        dialog->checklist()->box("allow_export")->click();
        if (apply)
            dialog->findChild<QPushButton *>("applyPermissions")->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->has_value(), apply);
        if (apply) {
            EXPECT_TRUE(outcome->value().value("allow_export").toBool());
        }
        // Without this wait the next round could find the closing dialog of this one instead of
        // its own.
        waitUntil([&] { return !parent.findChild<DatabasePermissionsDialog *>(); });
    }
    EXPECT_FALSE(given.value("allow_export").toBool());
}

// Unlike the permissions dialog, this one does not fill gaps from the role. The grant names no
// role, so the box falls back to viewer, yet allow_metadata, a viewer default, stays unchecked
// because the stored map lacks it.
TEST(EditDatabaseAccessDialog, MissingFlagsStartOffAndTheSavedMapHoldsAllFourteen)
{
    QWidget parent;
    const QJsonObject grant{
        {"database_label", "orders"},
        {"database_username", "trvx_t1_u9"},
        {"permissions", QJsonObject{{"allow_read", true}, {"allow_write", true}, {"allow_import", true}}}};
    EditDatabaseAccessDialog dialog(grant, &parent);
    DatabasePermissionChecklist *list = dialog.checklist();
    EXPECT_EQ(checked(list), (QStringList{"allow_read", "allow_write", "allow_import"}));
    EXPECT_EQ(dialog.roleBox()->currentData().toString(), "viewer");
    EXPECT_TRUE(shownTexts(&dialog).contains("orders · trvx_t1_u9"));
    list->box("allow_write")->click();
    EXPECT_FALSE(list->box("allow_import")->isChecked()) << "one rule set: write off turns import off here too";
    list->box("allow_read")->click();
    EXPECT_FALSE(list->box("allow_write")->isChecked());
    // The boxes are all off by now, and admin has six default flags, so an empty list afterwards
    // shows that the role did not refill them. The result still has 14 entries because flags that
    // are off are written out too.
    dialog.roleBox()->setCurrentIndex(dialog.roleBox()->findData("admin"));
    const EditDatabaseAccessDialog::Result result = dialog.result();
    EXPECT_EQ(result.role, "admin");
    EXPECT_EQ(result.permissions.size(), 14);
    EXPECT_TRUE(checked(list).isEmpty()) << "a role leaves the boxes as they are";
}

TEST(AddDatabaseAccessDialog, ARoleBringsItsDefaultsAndConfigureKeepsTheRole)
{
    QWidget parent;
    parent.show();
    AddDatabaseAccessDialog dialog({serverProfile("5"), serverProfile("6")}, &parent);
    dialog.show();
    EXPECT_EQ(dialog.profileBox()->itemText(0), "orders · PostgreSQL");
    // No role was chosen yet; this is the summary of the viewer defaults.
    EXPECT_EQ(dialog.summary(), "Read only");
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand to stand in for the user.
    const auto choose = [&](const char *role) {
        dialog.roleBox()->setCurrentIndex(dialog.roleBox()->findData(role));
        emit dialog.roleBox()->activated(dialog.roleBox()->currentIndex());
    };
    choose("developer");
    EXPECT_EQ(dialog.summary(), "Read and write");
    dialog.configureButton()->click();
    DatabasePermissionsDialog *permissions = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (permissions = dialog.findChild<DatabasePermissionsDialog *>()) && permissions->isVisible(); }));
    // Export is not among the developer defaults, so this one click makes the set differ from the
    // role, and the summary turns to "Custom permissions" while the role stays.
    permissions->checklist()->box("allow_export")->click();
    permissions->findChild<QPushButton *>("applyPermissions")->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.summary() == "Custom permissions"; }));
    EXPECT_EQ(dialog.role(), "developer");
    // The detour over analyst makes the second choice a real change of role. Coming back to
    // developer gives the plain defaults, without the export flag added above.
    choose("analyst");
    choose("developer");
    EXPECT_EQ(dialog.permissions(), database_grants::roleDefaults("developer")) << "a role switch drops the custom set";
    // Both entries read alike, so the id is what proves that the result follows the current index.
    dialog.profileBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.result().profile.id, "6");
}

TEST(DatabaseGrantCard, ButtonsFollowTheStatusAndTheBusyAction)
{
    // A status that is missing gives the same buttons as a failed verification: no Edit and no
    // Unshare. A running edit replaces the label "Edit" with "Saving…" and disables the whole row,
    // not just its own button. The last case has no id, which leaves the labels as they are but
    // disables the buttons.
    const struct {
        QJsonObject grant;
        std::optional<QString> busy;
        QStringList buttons;
        bool enabled;
    } cases[] = {
        {{{"id", 7}, {"status", "active"}}, std::nullopt, {"Verify", "Edit", "Audit", "Unshare", "Revoke"}, true},
        {{{"id", 7}, {"status", "disabled"}}, std::nullopt, {"Share", "Audit", "Revoke"}, true},
        {{{"id", 7}}, std::nullopt, {"Verify", "Audit", "Revoke"}, true},
        {{{"id", 7}, {"status", "active"}},
         QString("edit"),
         {"Verify", "Saving…", "Audit", "Unshare", "Revoke"},
         false},
        {{{"status", "active"}}, std::nullopt, {"Verify", "Edit", "Audit", "Unshare", "Revoke"}, false},
    };
    for (const auto &c : cases) {
        const AccessCard card = databaseGrantCard(c.grant, c.busy);
        QStringList labels;
        for (const AccessCardButton &button : card.buttons) {
            labels.append(button.label);
            EXPECT_EQ(button.enabled, c.enabled) << button.label.toStdString();
        }
        EXPECT_EQ(labels, c.buttons);
        // The order carries meaning: the first button is the main one, be it Verify or Share, and
        // Revoke closes the row as the dangerous one.
        EXPECT_TRUE(card.buttons.first().primary);
        EXPECT_TRUE(card.buttons.last().danger);
        EXPECT_EQ(card.busyWord.has_value(), c.busy.has_value());
    }
    // Import, export and the assistant exist only in the member's app; the card says so.
    const AccessCard card =
        databaseGrantCard({{"id", 7}, {"database_engine", "postgresql"}, {"database_username", "trvx_u"}}, {});
    // Collects the captions in tile order, so the check covers which tiles are marked and where
    // they stand.
    QStringList appSide;
    for (const AccessCardTile &tile : card.tiles)
        if (tile.appSide)
            appSide.append(tile.caption);
    EXPECT_EQ(appSide, (QStringList{"Import / Export", "AI Assistant"}));
    EXPECT_EQ(card.address, "PostgreSQL · trvx_u");
    EXPECT_EQ(card.key, "databases:7");
}

TEST(DatabaseAuditDialog, FiltersWithoutReloadingAndCopiesWhatIsShown)
{
    FakeGrantPage page;
    // The list mixes two events with a bare number, to show that one bad element does not spoil
    // the load.
    page.cloud.handler = [](const HttpResponder::Request &) -> HttpResponder::Answer {
        return {200,
                R"([{"status":"blocked","operation":"query","sql_text":"DROP TABLE t","member_email":"a@x"},
                         {"status":"success","operation":"query","sql_text":"SELECT 1","member_email":"a@x"}, 5])"};
    };
    auto *dialog = new DatabaseAuditDialog(7, {{"database_label", "orders"}}, {page.cloudApi, page}, &page);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->events().size(), 2) << "a list element that is no object is dropped";
    auto *status = dialog->findChild<QComboBox *>("databaseAuditStatus");
    status->setCurrentIndex(status->findData("blocked"));
    emit status->activated(status->currentIndex());
    EXPECT_EQ(dialog->shown().size(), 1);
    // The copy takes the filtered list: just the blocked row follows the header. That event has no
    // created_at, so its line begins with an empty quoted cell.
    dialog->findChild<QToolButton *>("copyCsv")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "\"created_at\",\"status\",\"operation\",\"member\",\"sql\"\n\"\","
                                                 "\"blocked\",\"query\",\"a@x\",\"DROP TABLE t\"");
    EXPECT_TRUE(page.toastShows("Database audit log copied as CSV."));
    // The search adds to the status filter, which is still on "blocked". With no row left there is
    // nothing to copy, so the button goes off.
    QTest::keyClicks(dialog->findChild<QLineEdit *>("databaseAuditSearch"), "nothing");
    EXPECT_FALSE(dialog->findChild<QToolButton *>("copyCsv")->isEnabled());
    EXPECT_TRUE(shownTexts(dialog).contains("No database audit events found."));
    // Counted before the second dialog is made, since that one sends a request of its own.
    EXPECT_EQ(page.cloud.requests.size(), 1) << "searching and filtering load nothing";
    delete dialog;

    // A failed load must end the loading state too, show the server's message as a toast and leave
    // Refresh usable for another try. The list then shows the same text as an empty log.
    page.cloud.handler = [](const HttpResponder::Request &) -> HttpResponder::Answer {
        return {500, R"({"message":"down"})"};
    };
    dialog = new DatabaseAuditDialog(7, {}, {page.cloudApi, page}, &page);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_TRUE(page.toastShows("down"));
    EXPECT_TRUE(dialog->findChild<QToolButton *>("refresh")->isEnabled());
    EXPECT_TRUE(shownTexts(dialog).contains("No database audit events found."));
}

// Every dialog answers the keyboard: Enter presses its main button from a field, Escape
// cancels without a result.
TEST(DatabaseGrantDialogsByKeyboard, EnterAcceptsAndEscapeCancels)
{
    QWidget parent;
    parent.show();
    // Factories rather than finished dialogs: each key needs a fresh one, so that the result of
    // Enter cannot be mistaken for that of Escape.
    const std::function<QDialog *()> makers[] = {
        [&] { return new DatabasePermissionsDialog(database_grants::roleDefaults("viewer"), "viewer", &parent); },
        [&] {
            return new EditDatabaseAccessDialog({{"database_label", "orders"}}, &parent);
        },
        [&] { return new AddDatabaseAccessDialog({serverProfile("5")}, &parent); },
    };
    for (const auto &make : makers) {
        for (const bool enter : {true, false}) {
            QDialog *dialog = make();
            dialog->show();
            // Being visible is enough here, so the test does not hang on a platform that activates
            // no window.
            ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow() || dialog->isVisible(); }));
            // The key goes to the focused field, as a user's would, and to the dialog itself when
            // nothing has focus.
            QWidget *field = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QTest::keyClick(field, enter ? Qt::Key_Return : Qt::Key_Escape);
            // Called through QDialog, whose result() is not virtual, so this is the accept or
            // reject code and not the result() that the add and edit dialogs declare themselves.
            EXPECT_EQ(dialog->result(), enter ? QDialog::Accepted : QDialog::Rejected)
                << dialog->objectName().toStdString();
            EXPECT_FALSE(dialog->isVisible());
            delete dialog;
        }
    }
}

// Closing the permissions dialog, by Apply or by Escape, gives the keys back to the Configure
// button of the add dialog under it, also where no window manager would.
TEST(AddDatabaseAccessDialog, ThePermissionsDialogHandsTheKeysBackToConfigure)
{
    QWidget parent;
    parent.show();
    auto *dialog = new AddDatabaseAccessDialog({serverProfile("5")}, &parent);
    // open() returns at once, where exec() would block in its own loop and keep the steps below
    // from running.
    dialog->open();
    // Makes the dialog active from within Qt, because focusWidget() and the checks below depend on
    // an active window.
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->isActiveWindow(); }));
    for (const bool apply : {true, false}) {
        dialog->configureButton()->setFocus();
        // Space presses a focused button, so the dialog is opened from the keyboard, with the
        // focus on the button it should return to.
        QTest::keyClick(dialog->configureButton(), Qt::Key_Space);
        DatabasePermissionsDialog *permissions = nullptr;
        // Visible would not be enough: the focus must have moved to the permissions dialog before
        // its return can be tested.
        ASSERT_TRUE(waitUntil([&] {
            return (permissions = dialog->findChild<DatabasePermissionsDialog *>()) && permissions->isActiveWindow();
        }));
        QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : permissions;
        if (apply)
            permissions->findChild<QPushButton *>("applyPermissions")->click();
        else
            QTest::keyClick(keys, Qt::Key_Escape);
        // The focus comes back through the event loop, hence the wait. EXPECT lets the second way
        // of closing run even if the first fails, and the value printed tells which one it was.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == dialog->configureButton(); })) << apply;
        EXPECT_TRUE(dialog->isActiveWindow()) << apply;
        waitUntil([&] { return !dialog->findChild<DatabasePermissionsDialog *>(); });
    }
    delete dialog;
}
