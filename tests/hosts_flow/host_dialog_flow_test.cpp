/*
 * Drives the host and key dialogs as a user would, against a real sshd and a local cloud, and then
 * looks at three places: the dialog's status, the server's log and the record stored in the cloud.
 * A host must pass its connection test before Save is enabled, and the test has to settle the host
 * key before any login is sent. Saved records are checked twice, for not holding secrets in the
 * clear and for giving the same secrets back once resolved with the open vault.
 */
#include "hosts_flow_fixture.h"

#include "inventory/account_lists.h"
#include "features/hosts/host_dialog.h"
#include "features/hosts/key_dialog.h"
#include "host_keys/host_key_dialog.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The host dialog driven against the real sshd.
struct HostDialogFlow : HostsFlow {
    // Fills in a new host, leaving the sign-in type at its first entry, the password. Tests for
    // key hosts pass an empty password and switch the type afterwards.
    std::unique_ptr<HostDialog> openDialog(int port, const QString &password)
    {
        // The window is the Qt parent, but the returned pointer owns the dialog. It is destroyed
        // with the test body, before the fixture's window, and so leaves the parent's list in
        // time.
        auto dialog = std::make_unique<HostDialog>(dependencies(), std::nullopt, std::nullopt, std::nullopt, &window);
        dialog->show();
        dialog->labelEdit()->setText("lab");
        dialog->hostnameEdit()->setText("127.0.0.1");
        dialog->portEdit()->setText(QString::number(port));
        dialog->usernameEdit()->setText(SshdServer::kUser);
        dialog->passwordEdit()->setText(password);
        return dialog;
    }

    // Presses Test; answers the host-key question when asked (none: expects no question).
    std::optional<QString> runTest(HostDialog &dialog, std::optional<bool> trust)
    {
        dialog.testButton()->click();
        std::optional<QString> asked;
        if (trust) {
            HostKeyDialog *question = waitForChild<HostKeyDialog>(&dialog);
            // An empty result makes the caller's comparison with the expected title fail, instead
            // of a null pointer being used here.
            if (!question)
                return std::nullopt;
            asked = question->windowTitle();
            if (*trust)
                question->connectButton()->click();
            else
                question->findChild<QPushButton *>("cancelButton")->click();
        }
        // The status text and the Save button are read by the callers right after this, so the
        // result of the test has to be in by then.
        EXPECT_TRUE(waitUntil([&] { return !dialog.busy(); }, kPatienceMs));
        return asked;
    }
};

TEST_F(HostDialogFlow, APasswordHostIsTestedTrustedAndSavedSealed)
{
    auto dialog = openDialog(sshd->port(), sshd->password());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(runTest(*dialog, true), "Unknown Host");
    EXPECT_TRUE(dialog->status()->text().startsWith("Test successful: linux")) << dialog->status()->text().toStdString();
    ASSERT_TRUE(dialog->saveButton()->isEnabled());
    ASSERT_TRUE(knownHosts().find("127.0.0.1", sshd->port()).has_value()) << "the trusted key is stored";

    // Test again, from the keyboard: it connects again (the key is trusted now, so nothing
    // is asked), and the focus stays on the button rather than moving to the first field.
    const int logins = sshd->log().count("Accepted password");
    dialog->testButton()->setFocus();
    QTest::keyClick(dialog->testButton(), Qt::Key_Space);
    // Checked at once, before events run: if the key press had started nothing, the wait for the
    // end would succeed immediately and prove nothing.
    EXPECT_TRUE(dialog->busy());
    EXPECT_TRUE(waitUntil([&] { return !dialog->busy(); }, kPatienceMs));
    // The log comes from the server's side and may lag behind the dialog, so the count is waited
    // for. Exactly one more login than before shows that the old result was not reused.
    EXPECT_TRUE(waitUntil([&] { return sshd->log().count("Accepted password") == logins + 1; }, kPatienceMs));
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(dialog->focusWidget(), dialog->testButton());

    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }, kPatienceMs)) << dialog->status()->text().toStdString();
    const QJsonArray hosts = storedHosts();
    ASSERT_EQ(hosts.size(), 1);
    const QJsonObject stored = hosts[0].toObject();
    // The password may reach the cloud in sealed form alone, so its plain bytes must not occur
    // anywhere in the record.
    EXPECT_FALSE(QJsonDocument(stored).toJson().contains(sshd->password().toUtf8())) << "no secret in the cloud";
    EXPECT_EQ(stored["remote_os"], "linux");
    EXPECT_TRUE(stored["key_id"].isNull());
    const QJsonObject ssh = stored["connections"].toObject()["ssh"].toObject();
    EXPECT_EQ(ssh["last_test_status"], "success");
    // The sealed login is stored at the top of the record and again under its ssh connection; the
    // two copies have to agree.
    EXPECT_EQ(ssh["encrypted_blob"], stored["encrypted_blob"]);
    const SshCredentials login = resolve(stored);
    EXPECT_EQ(login.password, sshd->password()) << "the sealed login opens with the vault";
}

TEST_F(HostDialogFlow, RefusedAndChangedKeysStopBeforeAnyLogin)
{
    auto dialog = openDialog(sshd->port(), sshd->password());
    // Refusing the key ends the test, keeps Save disabled and stores nothing, so the later
    // question is not influenced by this one.
    EXPECT_EQ(runTest(*dialog, false), "Unknown Host");
    EXPECT_EQ(dialog->status()->text(), "SSH/SFTP: Host key verification failed.");
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(knownHosts().find("127.0.0.1", sshd->port()).has_value());

    // Plants another key for the same host and port. The real key then differs from the stored
    // one, and the title changes from "Unknown Host" to "Host Key Changed!".
    knownHosts().add({"127.0.0.1", sshd->port(), "ssh-ed25519", QString(47, 'a'), KnownHostsService::timestampNow(),
                      "SHA256:forged"});
    EXPECT_EQ(runTest(*dialog, false), "Host Key Changed!");
    EXPECT_EQ(dialog->status()->text(), "SSH/SFTP: Host key verification failed.");
    EXPECT_EQ(knownHosts().find("127.0.0.1", sshd->port())->fingerprintSha256, "SHA256:forged") << "nothing replaced";
    // Covers both runs. A password login would leave "Accepted" or "Failed password" in the log,
    // so neither word may be there.
    const QString log = sshd->log();
    EXPECT_FALSE(log.contains("Accepted") || log.contains("Failed password")) << "no credential was sent:\n"
                                                                              << log.toStdString();
}

TEST_F(HostDialogFlow, LoginFailuresShowTheirCause)
{
    // Listening for a moment yields a port number that was free; after close nobody answers on it,
    // and a connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int unreachable = closed.serverPort();
    closed.close();

    struct Case {
        int port;
        QString password;
        std::optional<bool> trust;
        QString status;
    };
    // The wrong password needs a yes to the host key first, because the list of known hosts starts
    // empty. The closed port fails before there is a key to ask about, hence no answer for it.
    const QList<Case> cases{
        {sshd->port(), "not the password", true, "SSH/SFTP: Authentication failed: the server refused the password or key."},
        {unreachable, "x", std::nullopt, QString("SSH/SFTP: Connection refused by 127.0.0.1:%1.").arg(unreachable)},
    };
    for (const Case &c : cases) {
        // A new dialog for each case, so that a status left from the case before cannot pass for
        // the expected one.
        auto dialog = openDialog(c.port, c.password);
        runTest(*dialog, c.trust);
        EXPECT_EQ(dialog->status()->text(), c.status);
        EXPECT_FALSE(dialog->saveButton()->isEnabled());
    }
}

TEST_F(HostDialogFlow, AKeyHostCopiesTheKeyIntoItsOwnSealedLogin)
{
    const QString privateKey = sshd->readFile("client_ed25519");
    KeyDialog keyDialog(dependencies(), std::nullopt, &window);
    keyDialog.show();
    keyDialog.nameEdit()->setText("client");
    keyDialog.privateKeyEdit()->setPlainText(privateKey);
    // The key file is locked with this passphrase. It has to be sealed along with the key, as the
    // host test below uses the key without asking for it.
    keyDialog.passphraseEdit()->setText("open sesame");
    keyDialog.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !keyDialog.isVisible(); }, kPatienceMs));
    ASSERT_EQ(container->accountListsProvider().keys().state().size(), 1);
    const qint64 keyId = container->accountListsProvider().keys().state().first().id;
    // Read from the cloud rather than from the provider's state, since the point is what left the
    // app.
    const QJsonObject storedKey = runTask(container->apiServiceProvider().get("/keys/" + QString::number(keyId)));
    EXPECT_FALSE(QJsonDocument(storedKey).toJson().contains("open sesame"));
    EXPECT_FALSE(QJsonDocument(storedKey).toJson().contains("PRIVATE KEY"));

    auto dialog = openDialog(sshd->port(), QString());
    // Index 1 is sign-in by key, and in the key list the single stored key is at index 1 too,
    // after an entry that is not a key.
    dialog->authTypeList()->setCurrentIndex(1);
    dialog->keyList()->setCurrentIndex(1);
    EXPECT_EQ(runTest(*dialog, true), "Unknown Host");
    ASSERT_TRUE(dialog->saveButton()->isEnabled()) << dialog->status()->text().toStdString();
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }, kPatienceMs)) << dialog->status()->text().toStdString();
    const QJsonObject stored = storedHosts()[0].toObject();
    EXPECT_TRUE(stored["key_id"].isNull()) << "the host names no key";
    EXPECT_FALSE(QJsonDocument(stored).toJson().contains("PRIVATE KEY"));
    // With key_id null, resolving has nothing but the host's own sealed login to take the key
    // from, which proves that the copy is complete.
    const SshCredentials login = resolve(stored);
    // The key is stored trimmed, so the text of the file is trimmed as well before comparing.
    EXPECT_EQ(login.privateKey, privateKey.trimmed());
    EXPECT_EQ(login.passphrase, "open sesame");

    // Editing opens the sealed key for the dialog.
    KeyDialog edit(dependencies(), runTask(container->accountListsProvider().keys().getById(keyId)), &window);
    EXPECT_EQ(edit.passphraseEdit()->text(), "open sesame");
    EXPECT_EQ(edit.privateKeyEdit()->toPlainText(), privateKey.trimmed());
}

TEST_F(HostDialogFlow, AWrongStoredPassphraseFailsTheTest)
{
    // Stored as another client would have: sealed, with a passphrase that does not open it.
    SodiumCryptoService *crypto = runTask(container->sodiumCryptoProvider().get());
    // Sealing with the vault's public key goes around the key dialog, so the passphrase is stored
    // as given.
    const EncryptedVaultItem sealed = crypto->encryptVaultItem(
        {{"private_key", sshd->readFile("client_ed25519")}, {"passphrase", "wrong phrase"}},
        *container->vaultProvider().state().publicKey());
    runTask(container->accountListsProvider().keys().create({{"name", "bad"}, {"encrypted_blob", sealed.encryptedBlob},
                                                             {"nonce", sealed.nonce}, {"encrypted_key", sealed.encryptedKey}}));
    auto dialog = openDialog(sshd->port(), QString());
    dialog->authTypeList()->setCurrentIndex(1);
    dialog->keyList()->setCurrentIndex(1);
    // No answer is passed because opening the private key fails before any host key is asked
    // about.
    runTest(*dialog, std::nullopt);
    EXPECT_EQ(dialog->status()->text(),
              "SSH/SFTP: Could not open the private key: wrong or missing passphrase.");
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
}

} // namespace

namespace {

// A server that wants the key and then the password: the key host keeps both.
TEST_F(HostDialogFlow, AKeyHostMayAlsoKeepThePasswordItsServerWants)
{
    // A second server with its own port, where the key gives partial success and the password has
    // to follow. Known hosts go by port, so its key is unknown as well.
    const int port = sshd->startVariant({"AuthenticationMethods publickey,password"});
    const QString privateKey = sshd->readFile("client_rsa_pem");
    KeyDialog keyDialog(dependencies(), std::nullopt, &window);
    keyDialog.show();
    keyDialog.nameEdit()->setText("client");
    keyDialog.privateKeyEdit()->setPlainText(privateKey);
    keyDialog.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !keyDialog.isVisible(); }, kPatienceMs));

    auto dialog = openDialog(port, QString());
    dialog->authTypeList()->setCurrentIndex(1);
    dialog->keyList()->setCurrentIndex(1);
    EXPECT_TRUE(dialog->passwordEdit()->isVisible()) << "a key host has a password field too";
    EXPECT_EQ(runTest(*dialog, true), "Unknown Host");
    // The first run has already stored the host key, although its login failed.
    EXPECT_FALSE(dialog->saveButton()->isEnabled()) << "the key alone is not enough";
    dialog->passwordEdit()->setText(sshd->password());
    // For that reason no question is expected this time; the same dialog is tested again with the
    // password added.
    runTest(*dialog, std::nullopt);
    ASSERT_TRUE(dialog->saveButton()->isEnabled()) << dialog->status()->text().toStdString();
    // Shows that the key was used and accepted as the first step, so the success does not come
    // from the password alone.
    EXPECT_TRUE(sshd->log(port).contains("Partial publickey"));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }, kPatienceMs)) << dialog->status()->text().toStdString();
    const SshCredentials login = resolve(storedHosts()[0].toObject());
    EXPECT_EQ(login.privateKey, privateKey.trimmed());
    EXPECT_EQ(login.password, sshd->password());
}

} // namespace
