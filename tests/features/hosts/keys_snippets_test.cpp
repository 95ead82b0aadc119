#include "dialog_helpers.h"
#include "fake_cloud.h"
#include "l10n/localization_scope.h"
#include "inventory/account_lists.h"
#include "features/hosts/key_dialog.h"
#include "features/hosts/keys_panel.h"
#include "features/hosts/known_hosts_panel.h"
#include "features/hosts/snippet_dialog.h"
#include "features/hosts/snippets_panel.h"
#include "host_keys/known_hosts_service.h"
#include "ssh/ssh_key_generator.h"
#include "ui/form_field.h"
#include "record_rows.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include "shown_texts.h"

#include <gtest/gtest.h>

namespace {

struct Panels : HostsWidgetTest {
    template <typename Panel>
    Panel *showPanel()
    {
        auto *box = new QVBoxLayout(&window);
        auto *panel = new Panel(f.dependencies());
        box->addWidget(panel);
        processEvents();
        return panel;
    }
};

TEST(KeyChecks, PublicKeyLinesNeedAKnownTypeAndBase64Data)
{
    const QList<std::pair<QString, bool>> cases{
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMq me@host", true},
        {"rsa-sha2-512 AAAAB3NzaC1yc2E", true},
        {"ecdsa-sha2-nistp256 AAAAE2VjZHNh extra words", true},
        {"sk-ssh-ed25519@openssh.com AAAA", true},
        {"ssh-ed25519", false},
        {"ssh-dss AAAAB3NzaC1kc3M=", false},
        {"ssh-rsa not*base64", false},
        {"ssh-rsa AAAAB", false},
    };
    for (const auto &[line, valid] : cases)
        EXPECT_EQ(KeyDialog::isValidSshPublicKey(line), valid) << line.toStdString();
}

TEST(KeyChecks, CreationDatesAsWrittenWithoutLeadingZeros)
{
    const QList<std::pair<std::optional<QString>, QString>> cases{
        {"2025-03-07T23:30:00Z", "3/7/2025"},
        {"2025-03-07T23:30:00-05:00", "3/7/2025"},
        {"2025-12-31T08:00:00", "12/31/2025"},
        {"yesterday", ""},
        {std::nullopt, ""},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(KeysPanel::formatDate(text), shown) << text.value_or("none").toStdString();
}

TEST_F(Panels, KeyDialogChecksTheKeyAndSealsItsSecrets)
{
    const GeneratedSshKey generated = runTask(generateSshKey("test"));
    ASSERT_TRUE(generated.privateKey.contains("BEGIN OPENSSH PRIVATE KEY"));
    ASSERT_TRUE(KeyDialog::isValidSshPublicKey(generated.publicKey)) << generated.publicKey.toStdString();

    KeyDialog dialog(f.dependencies(), std::nullopt, &window);
    dialog.show();
    // Tab goes down the form: the private key's actions come before its text.
    QList<QWidget *> visited;
    for (QWidget *w = dialog.nameEdit()->nextInFocusChain(); w != dialog.publicKeyEdit() && visited.size() < 10;
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            visited << w;
    const QList<QWidget *> expected{dialog.findChild<QWidget *>("generateButton"),
                                    dialog.findChild<QWidget *>("pastePrivateKey"), dialog.privateKeyEdit(),
                                    dialog.findChild<QWidget *>("pastePublicKey")};
    EXPECT_EQ(visited, expected);
    dialog.publicKeyEdit()->setPlainText("ssh-ed25519");
    dialog.save();
    EXPECT_EQ(dialog.nameField()->error(), l10n().nameRequired());
    EXPECT_EQ(dialog.privateKeyField()->error(), l10n().privateKeyRequired());
    EXPECT_FALSE(dialog.publicKeyField()->error()) << "not tested while the others fail";
    dialog.nameEdit()->setText(" deploy ");
    dialog.privateKeyEdit()->setPlainText("-----BEGIN OPENSSH PRIVATE KEY-----\nnope\n-----END OPENSSH PRIVATE KEY-----");
    dialog.save();
    EXPECT_EQ(dialog.privateKeyField()->error(), l10n().invalidPrivateKeyFormat());
    dialog.privateKeyEdit()->setPlainText("\n" + generated.privateKey + "\n");
    dialog.save();
    EXPECT_TRUE(dialog.publicKeyField()->error().has_value());
    QGuiApplication::clipboard()->setText(generated.publicKey);
    dialog.pastePublicKey();
    EXPECT_TRUE(dialog.publicKeyField()->error().has_value()) << "pasting the public key keeps the errors";
    QGuiApplication::clipboard()->setText(generated.privateKey);
    dialog.pastePrivateKey();
    EXPECT_FALSE(dialog.publicKeyField()->error()) << "pasting the private key clears them";
    dialog.passphraseEdit()->setText(" spaced ");
    dialog.save();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    const QJsonObject body = lastBody("POST", "/keys");
    EXPECT_EQ(body["name"], "deploy");
    EXPECT_EQ(body["public_key"], generated.publicKey);
    EXPECT_TRUE(body["private_key"].isNull() && body["passphrase"].isNull());
    EXPECT_FALSE(QJsonDocument(body).toJson().contains("PRIVATE KEY"));
    const QJsonObject secret = f.crypto().decryptVaultItem(body["encrypted_blob"].toString(), body["encrypted_key"].toString(),
                                                           body["nonce"].toString(), *f.container->vaultProvider().state().keyPair);
    EXPECT_EQ(secret["private_key"], generated.privateKey.trimmed());
    EXPECT_EQ(secret["passphrase"], " spaced ") << "the passphrase is sealed as typed";
}

TEST_F(Panels, KeyDialogInGermanShowsItsActionsWholeWithoutGaps)
{
    LanguageSwitch german{QLocale(QLocale::German)};
    KeyDialog dialog(f.dependencies(), std::nullopt, &window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const char *name : {"generateButton", "pastePrivateKey", "pastePublicKey"}) {
        auto *action = dialog.findChild<QPushButton *>(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_GE(action->width(), action->sizeHint().width()) << name << ": its text is cut";
        // The field's text area starts right below the label and its actions.
        QWidget *row = action->parentWidget();
        QWidget *editor = name == std::string("pastePublicKey") ? static_cast<QWidget *>(dialog.publicKeyEdit())
                                                                : dialog.privateKeyEdit();
        const int actionBottom = action->mapTo(&dialog, QPoint(0, action->height())).y();
        const int editorTop = editor->mapTo(&dialog, QPoint(0, 0)).y();
        EXPECT_LE(editorTop - actionBottom, 12) << name << ": row " << row->height() << " high";
    }
}

TEST_F(Panels, AProtectedKeyReadsOnlyWithItsPassphrase)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("k");
    ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "right one", "-f", path}), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    KeyDialog dialog(f.dependencies(), std::nullopt, &window);
    dialog.nameEdit()->setText("p");
    dialog.privateKeyEdit()->setPlainText(QString::fromUtf8(file.readAll()));
    for (const auto &[phrase, readable] : QList<std::pair<QString, bool>>{{"", false}, {"wrong", false}, {"right one", true}}) {
        f.lockVault(); // a readable key then stops at the vault
        dialog.passphraseEdit()->setText(phrase);
        dialog.save();
        EXPECT_EQ(dialog.privateKeyField()->error().has_value(), !readable) << phrase.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_EQ(toastTexts().last(), l10n().unlockVaultBeforeSavingSshKeys());
    EXPECT_TRUE(f.cloud.seen("POST", "/keys").isEmpty());
}

TEST_F(Panels, KeyDialogErrorsAndHintsInGerman)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("k");
    ASSERT_EQ(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "secret", "-f", path}), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    KeyDialog dialog(f.dependencies(), std::nullopt, &window);
    EXPECT_EQ(dialog.passphraseEdit()->placeholderText(), "Passphrase des Schlüssels");
    dialog.nameEdit()->setText("p");
    dialog.privateKeyEdit()->setPlainText(QString::fromUtf8(file.readAll()));
    dialog.publicKeyEdit()->setPlainText("not a key");
    dialog.save();
    EXPECT_EQ(dialog.privateKeyField()->error(), "Falsche oder fehlende Passphrase.");
    dialog.passphraseEdit()->setText("secret");
    dialog.save();
    EXPECT_EQ(dialog.publicKeyField()->error(),
              "Der öffentliche Schlüssel muss mit ssh-rsa, ssh-ed25519, ecdsa-, sk- oder einem anderen SSH-Schlüsseltyp beginnen.");
}

TEST_F(Panels, KeysPanelOffersNothingForSharedKeysAndToastsAFailedDelete)
{
    f.cloud.add("/keys", {{"name", "mine"}, {"created_at", "2025-03-07T10:00:00Z"}});
    f.cloud.add("/keys", {{"name", "theirs"}, {"is_team_key", true}, {"project_name", "Ops"}});
    runTask(f.lists().keys().fetch());
    f.container->viewLayoutProvider().set("list");
    auto *panel = showPanel<KeysPanel>();
    QList<RecordEntry> rows = recordRows(panel);
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[1].tags.size(), 1);
    EXPECT_EQ(rows[1].tags[0].text, "Ops");
    EXPECT_FALSE(rows[1].hasMenu);
    EXPECT_EQ(rows[0].subtitle, "3/7/2025");
    panel->showContextMenu(QPoint(10, 10), f.lists().keys().state()[1]);
    processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a team key has no menu";
    f.container->viewLayoutProvider().set("grid");
    processEvents();
    EXPECT_EQ(recordRows(panel).size(), 2);
    EXPECT_TRUE(panel->view()->delegate().grid());
    EXPECT_EQ(panel->view()->visualRect(panel->view()->indexOf("key:1")).width(), 180 + 12) << "a card and its margin";

    f.cloud.failing = {"DELETE /keys"};
    panel->deleteKey(f.lists().keys().state()[0]);
    QDialog *confirm = waitForChild<QDialog>(panel, "confirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>("confirmMessage")->text(), "Delete key \"mine\"?");
    confirm->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts().last().contains("The cloud refused this."));
    EXPECT_EQ(f.lists().keys().state().size(), 2);
}

TEST_F(Panels, SnippetsGroupByOsWithTheirStatusTexts)
{
    const auto snippet = [](qint64 id, QJsonObject fields) {
        fields.insert("id", id);
        return Snippet::fromJson(fields);
    };
    const QList<SnippetsPanel::Group> groups = SnippetsPanel::groupByOs(
        {snippet(1, {{"name", "beta"}, {"os", "windows"}}), snippet(2, {{"name", "Alpha"}, {"os", "Windows_Server"}}),
         snippet(3, {{"name", "x"}, {"os", "any"}}), snippet(4, {{"name", "m"}, {"os", " OSX"}})});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].os, "all");
    EXPECT_EQ(groups[1].os, "macos");
    EXPECT_EQ(groups[2].os, "windows");
    EXPECT_EQ(groups[2].snippets[0].name, "Alpha");

    const QList<std::pair<QJsonObject, QString>> labels{
        {{{"decrypt_error", "vault_locked"}, {"is_team_snippet", true}}, "Vault locked"},
        {{{"decrypt_error", "SodiumError"}}, "Encrypted snippet"},
        {{{"is_team_snippet", true}}, "Encrypted snippet"},
        {{{"decrypt_error", "SodiumError"}, {"is_team_snippet", true}}, "Re-share required"}};
    for (const auto &[fields, text] : labels)
        EXPECT_EQ(SnippetsPanel::encryptedLabel(snippet(9, fields)), text);
    EXPECT_EQ(SnippetsPanel::osColor("linux"), QColor("#22C55E"));
}

TEST_F(Panels, SnippetDialogSealsAndKeepsTheItemKeyWhenEditing)
{
    SnippetDialog add(f.dependencies(), std::nullopt, &window);
    add.show();
    add.commandEdit()->setPlainText("   ");
    add.save();
    EXPECT_EQ(add.nameField()->error(), l10n().nameRequired());
    EXPECT_EQ(add.commandField()->error(), l10n().commandRequired());
    add.nameEdit()->setText("Restart");
    add.commandEdit()->setPlainText(" sudo systemctl restart nginx \n");
    add.descriptionEdit()->setText("   ");
    add.osList()->setCurrentIndex(2);
    // Enter in a one-line field saves; the second one comes while saving.
    QTest::keyClick(add.descriptionEdit(), Qt::Key_Return);
    QTest::keyClick(add.nameEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !add.isVisible(); }));
    EXPECT_EQ(f.cloud.seen("POST", "/snippets").size(), 1);
    const QJsonObject body = lastBody("POST", "/snippets");
    EXPECT_TRUE(body["command"].isNull() && body["description"].isNull());
    EXPECT_EQ(body["os"], "linux");
    EXPECT_EQ(body["confirm_before_run"], false);
    const VaultKeyPair &pair = *f.container->vaultProvider().state().keyPair;
    const QJsonObject secret = f.crypto().decryptVaultItem(body["encrypted_blob"].toString(),
                                                           body["encrypted_snippet_key"].toString(), body["nonce"].toString(), pair);
    EXPECT_EQ(secret["command"], "sudo systemctl restart nginx");
    EXPECT_TRUE(secret["description"].isNull());

    ASSERT_EQ(f.lists().snippets().state().size(), 1);
    SnippetDialog edit(f.dependencies(), f.lists().snippets().state().first(), &window);
    EXPECT_EQ(edit.commandEdit()->toPlainText(), "sudo systemctl restart nginx");
    edit.show();
    edit.confirmBox()->setChecked(true);
    edit.save();
    ASSERT_TRUE(waitUntil([&] { return !edit.isVisible(); }));
    const QJsonObject edited = lastBody("PUT", "/snippets");
    EXPECT_EQ(edited["encrypted_snippet_key"], body["encrypted_snippet_key"]);
    EXPECT_NE(edited["nonce"], body["nonce"]);
    EXPECT_EQ(edited["confirm_before_run"], true);
}

TEST_F(Panels, SnippetsPanelMenuAndAFailedDuplicate)
{
    f.cloud.add("/snippets", {{"name", "Deploy"}, {"command", "make deploy"}});
    f.cloud.add("/snippets", {{"name", "Shared"}, {"is_team_snippet", true}, {"os", "linux"}});
    runTask(f.lists().snippets().fetch());
    f.container->viewLayoutProvider().set("list");
    auto *panel = showPanel<SnippetsPanel>();
    EXPECT_EQ(recordRows(panel, RecordEntry::Kind::Group).size(), 2);
    EXPECT_TRUE(panel->menuItems(f.lists().snippets().state()[0]).isEmpty()) << "the shared one sorts first (linux)";
    EXPECT_EQ(panel->menuItems(f.lists().snippets().state()[1]).size(), 4);
    panel->toggleGroup("linux");
    EXPECT_EQ(recordRows(panel).size(), 1);

    f.cloud.failing = {"POST /snippets"};
    panel->duplicateSnippet(f.lists().snippets().state()[1]);
    QDialog *confirm = waitForChild<QDialog>(panel, "confirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>("confirmMessage")->text(), "Duplicate snippet \"Deploy\"?");
    confirm->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_TRUE(toastTexts().last().contains("The cloud refused this."));
}

TEST_F(Panels, KnownHostsListsRemovesAndSurvivesADamagedStore)
{
    KnownHostsService &store = f.container->knownHostsServiceProvider();
    store.add({"10.0.0.5", 22, "ssh-ed25519", QString(47, 'a'), KnownHostsService::timestampNow(), "SHA256:x"});
    store.add({"10.0.0.5", 2222, "rsa-sha2-512", QString(47, 'b'), KnownHostsService::timestampNow(), "SHA256:y"});
    f.container->viewLayoutProvider().set("list");
    auto *panel = showPanel<KnownHostsPanel>();
    ASSERT_EQ(panel->entries().size(), 2);
    EXPECT_EQ(recordRows(panel).size(), 2);

    panel->removeEntry(panel->entries()[0]);
    QDialog *confirm = waitForChild<QDialog>(panel, "confirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>("confirmMessage")->text(), "Remove known host \"10.0.0.5:22\"?");
    confirm->findChild<QPushButton *>("cancelButton")->click();
    processEvents();
    EXPECT_EQ(store.getAll().size(), 2) << "declined: untouched";
    panel->removeEntry(panel->entries()[0]);
    waitForChild<QDialog>(panel, "confirmDialog")->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return panel->entries().size() == 1; }));
    EXPECT_EQ(store.getAll().first().port, 2222);

    f.preferenceStore->setValue(KnownHostsService::kPreferenceKey, QStringLiteral("{not json"));
    f.lists().knownHostsRefresh().set(f.lists().knownHostsRefresh().state() + 1);
    processEvents();
    ASSERT_TRUE(panel->loadError().has_value());
    auto *message = panel->findChild<QLabel *>("knownHostsErrorText");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains("Reset it under Known Hosts."));
    panel->findChild<QPushButton *>("resetKnownHosts")->click();
    waitForChild<QDialog>(panel, "confirmDialog")->findChild<QPushButton *>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->loadError(); }));
    EXPECT_TRUE(store.getAll().isEmpty());
    EXPECT_NE(panel->findChild<QWidget *>("knownHostsEmpty"), nullptr);
}

} // namespace
