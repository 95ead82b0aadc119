/*
 * Works the forwarding panel, the rule dialog and the add-device dialog through their widgets: it
 * fills editors found by object name, clicks buttons, and reads back errors, toasts and the
 * requests the fake cloud recorded. The dialog tests follow a rule from its entries through
 * validation and confirmation to the sealed request, and the panel test goes the other way, from
 * cloud rows to what is displayed and offered in the menu. The widget tests share one fixture,
 * with hosts loaded and the vault open until a test locks it. The last-seen texts need no widgets
 * and are checked against a fixed time.
 */
#include "features/forwarding/forwarding_lists.h"
#include "../hosts/dialog_helpers.h"
#include "../hosts/fake_cloud.h"
#include "features/forwarding/add_device_dialog.h"
#include "features/forwarding/machines_panel.h"
#include "features/forwarding/port_forward_dialog.h"
#include "features/forwarding/port_forwarding_panel.h"
#include "features/forwarding/port_forwarding_service.h"
#include "l10n/localization_scope.h"
#include "ui/form_field.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The forwarding panel, the rule dialog and the add-device dialog on the fake cloud, with
// the app's own runner; nothing here connects anywhere.
struct ForwardingWidgets : HostsWidgetTest {
    // These come from the container in f, so locking the vault or changing the layout through f
    // reaches the dialogs and panels under test.
    ForwardingDependencies d{f.lists(), f.container->features().object<ForwardingLists>(),
                             f.container->features().object<LocalPortForwardingService>(),
                             {f.container->vaultProvider(), f.container->sodiumCryptoProvider()},
                             f.container->settingsProvider(), f.container->viewLayoutProvider(),
                             f.container->runtimeConfigProvider(), f.container->urlLauncher(),
                             f.container->reporter()};
    qint64 ownHost = 0;
    qint64 sharedHost = 0;

    ForwardingWidgets()
    {
        // Both lists start empty, so the rows a test sees are the ones it added.
        f.cloud.records.insert("/port-forwarding", {});
        f.cloud.records.insert("/machines", {});
        ownHost = f.cloud.add("/hosts", {{"label", "own"}, {"hostname", "own.example"}});
        sharedHost = f.cloud.add("/hosts", {{"label", "shared"}, {"hostname", "team.example"}, {"is_team_host", true},
                                            {"allow_port_forward_remote", false}});
        // Hosts have to be loaded before a dialog opens, because fill() looks them up by id in the
        // combo box; an id that is not there gives index -1, which selects nothing.
        runTask(f.lists().hosts().fetch());
    }

    // Passing a rule opens the dialog for editing, and wasRunning says whether that rule was
    // running. The window is the Qt parent, but the returned pointer owns the dialog; deleting it
    // first takes it out of the window's children.
    std::unique_ptr<PortForwardDialog> openDialog(std::optional<QJsonObject> rule = std::nullopt, bool wasRunning = false)
    {
        auto dialog = std::make_unique<PortForwardDialog>(d, rule, wasRunning, &window);
        dialog->show();
        return dialog;
    }
    struct Entries {
        QString kind;
        // Without a value, fill() selects index 0, the entry that counts as no host chosen.
        std::optional<qint64> host;
        QString label, localPort, remoteHost, remotePort, bindAddress;
    };
    static void fill(PortForwardDialog &dialog, const Entries &e)
    {
        auto *kind = dialog.findChild<QComboBox *>("kindInput");
        kind->setCurrentIndex(kind->findData(e.kind));
        auto *host = dialog.findChild<QComboBox *>("hostInput");
        host->setCurrentIndex(e.host ? host->findData(*e.host) : 0);
        // Text can be set on hidden editors too, so a case can fill fields its kind does not show.
        // The SOCKS case does this with "a b" and "x", which must not produce errors.
        dialog.findChild<QLineEdit *>("labelInput")->setText(e.label);
        dialog.findChild<QLineEdit *>("localPortInput")->setText(e.localPort);
        dialog.findChild<QLineEdit *>("remoteHostInput")->setText(e.remoteHost);
        dialog.findChild<QLineEdit *>("remotePortInput")->setText(e.remotePort);
        dialog.findChild<QLineEdit *>("bindAddressInput")->setText(e.bindAddress);
    }
    // The errors shown, by the editor's name ("form" for the form's own line).
    static QMap<QString, QString> shownErrors(PortForwardDialog &dialog)
    {
        // isVisible() is true only if the parents are shown as well, so the dialog has to be open
        // when this is called; on a closed one the map is empty whatever the fields hold.
        QMap<QString, QString> errors;
        for (FormField *field : dialog.findChildren<FormField *>())
            if (field->error() && field->isVisible())
                errors.insert(field->editor()->objectName(), *field->error());
        if (auto *form = dialog.findChild<QLabel *>("formError"); form->isVisible())
            errors.insert("form", form->text());
        return errors;
    }
    // click() does nothing on a disabled button, so a test has to wait for the button to be
    // enabled before saving again.
    void save(PortForwardDialog &dialog) { dialog.findChild<QPushButton *>("saveButton")->click(); }
    // Decrypts a request body with the vault's own key pair. The vault must be unlocked, as the
    // pair is dereferenced without a check.
    QJsonObject openSealed(const QJsonObject &row)
    {
        return f.crypto().decryptVaultItem(row["encrypted_blob"].toString(), row["encrypted_port_forward_key"].toString(),
                                           row["nonce"].toString(), *f.container->vaultProvider().state().keyPair);
    }
};

} // namespace

TEST_F(ForwardingWidgets, TheRuleDialogShowsEachFieldsFirstProblemAndSendsNothing)
{
    // Each case lists the complete set of errors, so an unexpected extra one fails it too. The
    // lower limit of 1024 holds for the local port of dynamic and local rules: 1023 and 80 are
    // refused there, while a remote rule accepts 80. "80a" gets only the message about not being a
    // number, since a field shows just its first problem.
    const struct {
        const char *name;
        Entries entries;
        QMap<QString, QString> errors;
    } cases[] = {
        {"dynamic, empty", {"dynamic", {}, "", "", "", "", ""},
         {{"labelInput", "Label is required"}, {"hostInput", "Host is required"}, {"localPortInput", "Local Port is required"}}},
        {"local, empty", {"local", {}, "", "", "", "", ""},
         {{"labelInput", "Label is required"}, {"hostInput", "Host is required"}, {"localPortInput", "Local Port is required"},
          {"remoteHostInput", "Remote Host is required"}, {"remotePortInput", "Remote Port is required"}}},
        {"SOCKS below 1024", {"dynamic", ownHost, "s", "1023", "a b", "x", ""},
         {{"localPortInput", "SOCKS Port must be 1024 or higher."}}},
        {"local below 1024, spaced target", {"local", ownHost, "l", "80", "a b", "5432", ""},
         {{"localPortInput", "Local Port must be 1024 or higher."}, {"remoteHostInput", "Remote host cannot contain spaces."}}},
        {"remote: low local port is fine", {"remote", ownHost, "r", "80", "", "70000", "10.0. 0.1"},
         {{"remotePortInput", "Port must be between 1 and 65535"}, {"bindAddressInput", "Bind address cannot contain spaces."}}},
        {"not a number", {"local", ownHost, "l", "80a", "db", "5432", ""}, {{"localPortInput", "Port must be a valid number"}}},
        {"shared host without the right", {"remote", sharedHost, "r", "8080", "", "9000", ""},
         {{"form", "Remote Forward is not allowed for this shared host."}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case keeps the errors of one from showing up in the next.
        auto dialog = openDialog();
        fill(*dialog, c.entries);
        save(*dialog);
        EXPECT_EQ(shownErrors(*dialog), c.errors);
        // A refused save leaves the dialog open with what was entered.
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(f.cloud.seen("POST", "/port-forwarding").isEmpty());

    // Another kind clears the form's line and the errors of the fields it hides or shows anew.
    auto dialog = openDialog();
    // Gives the form's line an error along with the label, remote port and bind address. After the
    // switch to "local" only the label's error is left, as that field stays in place for both
    // kinds.
    fill(*dialog, {"remote", sharedHost, "", "8080", "", "", "a b"});
    save(*dialog);
    ASSERT_TRUE(shownErrors(*dialog).contains("form"));
    ASSERT_TRUE(shownErrors(*dialog).contains("bindAddressInput"));
    auto *kind = dialog->findChild<QComboBox *>("kindInput");
    kind->setCurrentIndex(kind->findData("local"));
    EXPECT_EQ(shownErrors(*dialog), (QMap<QString, QString>{{"labelInput", "Label is required"}}));
    EXPECT_FALSE(dialog->findChild<QPushButton *>("saveRestartButton")) << "only for a running rule being edited";
}

TEST_F(ForwardingWidgets, TheRuleDialogTakesTheHeightOfWhatItShows)
{
    auto dialog = openDialog();
    // Lets the layout settle first, so that plain is the height without error lines.
    runEventsFor(50);
    const int plain = dialog->height();

    // Every field's error line appears, then each goes as its field is corrected.
    save(*dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->height() > plain; }));
    // One character is enough to remove an error. A local port of 9 would still be refused on
    // saving, but the field is not checked again while typing.
    for (const char *name : {"labelInput", "localPortInput", "remoteHostInput", "remotePortInput"})
        QTest::keyClicks(dialog->findChild<QLineEdit *>(name), "9");
    // Index 0 stands for no host, so 1 is the first real one.
    dialog->findChild<QComboBox *>("hostInput")->setCurrentIndex(1);
    EXPECT_TRUE(waitUntil([&] { return dialog->height() == plain; })) << dialog->height() << " vs " << plain;

    // A kind with fewer fields is shorter, and the first kind comes back to its height.
    auto *kind = dialog->findChild<QComboBox *>("kindInput");
    // "dynamic" has no remote host or remote port field, which makes the dialog shorter.
    kind->setCurrentIndex(kind->findData("dynamic"));
    EXPECT_TRUE(waitUntil([&] { return dialog->height() < plain; })) << dialog->height() << " vs " << plain;
    kind->setCurrentIndex(kind->findData("local"));
    EXPECT_TRUE(waitUntil([&] { return dialog->height() == plain; })) << dialog->height() << " vs " << plain;
}

TEST_F(ForwardingWidgets, ASavedRuleSendsItsTargetSealedAndAnOpenListenerIsConfirmedFirst)
{
    auto dialog = openDialog();
    fill(*dialog, {"remote", ownHost, " tunnel ", "3000", "", "9000", ""});
    save(*dialog);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    ASSERT_EQ(f.cloud.seen("POST", "/port-forwarding").size(), 1);
    const QJsonObject sent = lastBody("POST", "/port-forwarding");
    // QJsonObject returns its keys sorted, so the order is fixed. Comparing the whole list also
    // shows that no target field travels in the clear beside the blob.
    EXPECT_EQ(QStringList(sent.keys()), (QStringList{"encrypted_blob", "encrypted_port_forward_key", "host_id", "label",
                                                     "local_port", "nonce", "type"}));
    EXPECT_EQ(sent["label"], "tunnel");
    EXPECT_EQ(sent["local_port"], 3000);
    EXPECT_EQ(openSealed(sent), (QJsonObject{{"remote_host", "127.0.0.1"}, {"remote_port", 9000}, {"bind_address", "127.0.0.1"}}))
        << "the hidden bind address is loopback";
    EXPECT_EQ(dialog->result()->value("restart"), false);

    // A remote listener on every interface: asked first; declining sends nothing.
    dialog = openDialog();
    fill(*dialog, {"remote", ownHost, "open", "3000", "", "9000", "0.0.0.0"});
    save(*dialog);
    QDialog *question = waitForChild<QDialog>(dialog.get(), "confirmDialog");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->findChild<QLabel *>("confirmMessage")->text(),
              "Other machines will be able to reach this forward through 0.0.0.0. Save it anyway?");
    question->findChild<QPushButton *>("cancelButton")->click();
    // Declining gives the save button back. Waiting for that matters, because the next click would
    // otherwise have no effect.
    ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QPushButton *>("saveButton")->isEnabled(); }));
    // Still the one request from the first save.
    EXPECT_EQ(f.cloud.seen("POST", "/port-forwarding").size(), 1);
    save(*dialog);
    waitForChild<QDialog>(dialog.get(), "confirmDialog")->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(openSealed(lastBody("POST", "/port-forwarding"))["bind_address"], "0.0.0.0");

    // Editing a running rule offers "Save & Restart"; a locked vault saves nothing.
    QJsonObject rule = sent;
    rule.insert("id", 5);
    rule.insert("remote_port", 9000);
    dialog = openDialog(rule, true);
    ASSERT_TRUE(dialog->findChild<QPushButton *>("saveRestartButton"));
    EXPECT_EQ(dialog->findChild<QLineEdit *>("labelInput")->text(), "tunnel");
    // Locked after the dialog has opened, so it is the save itself that has to notice. The dialog
    // stays open and no update is sent.
    f.lockVault();
    dialog->findChild<QPushButton *>("saveRestartButton")->click();
    EXPECT_TRUE(waitUntil([] { return toastTexts().contains("Unlock your vault before saving port forwarding rules."); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(f.cloud.seen("PUT", "/port-forwarding").isEmpty());
}

TEST_F(ForwardingWidgets, RowsThatDidNotOpenCannotStartAndSayWhy)
{
    // Sealed to the vault's own public key, so the lock is the one thing that keeps this rule from
    // opening.
    auto sealed = f.crypto().encryptVaultItem({{"remote_host", "db"}, {"remote_port", 5432}, {"bind_address", "127.0.0.1"}},
                                              *f.container->vaultProvider().state().publicKey());
    const qint64 locked = f.cloud.add("/port-forwarding", {{"label", "sealed"}, {"type", "local"}, {"host_id", ownHost},
                                                           {"local_port", 8080}, {"encrypted_blob", sealed.encryptedBlob},
                                                           {"nonce", sealed.nonce}, {"encrypted_port_forward_key", sealed.encryptedKey}});
    // Has no sealed fields at all. Unlocking would not help, so this row asks to be recreated even
    // while the vault is locked.
    const qint64 bare = f.cloud.add("/port-forwarding", {{"label", "bare"}, {"type", "dynamic"}, {"host_id", ownHost},
                                                         {"local_port", 1080}, {"remote_host", "evil.example"}});
    // Comes after the sealing above, which needs the public key, and before the panel exists, so
    // that its rows load with the vault locked.
    f.lockVault();
    f.container->viewLayoutProvider().set("list");
    PortForwardingPanel panel(d, &window);
    panel.resize(900, 600);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return panel.displayRows().size() == 2; }));

    // Finds a rule's entry in the view through its key, or gives nothing if the view has no such
    // row.
    const auto rowOf = [&](qint64 id) -> std::optional<RecordEntry> {
        const QModelIndex index = panel.view()->indexOf(PortForwardingPanel::ruleKey(id));
        if (!index.isValid())
            return std::nullopt;
        return panel.view()->records().entry(index.row());
    };
    const struct {
        qint64 id;
        QString text;
        QString toast;
    } cases[] = {
        {locked, "Vault locked", "Unlock your vault to start this port forwarding rule."},
        {bare, "Recreate required", "Port forwarding access key is not valid for your vault. Recreate this rule."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<RecordEntry> row = rowOf(c.id);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->subtitle.endsWith(c.text)) << row->subtitle.toStdString();
        EXPECT_EQ(row->dot, QColor("#6B7280")) << "not running";
        ASSERT_TRUE(row->action);
        EXPECT_FALSE(row->action->enabled);
        // menuItems() takes a row as the panel displays it, so the row is looked up by id among
        // the displayed ones first.
        QJsonObject shown;
        for (const QJsonObject &r : panel.displayRows())
            if (r["id"].toInteger() == c.id)
                shown = r;
        const QList<ContextMenuItem> menu = panel.menuItems(shown);
        QStringList labels;
        for (const ContextMenuItem &item : menu)
            labels.append(item.label);
        // The empty labels are the separators. "Start" stays in the menu although the row's own
        // action is disabled, and choosing it explains the reason in a toast.
        EXPECT_EQ(labels, (QStringList{"Start", "", "Edit", "Duplicate", "", "Delete"}));
        menu.first().onTap();
        EXPECT_TRUE(waitUntil([&] { return toastTexts().contains(c.toast); }));
        // Clears the toasts so that one from this case cannot satisfy the next.
        clearToasts();
    }
    // Choosing "Start" on both rows left the service with nothing running.
    EXPECT_TRUE(f.container->features().object<LocalPortForwardingService>().state().isEmpty());
    EXPECT_FALSE(panel.displayRows().last().contains("remote_host")) << "a clear target from the cloud is not used";

    // As cards the same.
    f.container->viewLayoutProvider().set("grid");
    // The view changes its layout after the setting does, so wait for the grid. A card's subtitle
    // is the status alone, while in the list it only ends with it.
    ASSERT_TRUE(waitUntil([&] { return panel.view()->delegate().grid(); }));
    EXPECT_EQ(rowOf(locked)->subtitle, "Vault locked");
}

TEST(MachinesPanelTexts, LastSeenIsCountedInWholeUnits)
{
    const QDateTime now = QDateTime::fromString("2026-03-01T12:00:00", Qt::ISODate);
    // Units are cut off, not rounded: 90 seconds give "1m ago", and 23 hours 59 minutes stay at
    // "23h ago". Less than a minute reads "just now", and so does a time in the future. Fractions
    // count as well: 11:00:00.250 is a quarter second short of an hour and gives 59 minutes, while
    // 10:59:59.750 is just past it and gives 1 hour. Unreadable, empty or absent times give no
    // text.
    const struct {
        std::optional<QString> lastSeen;
        std::optional<QString> text;
    } cases[] = {
        {"2026-03-01T11:58:30", "1m ago"},
        {"2026-03-01T11:59:30", "just now"},
        {"2026-03-01T12:05:00", "just now"},
        {"2026-02-28T12:01:00", "23h ago"},
        {"2026-02-28T11:00:00", "1d ago"},
        {"2026-03-01T11:00:00.250", "59m ago"},
        {"2026-03-01T10:59:59.750", "1h ago"},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MachinesPanel::lastSeenRelative(c.lastSeen, now), c.text) << c.lastSeen.value_or("(none)").toStdString();

    // Created only after the English cases, because the texts are German from setLocale() on.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    // Repeats four moments from the table above, so only the wording differs, not the arithmetic.
    const struct {
        QString lastSeen;
        QString text;
    } germanCases[] = {
        {"2026-03-01T11:59:30", "gerade eben"},
        {"2026-03-01T11:58:30", "vor 1 Min."},
        {"2026-02-28T12:01:00", "vor 23 Std."},
        {"2026-02-28T11:00:00", "vor 1 T."},
    };
    for (const auto &c : germanCases)
        EXPECT_EQ(MachinesPanel::lastSeenRelative(c.lastSeen, now), c.text) << c.lastSeen.toStdString();
}

TEST_F(ForwardingWidgets, AFailedKeyRequestShowsItsTextAndCanBeTriedAgain)
{
    // Makes the fake cloud refuse this one method and path.
    f.cloud.failing.append("POST /machines/auth-key");
    AddDeviceDialog dialog(d, &window);
    dialog.show();
    dialog.generateButton()->click();
    // The button is disabled within the click, before the answer arrives, so a second click cannot
    // send another request.
    EXPECT_FALSE(dialog.generateButton()->isEnabled());
    // The button coming back marks the end of the request; the error text is complete only then.
    ASSERT_TRUE(waitUntil([&] { return dialog.generateButton()->isEnabled(); }));
    EXPECT_FALSE(dialog.showsKey());
    EXPECT_EQ(dialog.errorText()->text(), "The cloud refused this.");
    EXPECT_TRUE(dialog.errorText()->isVisible());
    // The original caption is back, ready for another try.
    EXPECT_EQ(dialog.generateButton()->text(), "Generate Auth Key");
}
