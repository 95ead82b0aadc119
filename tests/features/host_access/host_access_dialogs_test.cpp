/*
 * Opens the host access and access grant dialogs over a plain window, operates their widgets by
 * object name and checks what each dialog hands back. A test starts a small coroutine that awaits
 * the dialog, finds the window with shownDialog, drives it by click or key, then waits for `done`.
 * The coroutine stores its result before it sets `done`, so the result may be read only after that
 * wait. The last test draws the cards and five dialogs for each entry of kLooks and saves
 * screenshots. Theme and language outlast a test, so the fixture puts them back.
 */
#include "config/theme.h"
#include "features/access_grants/access_option_dialogs.h"
#include "features/access_grants/command_restrictions_dialog.h"
#include "features/access_grants/permissions_dialog.h"
#include "features/host_access/add_host_access_dialog.h"
#include "features/host_access/edit_host_access_dialog.h"
#include "features/host_access/host_access_card.h"
#include "features/host_access/limited_sudo_dialog.h"
#include "features/projects/access_card_view.h"
#include "focus_walk.h"
#include "l10n/localization_scope.h"
#include "screenshot.h"
#include "test_loop.h"
#include "ui/install_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Polls the top-level widgets until a visible one has this object name. The result is null if the
// wait runs out or the widget of that name is no QDialog, so callers need an ASSERT_NE before they
// use it.
QDialog *shownDialog(const char *name)
{
    QDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String(name) && top->isVisible())
                found = qobject_cast<QDialog *>(top);
        return found != nullptr;
    });
    return found;
}

// The order counts: tests pick the Windows host by index 1 in the drop-down and then expect host
// id 2 in the result.
QList<Host> twoHosts()
{
    Host linux;
    linux.id = 1;
    linux.label = "web";
    linux.hostname = "10.0.0.5";
    linux.remoteOs = "linux";
    Host windows;
    windows.id = 2;
    windows.label = "win";
    windows.hostname = "10.0.0.6";
    windows.remoteOs = "windows";
    return {linux, windows};
}

// Belongs to host 1, starts with limited sudo and one command, and has no "status". Tests parse it
// into their own object and change the fields they need there.
const char *kEditGrant = R"({"id": 7, "host_id": 1, "host_label": "web", "remote_username": "trvx_ana",
    "sudo_level": "limited_passwordless_sudo", "passwordless_sudo": true, "sudo_commands": ["/usr/bin/systemctl status nginx"],
    "allowed_ips": ["203.0.113.10"], "remote_os": "linux", "command_policy_enabled": true,
    "blocked_command_keys": ["linux.firewall.ufw"]})";

// `name` ends up as the suffix of the screenshot names, so it has to be different for each look.
struct Look {
    const char *name;
    bool dark;
    QLocale::Language language;
};
const Look kLooks[] = {{"light-en", false, QLocale::English},
                       {"dark-en", true, QLocale::English},
                       {"light-de", false, QLocale::German},
                       {"dark-de", true, QLocale::German}};

// Theme and locale are set outside the fixture object and would carry over into the next test.
// kLooks ends in German, so without the reset a later comparison with English text such as
// "Standard user" would fail.
struct HostAccessDialogsTest : ::testing::Test {
    ~HostAccessDialogsTest() override
    {
        // Also runs after a failed ASSERT, which only leaves the test body.
        installTheme(buildDarkTheme());
        LocalizationScope::current().setLocale(QLocale(QLocale::English));
    }
    void look(const Look &l)
    {
        installTheme(l.dark ? buildDarkTheme() : buildLightTheme());
        LocalizationScope::current().setLocale(QLocale(l.language));
    }
    // Parent of the dialogs. As a member it outlives the locals of the test body, the running task
    // among them.
    QWidget window;
};

} // namespace

// Limited sudo is chosen while the Linux host is still selected, and only then does the host
// change. The other way round the entry would be missing, findData would give -1 and there would
// be no choice to reset.
TEST_F(HostAccessDialogsTest, AddDialogResetsLimitedSudoForWindowsAndSharesByKeyboard)
{
    window.resize(1200, 900);
    window.show();
    std::optional<AddHostAccessChoice> choice;
    bool done = false;
    // Named, so its captures outlive the coroutine it starts.
    const auto body = [&]() -> QCoro::Task<> {
        choice = co_await showAddHostAccessDialog(&window, twoHosts(), "trvx_ana");
        done = true;
    };
    // A QCoro task starts at once and comes back here at its first suspension, with the dialog
    // still open. Nothing awaits it: the test body goes on to play the user.
    auto task = body();
    QDialog *dialog = shownDialog("addHostAccessDialog");
    ASSERT_NE(dialog, nullptr);
    auto *level = dialog->findChild<QComboBox *>("sudoLevel");
    // Looked up by the stored value, not by the text on show, which depends on the language.
    level->setCurrentIndex(level->findData("limited_passwordless_sudo"));
    auto *host = dialog->findChild<QComboBox *>("host");
    host->setCurrentIndex(1);
    // Windows offers no limited sudo: the drop-down shows the standard level and says why.
    EXPECT_EQ(level->currentData().toString(), "none");
    // The entry is taken out of the list, not merely greyed: findData finds disabled entries too.
    EXPECT_EQ(level->findData("limited_passwordless_sudo"), -1);
    EXPECT_TRUE(dialog->findChild<QLabel *>("sudoLevelReset")->isVisibleTo(dialog));
    EXPECT_EQ(level->currentText(), "Standard user");
    // Unticking "Create managed account" shares the saved account; Enter presses the main button.
    dialog->findChild<QAbstractButton *>("host_create_managed_account")->click();
    EXPECT_EQ(dialog->findChild<QAbstractButton *>("submitAccess")->text(), "Share Access");
    EXPECT_TRUE(dialog->findChild<QLabel *>("existingAccountNote")->isVisibleTo(dialog));
    // Return is sent to the drop-down and not to a button, so it has to find its way to the main
    // button from a field.
    host->setFocus();
    QTest::keyClick(host, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(choice.has_value());
    EXPECT_FALSE(choice->managed);
    EXPECT_EQ(choice->hostId, 2);
}

// A refused submit must neither close the dialog nor finish the coroutine, and cancelling must
// give an empty optional, which callers can tell from a choice.
TEST_F(HostAccessDialogsTest, AddDialogKeepsLimitedSudoWithoutCommandsOpenAndEscapeCancels)
{
    window.show();
    std::optional<AddHostAccessChoice> choice;
    bool done = false;
    // Named, so its captures outlive the coroutine it starts.
    const auto body = [&]() -> QCoro::Task<> {
        choice = co_await showAddHostAccessDialog(&window, twoHosts(), "trvx_ana");
        done = true;
    };
    auto task = body();
    QDialog *dialog = shownDialog("addHostAccessDialog");
    ASSERT_NE(dialog, nullptr);
    auto *level = dialog->findChild<QComboBox *>("sudoLevel");
    level->setCurrentIndex(level->findData("limited_passwordless_sudo"));
    dialog->findChild<QAbstractButton *>("submitAccess")->click();
    // Gives a dialog that was wrongly accepted the chance to close and resume the coroutine;
    // without it the two checks below could pass too early.
    processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(done);
    const QList<QWidget *> cycle = tabCycle();
    EXPECT_GE(cycle.size(), 5);
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(choice.has_value());
}

// Each widget wholly inside `area` (a scroll area's viewport or a window), as tall as it
// asks to be, and below the one before it: a widget just shown sits at the top until its
// layout has placed it, and a layout short of room squeezes its widgets first.
bool stackedInSight(QWidget *area, const QList<QWidget *> &column)
{
    // With -1 a first widget at the very top passes. QRect::bottom() is top + height - 1: a widget
    // at 0 with height 30 leaves 29 here, so the next one fails if its top is 28 and passes at 30.
    int bottom = -1;
    for (QWidget *widget : column) {
        // In the coordinates of `area`, so a scrolled position counts as it is seen. mapTo needs
        // `area` to be an ancestor of the widget.
        const QRect placed(widget->mapTo(area, QPoint(0, 0)), widget->size());
        // The size hint of a wrapping label is for the width it would like; at its real width it
        // may need more lines, so that width is asked about instead.
        const int asked = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
        if (!widget->isVisibleTo(area) || placed.height() < asked || !area->rect().contains(placed) || placed.top() < bottom)
            return false;
        bottom = placed.bottom();
    }
    return true;
}

// The add dialog keeps its fields in a scroll area and is measured against the viewport; the edit
// dialog is measured against itself. Each part has its own block, because the coroutine writes to
// `done` by reference and must have ended before the block does.
TEST_F(HostAccessDialogsTest, ChoosingLimitedSudoBringsItsRowsAndWarningIntoSight)
{
    window.resize(1200, 900);
    window.show();
    {
        bool done = false;
        const auto body = [&]() -> QCoro::Task<> {
            co_await showAddHostAccessDialog(&window, twoHosts(), "trvx_ana");
            done = true;
        };
        auto task = body();
        QDialog *dialog = shownDialog("addHostAccessDialog");
        ASSERT_NE(dialog, nullptr);
        auto *scroll = dialog->findChild<QScrollArea *>();
        // Taken before the choice, to prove that the dialog grew and did not just scroll to the
        // new rows.
        const int before = dialog->height();
        auto *level = dialog->findChild<QComboBox *>("sudoLevel");
        level->setCurrentIndex(level->findData("limited_passwordless_sudo"));
        // The layouts and the window system may place them a few turns later: wait for it.
        const QList<QWidget *> column{level, dialog->findChild<QWidget *>("limitedSudoRow"),
                                      dialog->findChild<QWidget *>("permissionsRow"),
                                      dialog->findChild<QWidget *>("privilegeWarning")};
        // The sizes in the message are read only when the check has failed, so they show the state
        // after the full wait.
        EXPECT_TRUE(waitUntil([&] { return stackedInSight(scroll->viewport(), column); }, 5000))
            << "dialog " << before << " -> " << dialog->height() << " px, fields " << scroll->widget()->height() << " px in "
            << scroll->viewport()->height();
        EXPECT_GT(dialog->height(), before);
        EXPECT_LE(dialog->height(), dialog->maximumHeight());
        // Both are windows of their own, so both geometries are in screen coordinates and can be
        // compared directly.
        EXPECT_TRUE(window.geometry().contains(dialog->geometry())) << "the grown dialog stays over its window";
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    {
        // Starts without sudo, so that the command row is hidden first and the choice below has
        // something to bring up. The stored command stays in the grant.
        QJsonObject grant = QJsonDocument::fromJson(kEditGrant).object();
        grant.insert("sudo_level", "none");
        grant.insert("passwordless_sudo", false);
        bool done = false;
        const auto body = [&]() -> QCoro::Task<> {
            co_await showEditHostAccessDialog(&window, grant);
            done = true;
        };
        auto task = body();
        QDialog *dialog = shownDialog("editHostAccessDialog");
        ASSERT_NE(dialog, nullptr);
        auto *row = dialog->findChild<QWidget *>("limitedSudoRow");
        auto *note = dialog->findChild<QWidget *>("privilegeNote");
        EXPECT_FALSE(row->isVisibleTo(dialog));
        auto *level = dialog->findChild<QComboBox *>("sudoLevel");
        level->setCurrentIndex(level->findData("limited_passwordless_sudo"));
        EXPECT_TRUE(waitUntil([&] { return stackedInSight(dialog, {level, row, note}); }, 5000));
        EXPECT_TRUE(showsWhole(dialog, dialog));
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
}

// Goes through one refusal, the live preview, the tab order and the clean-up on save in a single
// dialog, so each step builds on the text left by the one before.
TEST_F(HostAccessDialogsTest, LimitedSudoDialogRefusesAndPreviewsTheHostsLine)
{
    window.show();
    std::optional<QStringList> saved;
    bool done = false;
    // Named, so its captures outlive the coroutine it starts.
    const auto body = [&]() -> QCoro::Task<> {
        saved = co_await showLimitedSudoCommandsDialog(&window, QStringList(), "trvx_ana");
        done = true;
    };
    auto task = body();
    QDialog *dialog = shownDialog("limitedSudoDialog");
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->findChild<QPlainTextEdit *>("sudoCommands");
    edit->setPlainText("/bin/bash -c id");
    dialog->findChild<QAbstractButton *>("save")->click();
    processEvents();
    EXPECT_FALSE(done);
    EXPECT_FALSE(dialog->findChild<QLabel *>("fieldError")->text().isEmpty());
    // The same command twice with an empty line between: the result at the end holds it once, so
    // both the blank and the duplicate are dropped.
    edit->setPlainText("/usr/bin/systemctl status nginx\n\n/usr/bin/systemctl status nginx");
    // Read without turning the event loop, so the label has to be updated within setPlainText
    // itself.
    const QString preview = dialog->findChild<QLabel *>("sudoPreview")->text();
    EXPECT_EQ(preview, limitedSudoPreview(edit->toPlainText(), "trvx_ana"));
    EXPECT_TRUE(preview.startsWith("trvx_ana ")) << preview.toStdString();
    // Enter in the field is a new line: Tab goes on to Cancel, then Save.
    edit->setFocus();
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), "cancelButton");
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), "save");
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, QStringList{"/usr/bin/systemctl status nginx"});
}

// Changes two drop-downs and saves; what comes back is a separate HostGrantEdit, and `grant` stays
// as it was for the comparison in the last check.
TEST_F(HostAccessDialogsTest, EditDialogReturnsTheWorkingCopyOnlyOnSave)
{
    window.show();
    const QJsonObject grant = QJsonDocument::fromJson(kEditGrant).object();
    std::optional<HostGrantEdit> edit;
    bool done = false;
    // Named, so its captures outlive the coroutine it starts.
    const auto body = [&]() -> QCoro::Task<> {
        edit = co_await showEditHostAccessDialog(&window, grant);
        done = true;
    };
    auto task = body();
    QDialog *dialog = shownDialog("editHostAccessDialog");
    ASSERT_NE(dialog, nullptr);
    auto *role = dialog->findChild<QComboBox *>("role");
    role->setCurrentIndex(role->findData("operator"));
    auto *level = dialog->findChild<QComboBox *>("sudoLevel");
    level->setCurrentIndex(level->findData("none"));
    dialog->findChild<QAbstractButton *>("saveChanges")->click();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->role, "operator");
    EXPECT_EQ(edit->sudoLevel, "none");
    // The grant came with true and no widget for it was touched: the flag follows from the level
    // "none".
    EXPECT_FALSE(edit->passwordlessSudo);
    // The command list stays and is still sent.
    EXPECT_EQ(edit->limitedSudoCommands, QStringList{"/usr/bin/systemctl status nginx"});
    EXPECT_TRUE(needsHostUpdate(grant, *edit));
}

TEST_F(HostAccessDialogsTest, CardsAndDialogsInBothThemesAndLanguages)
{
    window.resize(1180, 860);
    window.show();
    const QJsonObject grant = QJsonDocument::fromJson(kEditGrant).object();
    for (const Look &l : kLooks) {
        // Must come before the widgets are made, so that they are built in this theme and
        // language.
        look(l);
        const QString suffix = QString::fromLatin1(l.name);
        // Cards: active, disabled, failed, draft and busy.
        AccessCardView cards(&window);
        cards.resize(1180, 860);
        QList<AccessCard> list;
        QJsonObject active = grant;
        active.insert("status", "active");
        list.append(host_access_card::card(active, std::nullopt, {}));
        QJsonObject disabled = grant;
        disabled.insert("id", 8);
        disabled.insert("status", "disabled");
        disabled.insert("managed_account", false);
        list.append(host_access_card::card(disabled, std::nullopt, {}));
        QJsonObject failed = grant;
        failed.insert("id", 9);
        failed.insert("status", "provisioning_failed");
        list.append(host_access_card::card(failed, std::nullopt, {}));
        QJsonObject draft = grant;
        draft.insert("id", 10);
        draft.remove("status");
        // The second argument names a running action; the draft is the one card that gets one.
        list.append(host_access_card::card(draft, QString("setup"), {}));
        cards.setCards(list);
        cards.show();
        processEvents();
        saveScreenshot(&cards, "host-grant-cards-" + suffix);
        cards.hide();

        // `name` is both the object name to wait for and the start of the file name. An ASSERT in
        // here leaves just this lambda, so the remaining dialogs are still tried.
        const auto shoot = [&](const char *name, std::function<QCoro::Task<>()> open) {
            bool done = false;
            // The inner lambda captures nothing and takes both values as parameters, because
            // parameters are copied into the coroutine's frame while the captures of a temporary
            // lambda die with the statement. The copy of `open` also keeps the captures of the
            // passed lambda alive while its dialog is open.
            auto task = [](std::function<QCoro::Task<>()> open, bool *done) -> QCoro::Task<> {
                co_await open();
                *done = true;
            }(open, &done);
            QDialog *dialog = shownDialog(name);
            ASSERT_NE(dialog, nullptr) << name;
            processEvents();
            EXPECT_TRUE(showsWhole(dialog, dialog)) << name << " " << l.name;
            saveScreenshot(dialog, QString::fromLatin1(name) + '-' + suffix);
            QTest::keyClick(dialog, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return done; })) << name;
        };
        shoot("addHostAccessDialog", [this]() -> QCoro::Task<> {
            co_await showAddHostAccessDialog(&window, twoHosts(), "trvx_ana");
        });
        shoot("editHostAccessDialog", [this, grant]() -> QCoro::Task<> { co_await showEditHostAccessDialog(&window, grant); });
        shoot("commandRestrictionsDialog", [this]() -> QCoro::Task<> {
            // A local of the coroutine lives until the dialog has closed, even if the dialog only
            // refers to it.
            const CommandRestrictions current{true, {"linux.firewall.ufw"}, {"shutdown"}};
            co_await showCommandRestrictionsDialog(&window, current, QString("linux"));
        });
        shoot("permissionsDialog", [this]() -> QCoro::Task<> {
            co_await showPermissionsDialog(&window, AccessPermissionDraft::ssh(), QString("linux"));
        });
        shoot("limitedSudoDialog", [this]() -> QCoro::Task<> {
            const QStringList commands{"/usr/bin/systemctl status nginx"};
            co_await showLimitedSudoCommandsDialog(&window, commands, "trvx_ana");
        });
    }
}
