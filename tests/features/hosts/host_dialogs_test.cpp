/*
 * Drives the confirm, host key, group, connect and host dialogs through real clicks and key
 * presses, and checks what the user sees and what reaches the fake cloud. Dialogs that answer
 * through a coroutine are started first, found as visible children of the window, operated, and
 * then awaited through the event loop. The others are built directly and watched through their
 * signals, fields and the recorded requests. Two rules run through the host tests: a host is saved
 * only after a passed connection test, and a login leaves the app only in sealed form.
 */
#include "dialog_helpers.h"
#include "fake_cloud.h"
#include "key_input.h"
#include "shown_texts.h"
#include "screenshot.h"
#include "l10n/localization_scope.h"
#include "inventory/account_lists.h"
#include "features/hosts/connect_dialog.h"
#include "inventory_ui/group_dialog.h"
#include "features/hosts/host_dialog.h"
#include "inventory/host_credentials.h"
#include "ui/color_palette.h"
#include "ui/color_palette_row.h"
#include "ui/form_field.h"
#include "ui/confirm_dialog.h"
#include "host_keys/host_key_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using HostDialogs = HostsWidgetTest;

// Each case opens the dialog anew, ends it with a click or Escape, and compares the awaited
// answer. The first and last rows pass no danger flag, to see the default.
TEST(ConfirmDialog, DefaultsToARedConfirmAndEscapeAnswersNo)
{
    QWidget window;
    window.show();
    struct Case {
        std::optional<bool> danger; // none: the default
        bool escape;
        QString label;
        bool red;
        bool answer;
    };
    const QList<Case> cases{{std::nullopt, false, "Confirm", true, true},
                            {false, false, "Confirm", false, true},
                            {std::nullopt, true, "Confirm", true, false}};
    for (const Case &c : cases) {
        // Stays empty until the coroutine has finished, which tells "not answered yet" from the
        // answer "no".
        std::optional<bool> answer;
        // The coroutine reaches its captures through the lambda object, so the lambda must be a
        // named variable that lives until the answer is in. A temporary would be gone after the
        // first suspension.
        auto ask = [&]() -> QCoro::Task<> {
            bool answered = false;
            if (c.danger)
                answered = co_await askConfirm(&window, "Sure?", kDefaultConfirmLabel, *c.danger);
            else
                answered = co_await askConfirm(&window, "Sure?");
            answer = answered;
        };
        // Runs as far as the first co_await and returns with the dialog opening, so the code below
        // can operate it on the same thread.
        auto running = ask();
        QDialog *dialog = waitForChild<QDialog>(&window, "confirmDialog");
        ASSERT_NE(dialog, nullptr);
        auto *confirm = dialog->findChild<QPushButton *>("confirmButton");
        EXPECT_EQ(confirm->text(), c.label);
        EXPECT_EQ(confirm->styleSheet().contains("#EF4444"), c.red);
        if (c.escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            confirm->click();
        // The click only closes the dialog; the coroutine goes on to store the answer when the
        // event loop resumes it.
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.answer);
    }
}

// The same prompt is shown as unknown, as changed, and as changed with an earlier key on record.
// Only the last one gets the label naming the key trusted before.
TEST(HostKeyDialogTest, ChangedAndUnknownKeysAskDifferently)
{
    // The SHA256 text is 7 + 60 = 67 characters, longer than the dialog shows, while the
    // 47-character fingerprint fits.
    HostKeyPrompt prompt{"10.0.0.5", 2222, {"rsa-sha2-512", "ssh-rsa", QString(47, 'a'), "SHA256:" + QString(60, 'b')}, false};
    HostKeyDialog unknown(prompt);
    prompt.changed = true;
    HostKeyDialog changed(prompt);
    EXPECT_EQ(unknown.windowTitle(), "Unknown Host");
    EXPECT_EQ(unknown.connectButton()->text(), "Trust && Connect") << "one ampersand on screen, not a mnemonic";
    EXPECT_EQ(changed.windowTitle(), "Host Key Changed!");
    EXPECT_EQ(changed.connectButton()->text(), "Connect Anyway");
    EXPECT_TRUE(changed.connectButton()->styleSheet().contains("#EF4444"));
    EXPECT_TRUE(changed.findChild<QLabel *>("hostKeyMessage")->text().startsWith("WARNING: The host key for 10.0.0.5:2222 has changed!"));
    EXPECT_EQ(unknown.findChild<QLabel *>("hostKeyMessage")->text(),
              "The authenticity of host '10.0.0.5:2222' can't be established.");
    const QString box = unknown.findChild<QLabel *>("hostKeyBox")->text();
    // The algorithm line shows the negotiated "rsa-sha2-512" and not the key type "ssh-rsa". The
    // fingerprint is followed directly by a line break, so it was not cut.
    EXPECT_TRUE(box.startsWith("Algorithm: rsa-sha2-512\nFingerprint:\n" + QString(47, 'a') + "\n"));
    EXPECT_EQ(unknown.findChild<QLabel *>("previousHostKey"), nullptr);
    prompt.previousAlgorithm = "ssh-ed25519";
    prompt.previousSha256 = "SHA256:trusted-before";
    HostKeyDialog withBefore(prompt);
    const QLabel *before = withBefore.findChild<QLabel *>("previousHostKey");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->text(), "Trusted until now: ssh-ed25519, fingerprint:\nSHA256:trusted-before");
    // The limit is 60 characters: 61 are cut to 60 plus dots, and exactly 60 stay whole.
    EXPECT_EQ(HostKeyDialog::shownFingerprint(QString(61, 'c')), QString(60, 'c') + "...");
    EXPECT_EQ(HostKeyDialog::shownFingerprint(QString(60, 'c')), QString(60, 'c'));
}

TEST(HostKeyDialogTest, EnterTrustsANewKeyAndNeverAChangedOne)
{
    HostKeyPrompt prompt{"10.0.0.5", 22, {"ssh-ed25519", "ssh-ed25519", QString(47, 'a'), "SHA256:b"}, false};
    // The key goes to the dialog itself and not to a button, so the result shows the default
    // action: accept for a new key, reject for a changed one. The dialog closes in both cases, so
    // a hasty Enter on a changed key ends without connecting.
    for (const bool changed : {false, true}) {
        prompt.changed = changed;
        HostKeyDialog dialog(prompt);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), changed ? QDialog::Rejected : QDialog::Accepted) << changed;
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(HostDialogs, EnterInAFieldSavesOnlyWhatMaySaveAndAFocusedButtonTakesIt)
{
    // Not tested yet: Save is off, and Enter in a field runs the test instead.
    HostDialog fresh(f.dependencies(), std::nullopt, "10.0.0.5", 22, &window);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    // Counts clicks on the test button. Three fields with one Enter each must give exactly three,
    // so a key press neither gets lost nor fires twice.
    int tests = 0;
    QObject::connect(fresh.testButton(), &QPushButton::clicked, &fresh, [&tests] { ++tests; });
    for (QLineEdit *field : {fresh.labelEdit(), fresh.portEdit(), fresh.usernameEdit()}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Proving that nothing was sent takes time: a wrongly started save needs a few turns of the
    // event loop to reach the server.
    runEventsFor(200);
    EXPECT_EQ(tests, 3);
    EXPECT_TRUE(fresh.isVisible());
    EXPECT_TRUE(f.cloud.seen("POST", "/hosts").isEmpty());
    // A focused button answers Enter itself: Cancel cancels.
    auto *cancel = fresh.findChild<QPushButton *>("cancelButton");
    // Cancel needs the focus first, otherwise Enter would start another test as it did from the
    // fields.
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(fresh.result(), QDialog::Rejected);
    EXPECT_FALSE(fresh.isVisible());

    // A tested host: Enter in any field saves, once, even after a button had the focus.
    const qint64 id = f.cloud.add(
        "/hosts", {{"label", "db"}, {"hostname", "10.1.1.1"}, {"username", "ops"}, {"encrypted_blob", "b"},
                   {"nonce", "n"}, {"encrypted_host_key", "k"}, {"remote_os", "linux"},
                   {"last_tested_at", "2025-03-07T10:00:00Z"}});
    // The stored last_tested_at makes the dialog treat the host as tested, so Save is on from the
    // start.
    HostDialog edit(f.dependencies(), Host::fromJson(f.cloud.record("/hosts", id)), std::nullopt, std::nullopt, &window);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // In a QDialog a focused push button can become the default button. Moving the focus on to a
    // field must give that role back, or Enter would run a test instead of saving.
    edit.testButton()->setFocus();
    edit.labelEdit()->setFocus();
    QTest::keyClick(edit.labelEdit(), Qt::Key_Return);
    // The keypad's Enter is a different key code. It also arrives while the first save may still
    // be running, which must not send a second PUT.
    QTest::keyClick(edit.labelEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(waitUntil([&] { return !edit.isVisible(); }));
    // The dialog is already closed, but a second request could still be on its way; counting at
    // once would miss it.
    runEventsFor(200);
    EXPECT_EQ(f.cloud.seen("PUT", "/hosts").size(), 1);
}

TEST_F(HostDialogs, GroupDialogRefusesABlankNameAndSavesOncePerEnter)
{
    // The outer optional says whether ask() has returned, the inner one is its answer, which may
    // hold no group.
    std::optional<std::optional<HostGroup>> result;
    auto ask = [&]() -> QCoro::Task<> {
        // An empty group asks for a new one, which is why the save is a POST.
        result = co_await GroupDialog::ask(&window, f.lists().groups(), f.container->settingsProvider(),
                                           std::optional<HostGroup>());
    };
    auto running = ask();
    GroupDialog *dialog = waitForChild<GroupDialog>(&window);
    ASSERT_NE(dialog, nullptr);
    dialog->nameEdit()->setText("   ");
    dialog->saveButton()->click();
    EXPECT_EQ(dialog->nameField()->error(), l10n().nameRequired());
    // Typed after the three blanks already in the field, so the text is "   Prod". The saved name
    // "Prod" shows that it is trimmed.
    QTest::keyClicks(dialog->nameEdit(), "Prod");
    EXPECT_FALSE(dialog->nameField()->error()) << "typing clears the error";
    // The palette is one Tab stop after the name; the arrows move the choice round.
    activate(dialog);
    // Focus only moves in an active window, hence the activation before this.
    dialog->nameEdit()->setFocus();
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->colors());
    // The first colour is chosen at the start, so one step left wraps round to the last.
    QTest::keyClick(dialog->colors(), Qt::Key_Left);
    EXPECT_EQ(dialog->colors()->chosen(), colorPalette().last());
    // Two steps right lead from the last colour over the first to the second, which is the
    // "#ef4444" expected in the request.
    QTest::keyClick(dialog->colors(), Qt::Key_Right);
    QTest::keyClick(dialog->colors(), Qt::Key_Right);
    // Both key presses are sent before the event loop can deliver the reply, so the second one
    // meets a save in progress.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->name, "Prod");
    EXPECT_EQ(f.cloud.seen("POST", "/hosts/groups").size(), 1) << "the second Enter came while saving";
    EXPECT_EQ(lastBody("POST", "/hosts/groups"), (QJsonObject{{"name", "Prod"}, {"color", "#ef4444"}}));
    // The new group is in the shared list without a fetch by the test.
    EXPECT_EQ(f.lists().groups().state().size(), 1);
}

TEST_F(HostDialogs, AFailedGroupSaveKeepsTheDialogWithAToast)
{
    // Only the POST fails. The user must be able to try again, so the dialog keeps the typed name
    // and turns its Save button back on.
    f.cloud.failing = {"POST /hosts/groups"};
    auto running = GroupDialog::ask(&window, f.lists().groups(), f.container->settingsProvider(),
                                           std::optional<HostGroup>());
    GroupDialog *dialog = waitForChild<GroupDialog>(&window);
    dialog->nameEdit()->setText("Ops");
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts().first().contains("The cloud refused this."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->nameEdit()->text(), "Ops");
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // Ends the pending ask() while the window and the fixture still exist.
    dialog->reject();
}

// A host without a stored login, as the connect dialog gets it.
Host bareHost(HostsFixture &f)
{
    // The user name is a single blank and there are no sealed fields, so the dialog has no login
    // to fall back on. The record goes through the cloud and fromJson to get the shape and id of a
    // real one.
    const qint64 id = f.cloud.add("/hosts", {{"label", "web"}, {"hostname", "10.0.0.9"}, {"port", 2200}, {"username", " "}});
    return Host::fromJson(f.cloud.record("/hosts", id));
}

TEST_F(HostDialogs, ConnectDialogChecksItsFieldsAndHandsOnTheTypedLogin)
{
    const Host host = bareHost(f);
    // The 7 is the workspace to open the host in, and has to come back unchanged in the request.
    ConnectDialog dialog(f.dependencies(), host, 7, &window);
    std::optional<HostOpenRequest> opened;
    QObject::connect(&dialog, &ConnectDialog::hostOpenRequested, [&](const HostOpenRequest &r) { opened = r; });
    dialog.show();
    dialog.usernameEdit()->clear();
    // Both empty fields are reported by the same click, and no request to open is made yet.
    dialog.connectButton()->click();
    EXPECT_EQ(dialog.usernameField()->error(), l10n().usernameRequired());
    EXPECT_EQ(dialog.passwordField()->error(), l10n().passwordRequired());
    dialog.usernameEdit()->setText("  admin ");
    // The user name is trimmed but the password is not, since blanks can be part of a password.
    // Two blanks therefore pass the check and arrive as two blanks.
    dialog.passwordEdit()->setText("  ");
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    // No waiting is needed: without saving, the signal is sent during the key press itself.
    ASSERT_TRUE(opened.has_value()) << "a password of blanks is accepted";
    EXPECT_EQ(opened->workspaceId, 7);
    EXPECT_EQ(opened->host.username, "admin");
    // The unused key fields are present as null and not left out. The port comes from the host, as
    // the dialog was given no other.
    EXPECT_EQ(opened->credentials->toJson(),
              (QJsonObject{{"host", "10.0.0.9"}, {"port", 2200}, {"username", "admin"}, {"password", "  "},
                           {"privateKey", QJsonValue::Null}, {"passphrase", QJsonValue::Null}}));
    EXPECT_TRUE(f.cloud.seen("PUT", "/hosts").isEmpty()) << "nothing is saved unless asked";
    EXPECT_EQ(f.container->sidebarViewProvider().state(), "workspaces");
}

TEST_F(HostDialogs, SavingTheLoginSealsItIntoTheHostAndItsSshConnection)
{
    const Host host = bareHost(f);
    ConnectDialog dialog(f.dependencies(), host, 7, &window);
    bool opened = false;
    QObject::connect(&dialog, &ConnectDialog::hostOpenRequested, [&] { opened = true; });
    dialog.show();
    dialog.usernameEdit()->setText("admin");
    dialog.passwordEdit()->setText("s3cret pass");
    dialog.saveBox()->setChecked(true);
    dialog.connectButton()->click();
    // With saving on, the host opens only after the cloud has accepted the login, so the PUT can
    // be read as soon as the signal is here.
    ASSERT_TRUE(waitUntil([&] { return opened; }));
    const QJsonObject body = lastBody("PUT", "/hosts/" + QByteArray::number(host.id));
    EXPECT_FALSE(QJsonDocument(body).toJson().contains("s3cret")) << "no secret in clear";
    EXPECT_EQ(body["username"], "admin");
    EXPECT_EQ(body["auth_type"], "password");
    // The key id is sent as an explicit null, so a password login doesn't leave a key attached. A
    // missing entry would be undefined and fail this check.
    EXPECT_TRUE(body["key_id"].isNull());
    const QJsonObject ssh = body["connections"].toObject()["ssh"].toObject();
    // The login is stored twice, on the host and in its ssh connection. Both copies must hold the
    // same sealed values, because blob, nonce and host key only open together.
    for (const char *key : {"username", "auth_type", "encrypted_blob", "nonce", "encrypted_host_key"})
        EXPECT_EQ(ssh[key], body[key]) << key;
    // Opens the sealed login with the vault's key pair, to show that the stored fields belong
    // together. The arguments run blob, host key, nonce, unlike the order in which the fields are
    // listed above.
    const QJsonObject opened_ = f.crypto().decryptHostCredentials(body["encrypted_blob"].toString(),
        body["encrypted_host_key"].toString(), body["nonce"].toString(), *f.container->vaultProvider().state().keyPair);
    EXPECT_EQ(opened_["password"], "s3cret pass");
}

TEST_F(HostDialogs, ConnectDialogStaysUsableWhenSealingOrSavingFails)
{
    const Host host = bareHost(f);
    struct Case {
        bool lockVault;
        QStringList failing;
        QString toast;
    };
    // The first case fails while sealing, for want of a key. The second is sealed and then refused
    // by the server.
    const QList<Case> cases{{true, {}, l10n().unlockVaultBeforeSavingCredentials()},
                            {false, {"PUT /hosts"}, "The cloud refused this."}};
    for (const Case &c : cases) {
        c.lockVault ? f.lockVault() : f.unlockVault();
        // Set in each round, so the first case runs with no failing path and nothing carries over
        // from one case to the next.
        f.cloud.failing = c.failing;
        ConnectDialog dialog(f.dependencies(), host, 7, &window);
        bool opened = false;
        QObject::connect(&dialog, &ConnectDialog::hostOpenRequested, [&] { opened = true; });
        dialog.show();
        dialog.passwordEdit()->setText("pw");
        dialog.usernameEdit()->setText("admin");
        dialog.saveBox()->setChecked(true);
        dialog.connectButton()->click();
        // The dialog is busy while it seals and saves. If a failure left it so, the user could not
        // try again, and this wait would run out.
        ASSERT_TRUE(waitUntil([&] { return !dialog.busy(); })) << c.toast.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
        EXPECT_TRUE(toastTexts().last().contains(c.toast)) << toastTexts().last().toStdString();
        EXPECT_TRUE(dialog.connectButton()->isEnabled());
        EXPECT_EQ(dialog.connectButton()->text(), l10n().connect());
        // A failed save must not open the host anyway, although the typed login would be enough to
        // connect.
        EXPECT_FALSE(opened);
        EXPECT_TRUE(dialog.isVisible());
        // Without this, the next round's wait for a toast would be satisfied at once by the old
        // one.
        clearToasts();
    }
}

// The errors map field names to messages. A field that is not listed is expected to show none, so
// every row checks all six fields.
struct HostDialogCase {
    QString label, hostname, port, username, password;
    bool ssh, sftp;
    QMap<QString, QString> errors;
};

TEST_F(HostDialogs, ValidationNamesEveryFieldAtOnceAndOnlyForEnabledConnections)
{
    // The rows mark the port range: 0 and 65536 are refused, 65535 passes. The third has only SFTP
    // on, so that switch alone brings the check into force. The last has both switches off, and
    // its port 0, blank user name and empty password raise no field error; the status line asks
    // for a connection type instead.
    const QList<HostDialogCase> cases{
        {" ", " ", "22", " ", "", true, false,
         {{"label", l10n().serverNameRequired()}, {"hostname", l10n().hostnameRequired()},
          {"username", l10n().usernameRequired()}, {"password", l10n().passwordRequired()}}},
        {"a", "h", "0", "root", "pw", true, false, {{"port", l10n().validPortRequired()}}},
        {"a", "h", "65536", "root", "pw", false, true, {{"port", l10n().validPortRequired()}}},
        {"a", "h", "65535", "root", "pw", true, false, {}},
        {"a", "h", "0", " ", "", false, false, {}},
    };
    for (const HostDialogCase &c : cases) {
        HostDialog dialog(f.dependencies(), std::nullopt, std::nullopt, std::nullopt, &window);
        dialog.show();
        dialog.labelEdit()->setText(c.label);
        dialog.hostnameEdit()->setText(c.hostname);
        dialog.portEdit()->setText(c.port);
        dialog.usernameEdit()->setText(c.username);
        dialog.passwordEdit()->setText(c.password);
        dialog.sshSwitch()->setChecked(c.ssh);
        dialog.sftpSwitch()->setChecked(c.sftp);
        // Called directly because the button is off for an untested host, and clicking it would
        // check nothing.
        dialog.save();
        // No error and an unlisted name both turn into an empty string, so the two sides can be
        // compared without a special case.
        for (const QString name : {"label", "hostname", "port", "username", "password", "key"})
            EXPECT_EQ(dialog.field(name)->error().value_or(""), c.errors.value(name))
                << name.toStdString() << " " << c.port.toStdString();
        if (!c.ssh && !c.sftp) {
            EXPECT_EQ(dialog.status()->text(), "Enable at least one connection type.");
        }
        // Holds for the fourth row too: its fields are all valid, but the host has not been
        // tested.
        EXPECT_TRUE(f.cloud.seen("POST", "/hosts").isEmpty());
    }
}

TEST_F(HostDialogs, HostAndConnectDialogsInGerman)
{
    // Set before the dialogs are built, so they take their texts in German, and declared first so
    // that it outlives them.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    HostDialog dialog(f.dependencies(), std::nullopt, std::nullopt, std::nullopt, &window);
    dialog.show();
    dialog.sftpSwitch()->setChecked(false);
    EXPECT_EQ(dialog.sshState()->text(), "Test erforderlich");
    EXPECT_EQ(dialog.sftpState()->text(), "Deaktiviert");
    EXPECT_EQ(dialog.field("password")->label()->text(), "Passwort");
    // Switching to key login keeps the password field but makes it optional, as a server may ask
    // for both. The label has to change with the choice and not only when the dialog opens.
    dialog.authTypeList()->setCurrentIndex(dialog.authTypeList()->findData("key"));
    EXPECT_EQ(dialog.field("password")->label()->text(), "Passwort (optional, wenn der Server zusätzlich eines verlangt)");

    ConnectDialog connect(f.dependencies(), bareHost(f), 7, &window);
    connect.show();
    const QSet<QString> texts = shownTexts(&connect);
    // The host's label "web" is put into the translated sentence.
    EXPECT_TRUE(texts.contains("Mit web verbinden")) << texts.values().join('|').toStdString();
    EXPECT_EQ(connect.passwordField()->label()->text(), "Passwort");
}

// Compares a new host with one whose record holds a passed test, then changes the latter step by
// step to see which edit makes the test void.
TEST_F(HostDialogs, SaveWaitsForATestAndAnyChangeUndoesAStoredPass)
{
    const qint64 id = f.cloud.add(
        "/hosts", {{"label", "db"}, {"hostname", "10.1.1.1"}, {"username", "ops"}, {"encrypted_blob", "b"},
                   {"nonce", "n"}, {"encrypted_host_key", "k"}, {"remote_os", "linux"},
                   {"last_tested_at", "2025-03-07T10:00:00Z"}});
    const Host host = Host::fromJson(f.cloud.record("/hosts", id));
    // Without a label of its own, a new host takes the address as its label, and "root" is offered
    // as the user name.
    HostDialog fresh(f.dependencies(), std::nullopt, "10.0.0.5", 2222, &window);
    EXPECT_EQ(fresh.labelEdit()->text(), "10.0.0.5");
    EXPECT_EQ(fresh.portEdit()->text(), "2222");
    EXPECT_EQ(fresh.usernameEdit()->text(), "root");
    EXPECT_FALSE(fresh.saveButton()->isEnabled());
    EXPECT_EQ(fresh.sshState()->text(), "Needs test");

    HostDialog edit(f.dependencies(), host, std::nullopt, std::nullopt, &window);
    EXPECT_TRUE(edit.sshTested()) << "its stored test passed";
    EXPECT_TRUE(edit.saveButton()->isEnabled());
    EXPECT_TRUE(edit.status()->text().startsWith("Test successful: linux"));
    // Colour is not part of the connection, so the passed test still counts after it changes.
    edit.colors()->choose("#22c55e");
    EXPECT_TRUE(edit.saveButton()->isEnabled()) << "colour and group need no test";
    // Editing the label is enough to void the test, although it does not affect the connection
    // either.
    QTest::keyClicks(edit.labelEdit(), "x");
    EXPECT_FALSE(edit.saveButton()->isEnabled());
    EXPECT_EQ(edit.status()->text(), "Test the host before saving. Save is enabled after a successful test.");
    // save() checks the test itself and does not rely on the disabled button. Its message differs
    // from the hint shown before, which tells the two paths apart.
    edit.save();
    EXPECT_EQ(edit.status()->text(), "Test the host connection before saving.");
    EXPECT_TRUE(f.cloud.seen("PUT", "/hosts").isEmpty());
}

// A server's 13 KB pre-login notice scrolls inside a status line of a few lines: the whole
// text can be read, the fields keep their room, and the dialog its height with its buttons.
TEST_F(HostDialogs, ALongServerNoticeScrollsInsideTheStatusLine)
{
    HostDialog dialog(f.dependencies(), std::nullopt, "10.0.0.5", 22, &window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Taken before the notice is set, as the measure that the dialog must not exceed afterwards.
    const int height = dialog.height();
    QLabel *status = dialog.status();
    // The sentence is 48 characters long, so 270 copies make 12960, about 13 KB.
    status->setText(QStringLiteral("Authorized use only; every session is recorded. ").repeated(270));
    runEventsFor(100);
    // The label has its full height for the current width, so no text is cut off. visibleRegion()
    // leaves out what the surrounding widgets clip, so the next check measures only the part on
    // screen.
    EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "the whole notice is laid out";
    EXPECT_LE(status->visibleRegion().boundingRect().height(), 160) << "and scrolls in a few lines";
    EXPECT_TRUE(showsWhole(&dialog, dialog.labelEdit()));
    EXPECT_LE(dialog.height(), height);
    for (QWidget *button : {static_cast<QWidget *>(dialog.testButton()), static_cast<QWidget *>(dialog.saveButton()),
                            dialog.findChild<QWidget *>("cancelButton")})
        EXPECT_TRUE(showsWhole(&dialog, button)) << button->objectName().toStdString();
}

// Sealing needs the vault, but an unchanged login needs no sealing: the stored fields can be sent
// back as they are. This lets a user edit a host while the vault is locked.
TEST_F(HostDialogs, AnUntouchedStoredPasswordIsKeptWithoutTheVault)
{
    const qint64 id = f.cloud.add(
        "/hosts", {{"label", "db"}, {"hostname", "10.1.1.1"}, {"username", "ops"}, {"encrypted_blob", "b"},
                   {"nonce", "n"}, {"encrypted_host_key", "k"}, {"last_tested_at", "2025-03-07T10:00:00Z"}});
    // Fills the shared list first, so that the dialog edits a host the app already knows.
    runTask(f.lists().hosts().fetch());
    f.lockVault();
    HostDialog edit(f.dependencies(), f.lists().hosts().state().first(), std::nullopt, std::nullopt, &window);
    edit.show();
    // Goes through without a new test, because the record holds a passed one and no field was
    // changed.
    edit.save();
    ASSERT_TRUE(waitUntil([&] { return !f.cloud.seen("PUT", "/hosts").isEmpty(); }));
    const QJsonObject body = lastBody("PUT", "/hosts/" + QByteArray::number(id));
    EXPECT_EQ(body["encrypted_blob"], "b");
    // The stored record has no connections entry, so the dialog has to build one and copy the
    // sealed login into it.
    EXPECT_EQ(body["connections"].toObject()["ssh"].toObject()["encrypted_blob"], "b");
    EXPECT_TRUE(body["key_id"].isNull());
    // Derived as well: the record holds only the time of the last test, which counts as a passed
    // one.
    EXPECT_EQ(body["connections"].toObject()["ssh"].toObject()["last_test_status"], "success");
}

} // namespace
