/*
 * Tests the gate that creates or unlocks a user's vault, from typed password to stored key. The
 * fixture builds an AppContainer over in-memory stores and an HttpResponder; open() puts a gate on
 * it whose account callbacks count their calls, and submit() fills the form and waits for the
 * result. Tests then read the outcome from the gate's error line, the container's vault state, the
 * recorded requests and the raw store contents. Unlock work runs in rootTasks, not in the gate, so
 * teardown has a fixed order: gate, then tasks, then container.
 */
#include "features/account/vault_gate_screen.h"

#include "config/theme.h"
#include "core/failure_kind.h"
#include "app/app_container.h"
#include "app/screen_dependencies.h"
#include "focus_walk.h"
#include "http_responder.h"
#include "key_input.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "settings/theme_notifier.h"
#include "vault/vault_notifier.h"
#include "screenshot.h"
#include "shown_texts.h"
#include "cloud/api_exception.h"
#include "vault/crypto_errors.h"
#include "vault/sodium_crypto_service.h"
#include "test_loop.h"
#include "ui/card_page.h"
#include "ui/install_theme.h"
#include "ui/labeled_input.h"
#include "ui/status_text.h"
#include "features/account/vault_reset_dialog.h"
#include "features/account/vault_safety_intro.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

// Thirteen characters, so it passes the minimum of eight and a failure with it must have another
// cause.
const QString kPassword = QStringLiteral("correct horse");

// A platform with a fingerprint reader; it answers later, as a real one does.
class OfferingLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> canCheckBiometrics() override
    {
        // Even a zero sleep suspends the coroutine, so the answer arrives on a later turn of the
        // event loop, after the caller has moved on.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return true;
    }
    QCoro::Task<bool> isDeviceSupported() override { co_return true; }
    QCoro::Task<bool> authenticate(QString) override { co_return true; }
};

class VaultGateScreenTest : public ::testing::Test {
protected:
    // The members below are already constructed when this body runs, so makeContainer() finds an
    // empty screen and an idle task scope on this first call.
    VaultGateScreenTest() { makeContainer(); }
    // Runs before the members are destroyed, so the container and its stores still exist while the
    // remaining tasks finish.
    ~VaultGateScreenTest() override { endRootTasks(); }

    // The unlock's own steps (forgetting a remembered key) still run on the container's
    // storage after the screen is gone, as they do in the app until its shutdown.
    void endRootTasks()
    {
        // The gate goes first so that it can start nothing new while the scope is being drained.
        screen.reset();
        runTask(rootTasks.finish(kWaitMs));
    }

    // Can be called again in the middle of a test to swap in another platform. It ends the old
    // gate and its tasks first, because they use the container that is about to be destroyed.
    void makeContainer(std::unique_ptr<LocalAuthentication> localAuthentication = nullptr)
    {
        endRootTasks();
        container.reset();
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        auto store = std::make_unique<MemorySecureStore>();
        // These raw pointers are taken before ownership moves into the container. They let tests
        // look into the stores, and hold until the next makeContainer() call replaces both.
        preferences = prefs.get();
        secure = store.get();
        // The minimum hash limits keep password hashing cheap, as nearly every test here derives a
        // key at least once.
        AppDependencies dependencies{cloud.baseUrl(), std::move(prefs), std::move(store), PasswordHashLimits::minimum()};
        dependencies.localAuthentication = std::move(localAuthentication);
        container = std::make_unique<AppContainer>(std::move(dependencies));
        // Accepts every request by default. It is set again on each call, so a test that wants a
        // refusal must install its handler after the container is made.
        cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, "{}"}; };
    }

    // Replaces the gate but keeps the container, the user and the call counters, so a second
    // open() acts like a return to the gate in the same session. The new gate is built before the
    // old one is destroyed by the assignment.
    VaultGateScreen &open(VaultGateMode mode)
    {
        VaultGateAccount account;
        // Reads the fixture's user at the moment of the call, so a test can change the record
        // after the gate is open and the next submit sees it.
        account.currentUser = [this] { return user; };
        account.checkAuth = [this]() -> QCoro::Task<> {
            ++checkAuthCalls;
            co_return;
        };
        account.resetVault = [this]() -> QCoro::Task<> {
            // Counted before the possible throw, so a failed reset counts as a call too.
            ++resetCalls;
            if (resetFails)
                throw ApiException(500, QStringLiteral("Vault reset failed."));
            co_return;
        };
        account.logout = [this]() -> QCoro::Task<> {
            ++logoutCalls;
            co_return;
        };
        // The gate's unlock work is started in this scope, which is why destroying the screen does
        // not stop it.
        account.unlockTasks = &rootTasks;
        screen = std::make_unique<VaultGateScreen>(vaultGateDependencies(*container), account, mode);
        screen->resize(1100, 900);
        return *screen;
    }

    // An account whose vault was made with kPassword.
    void giveUserAVault()
    {
        // Makes a real vault locally, with the same hash limits as the container, and copies its
        // public and encrypted parts into the user. Nothing goes through the cloud, so the request
        // list stays empty.
        SodiumCryptoService crypto(PasswordHashLimits::minimum());
        const VaultSetupPayload vault = runTask(crypto.createVault(kPassword)).payload;
        User account;
        account.id = 7;
        account.email = QStringLiteral("ada@example.com");
        account.vaultSetup = true;
        account.publicKey = vault.publicKey;
        account.encryptedPrivateKey = vault.encryptedPrivateKey;
        account.privateKeySalt = vault.privateKeySalt;
        account.privateKeyNonce = vault.privateKeyNonce;
        user = account;
    }

    // Without a confirmation the password is repeated, so mismatches have to be asked for. A
    // failed wait ends this helper but not the calling test.
    void submit(const QString &password, const std::optional<QString> &confirmation = std::nullopt)
    {
        screen->passwordInput()->setText(password);
        // The Unlock form has no confirmation, and confirmInput() is null there.
        if (screen->confirmInput())
            screen->confirmInput()->setText(confirmation.value_or(password));
        screen->submitButton()->click();
        // Holds at once when a local check refused the form, and otherwise waits for hashing,
        // requests and storage to end.
        ASSERT_TRUE(waitUntil([&] { return !screen->isSubmitting(); }));
    }

    // Text left in a hidden label counts as no error. isVisibleTo() asks whether the label would
    // show along with the screen, so this works even when the screen itself was not shown.
    QString error() const { return screen->errorLabel()->isVisibleTo(screen.get()) ? screen->errorLabel()->text() : QString(); }
    bool unlocked() { return container->vaultProvider().state().isUnlocked(); }
    // Counts just the PUT requests, the ones that send a new vault, so other traffic does not
    // disturb the number.
    int putRequests() const
    {
        return int(std::count_if(cloud.requests.begin(), cloud.requests.end(),
                                 [](const HttpResponder::Request &r) { return r.method == "PUT"; }));
    }

    // Declared before the container because the container is given its address and must not
    // outlive it.
    HttpResponder cloud;
    // Both stores are owned by the container; these pointers dangle once it is reset, until
    // makeContainer() sets them anew.
    MemoryPreferenceStore *preferences;
    MemorySecureStore *secure;
    std::unique_ptr<AppContainer> container;
    std::optional<User> user;
    int checkAuthCalls = 0;
    int resetCalls = 0;
    int logoutCalls = 0;
    bool resetFails = false;
    // The root's scope, which outlives the gate.
    TaskScope rootTasks;
    std::unique_ptr<VaultGateScreen> screen;
};

} // namespace

TEST_F(VaultGateScreenTest, MasterPasswordNeedsEightCharacters)
{
    open(VaultGateMode::Create);
    // Seven characters, repeated as the confirmation, so length is the one thing wrong. The eight
    // below sit exactly on the limit and pass.
    submit(QStringLiteral("1234567"));
    EXPECT_EQ(error(), QStringLiteral("Master password must be at least 8 characters."));
    EXPECT_EQ(putRequests(), 0);
    EXPECT_FALSE(unlocked());

    submit(QStringLiteral("12345678"));
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(unlocked());
}

TEST_F(VaultGateScreenTest, CreatingSendsTheVaultUnlocksAndRereadsTheSession)
{
    open(VaultGateMode::Create);
    // Differs from kPassword in the case of the last letter alone, so the comparison has to be
    // exact.
    submit(kPassword, QStringLiteral("correct horsE"));
    EXPECT_EQ(error(), l10n().masterPasswordsDoNotMatch());
    EXPECT_TRUE(cloud.requests.isEmpty());

    submit(kPassword);
    EXPECT_EQ(error(), QString());
    // Counts requests of every method, so the refused attempt above and the successful one
    // together made a single call.
    ASSERT_EQ(cloud.requests.size(), 1);
    EXPECT_EQ(cloud.requests[0].method, "PUT");
    EXPECT_EQ(cloud.requests[0].target, "/api/auth/vault");
    const QJsonObject sent = QJsonDocument::fromJson(cloud.requests[0].body).object();
    // QJsonObject returns its keys sorted, so this comparison with a sorted list also fails when
    // an extra field is sent.
    EXPECT_EQ(sent.keys(), QStringList({"encrypted_private_key", "private_key_nonce", "private_key_salt", "public_key"}));
    // Searches the raw body instead of single fields, so the master password would be found
    // wherever it appeared in plain form.
    EXPECT_FALSE(cloud.requests[0].body.contains(kPassword.toUtf8()));
    ASSERT_TRUE(unlocked());
    EXPECT_EQ(container->vaultProvider().state().publicKey(), sent.value(QStringLiteral("public_key")).toString());
    // The session is read again once after the vault is made, because the signed-in user now has
    // vault records it lacked before.
    EXPECT_EQ(checkAuthCalls, 1);
    // Remember choice off: nothing is remembered.
    EXPECT_FALSE(preferences->values.contains(QStringLiteral("trvx-vault-key-remembered")));
}

TEST_F(VaultGateScreenTest, CloudRefusalIsShownAsItsMessage)
{
    cloud.handler = [](const HttpResponder::Request &) {
        return HttpResponder::Answer{409, R"({"error":"Vault already exists."})"};
    };
    open(VaultGateMode::Create);
    submit(kPassword);
    EXPECT_FALSE(unlocked());
    // After a refusal there is no new vault, so the session must not be read again.
    EXPECT_EQ(checkAuthCalls, 0);
    EXPECT_FALSE(error().isEmpty());
    // In Create mode there is no earlier password to get wrong, so a refusal must not read like a
    // failed unlock.
    EXPECT_NE(error(), l10n().incorrectMasterPassword());
}

TEST_F(VaultGateScreenTest, WrongMasterPasswordIsTold)
{
    giveUserAVault();
    open(VaultGateMode::Unlock);
    submit(QStringLiteral("wrong horse"));
    EXPECT_EQ(error(), QStringLiteral("Incorrect master password. Please try again."));
    // The typed password stays in the field, so a small slip can be corrected without typing it
    // all again.
    EXPECT_EQ(screen->passwordInput()->text(), QStringLiteral("wrong horse"));
    EXPECT_FALSE(unlocked());

    submit(kPassword);
    EXPECT_EQ(error(), QString());
    ASSERT_TRUE(unlocked());
    EXPECT_EQ(container->vaultProvider().state().publicKey(), user->publicKey);
}

// The root replaces the gate the moment the vault unlocks; the key is still
// remembered, in the root's scope, which closing waits for.
TEST_F(VaultGateScreenTest, RememberingOutlivesTheGateInTheRootsScope)
{
    giveUserAVault();
    open(VaultGateMode::Unlock);
    screen->rememberBox()->setChecked(true);
    // Starts at a value that no task count can have, so a callback that did not run is told apart
    // from a scope that was already empty.
    int runningWhenGone = -1;
    // As the root does: the gate goes on the next turn of the event loop.
    QObject::connect(&container->vaultProvider(), &Notifier::changed, &rootTasks, [&] {
        // The second condition skips changes that arrive after the gate is gone, when there is
        // nothing left to replace.
        if (unlocked() && screen)
            QTimer::singleShot(0, &rootTasks, [&] {
                screen.reset();
                // Read directly after the gate is destroyed. The expected value of 1 shows that
                // the remembering was still under way at that moment.
                runningWhenGone = rootTasks.running();
            });
    });
    // Does not use submit(), whose wait reads the screen on each check; here the screen disappears
    // during the wait.
    screen->passwordInput()->setText(kPassword);
    screen->submitButton()->click();
    // Waits for both events: the gate being gone does not yet mean that the key has been stored.
    ASSERT_TRUE(waitUntil([&] { return !screen && rootTasks.running() == 0; }));
    EXPECT_EQ(runningWhenGone, 1);
    EXPECT_TRUE(secure->values.contains(QStringLiteral("trvx-vault-secret-key")));
    EXPECT_EQ(preferences->values.value(QStringLiteral("trvx-vault-key-remembered")).toBool(), true);
}

// A sign-out while the new vault is being made leaves the vault locked.
TEST_F(VaultGateScreenTest, AGateGoneBeforeTheUnlockLeavesTheVaultLocked)
{
    open(VaultGateMode::Create);
    screen->passwordInput()->setText(kPassword);
    screen->confirmInput()->setText(kPassword);
    // The click returns before the cloud has answered, which leaves time to remove the gate in the
    // middle of the creation.
    screen->submitButton()->click();
    ASSERT_FALSE(unlocked()); // the vault is still on its way to the cloud
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return rootTasks.running() == 0; }));
    // The request itself was sent and the task ran to its end, yet without a gate the result
    // neither unlocks the vault nor rereads the session.
    EXPECT_EQ(putRequests(), 1);
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(checkAuthCalls, 0);
}

TEST_F(VaultGateScreenTest, BrokenVaultRecordsAreTold)
{
    giveUserAVault();
    // An intact copy, so the next case starts from a complete record with just one field broken.
    const User complete = *user;
    open(VaultGateMode::Unlock);

    // The gate is already open here. It must read the user at submit time, or this and the next
    // two changes would go unnoticed.
    user->privateKeyNonce.reset();
    submit(kPassword);
    EXPECT_EQ(error(), QStringLiteral("Vault metadata is missing. Please sign in again."));

    user = complete;
    // The asterisk is not a Base64 character, so the record fails while being decoded. That is
    // told as invalid data, not as a wrong password.
    user->privateKeySalt = QStringLiteral("not*base64");
    submit(kPassword);
    EXPECT_EQ(error(), QStringLiteral("Vault data is invalid. Please sign in again."));

    // With no user at all there are no records either, so the text is the same as for a missing
    // field.
    user.reset();
    submit(kPassword);
    EXPECT_EQ(error(), l10n().vaultMetadataMissing());
    EXPECT_FALSE(unlocked());
}

TEST_F(VaultGateScreenTest, RememberingStoresTheKeyAndStartsFromWhatIsRemembered)
{
    giveUserAVault();
    open(VaultGateMode::Unlock);
    EXPECT_FALSE(screen->rememberBox()->isChecked());
    EXPECT_FALSE(screen->keepAfterLogoutBox()->isVisibleTo(screen.get()));

    screen->rememberBox()->setChecked(true);
    // Keeping the key after a sign-out makes sense only for a remembered key, so this choice
    // appears once the first box is ticked.
    EXPECT_TRUE(screen->keepAfterLogoutBox()->isVisibleTo(screen.get()));
    screen->keepAfterLogoutBox()->setChecked(true);
    submit(kPassword);
    ASSERT_TRUE(unlocked());
    EXPECT_TRUE(secure->values.contains(QStringLiteral("trvx-vault-secret-key")));
    EXPECT_EQ(preferences->values.value(QStringLiteral("trvx-vault-key-remembered")).toBool(), true);
    EXPECT_EQ(preferences->values.value(QStringLiteral("trvx-vault-keep-after-logout")).toBool(), true);

    // A fresh gate starts with both choices as remembered.
    container->vaultProvider().lock();
    // The container is the same, so the new gate finds what the first unlock wrote to the stores.
    open(VaultGateMode::Unlock);
    EXPECT_TRUE(screen->rememberBox()->isChecked());
    EXPECT_TRUE(screen->keepAfterLogoutBox()->isChecked());

    // Turning remember off hides the keep choice but keeps its value.
    screen->rememberBox()->setChecked(false);
    EXPECT_FALSE(screen->keepAfterLogoutBox()->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->keepAfterLogoutBox()->isChecked());
    submit(kPassword);
    // Unlocking with remember off removes the key stored earlier. The keep choice goes with it,
    // although its hidden box is still ticked.
    EXPECT_FALSE(secure->values.contains(QStringLiteral("trvx-vault-secret-key")));
    EXPECT_FALSE(preferences->values.contains(QStringLiteral("trvx-vault-keep-after-logout")));
}

TEST_F(VaultGateScreenTest, WithoutASecureStoreTheVaultStillUnlocksAndRememberingIsOff)
{
    giveUserAVault();
    // Set before the gate opens, yet the note below is still hidden: the failure shows up when a
    // write is tried, not when the form is built.
    secure->failWrites = true;
    open(VaultGateMode::Unlock);
    EXPECT_FALSE(screen->storageUnavailableNote()->isVisibleTo(screen.get()));
    screen->rememberBox()->setChecked(true);
    submit(kPassword);

    // The password was right, so a failed write must not cost the user the unlock. This is the
    // case where an error line and an unlocked vault appear together.
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(error(), l10n().vaultSecureStorageUnavailable());
    EXPECT_FALSE(screen->rememberBox()->isChecked());
    EXPECT_FALSE(screen->rememberBox()->isEnabled());
    EXPECT_TRUE(screen->storageUnavailableNote()->isVisibleTo(screen.get()));
    // A flag left behind would claim a remembered key that was not stored.
    EXPECT_FALSE(preferences->values.contains(QStringLiteral("trvx-vault-key-remembered")));
}

// Switched to another language while the reset confirmation is open, the gate and the
// dialog read as ones built in it.
TEST_F(VaultGateScreenTest, GateAndResetDialogFollowALanguageSwitch)
{
    giveUserAVault();
    // Used once before and once after the switch. Each call builds a new gate and dialog, so the
    // second result shows what the new language looks like from the start.
    const auto openWithDialog = [&] {
        open(VaultGateMode::Unlock);
        screen->forgotButton()->click();
        processEvents();
        return shownTexts(screen.get());
    };
    const QSet<QString> english = openWithDialog();
    const LanguageSwitch german(QLocale(QLocale::German));
    // Must be read before openWithDialog() runs again, because that call replaces the gate that
    // lived through the switch.
    const QSet<QString> switched = shownTexts(screen.get());
    EXPECT_NE(switched, english);
    EXPECT_EQ(switched, openWithDialog());
}

TEST_F(VaultGateScreenTest, ResetNeedsTheTypedWordAndShowsItsFailure)
{
    giveUserAVault();
    open(VaultGateMode::Unlock);
    screen->forgotButton()->click();
    auto *dialog = screen->findChild<VaultResetDialog *>();
    ASSERT_NE(dialog, nullptr);
    // The word is compared in upper case and in full, with outer spaces ignored: " RESET " is
    // accepted, while "reset", "RESE" and "RESET!" are not.
    for (const auto &[typed, enabled] : QList<QPair<QString, bool>>{{"reset", false},
                                                                     {"RESE", false},
                                                                     {" RESET ", true},
                                                                     {"RESET!", false}}) {
        dialog->confirmationInput()->setText(typed);
        EXPECT_EQ(dialog->resetButton()->isEnabled(), enabled) << typed.toStdString();
    }
    dialog->cancelButton()->click();
    processEvents();
    // Opening the dialog, typing the right word and cancelling must leave the vault alone.
    EXPECT_EQ(resetCalls, 0);

    resetFails = true;
    screen->forgotButton()->click();
    dialog = screen->findChild<VaultResetDialog *>();
    ASSERT_NE(dialog, nullptr);
    dialog->confirmationInput()->setText(QStringLiteral("RESET"));
    dialog->resetButton()->click();
    // The call counter rises before the callback throws, so it alone would end the wait too early.
    // The button becoming usable again marks the end of the failure handling.
    ASSERT_TRUE(waitUntil([&] { return resetCalls == 1 && screen->forgotButton()->isEnabled(); }));
    EXPECT_EQ(error(), QStringLiteral("Vault reset failed."));
    EXPECT_EQ(screen->forgotButton()->text(), l10n().forgotMasterPassword());
}

TEST_F(VaultGateScreenTest, LogoutSignsOut)
{
    open(VaultGateMode::Create);
    // Create mode has no vault to reset, so the button does not exist there; callers must expect
    // null.
    EXPECT_EQ(screen->forgotButton(), nullptr);
    screen->logoutButton()->click();
    processEvents();
    EXPECT_EQ(logoutCalls, 1);
}

// friendlyError() is static and needs just a failure and a mode, so this test runs without the
// fixture.
TEST(VaultGateFriendlyError, MapsCryptoFailuresToUserTexts)
{
    struct Case {
        std::shared_ptr<AppError> failure;
        VaultGateMode mode;
        QString shown;
    };
    // The class of a failure does not decide its text. An ArgumentError about "cipherText" reads
    // as a wrong password but one about "nonce" as invalid data, and a SodiumError depends in the
    // same way on the function it names.
    const QList<Case> cases{
        {std::make_shared<SodiumError>("crypto_secretbox_open_easy"), VaultGateMode::Unlock, l10n().incorrectMasterPassword()},
        {std::make_shared<FormatError>(FailureKind::VaultKeyMismatch, "Vault private key does not match public key"),
         VaultGateMode::Unlock, l10n().incorrectMasterPassword()},
        {std::make_shared<ArgumentError>("cipherText", "invalid length"), VaultGateMode::Unlock, l10n().incorrectMasterPassword()},
        {std::make_shared<FormatError>(FailureKind::VaultItemInvalid, "Invalid Base64 format."), VaultGateMode::Unlock,
         l10n().vaultDataInvalid()},
        {std::make_shared<FormatError>(FailureKind::VaultItemInvalid, "Invalid Base64 format."), VaultGateMode::Create,
         l10n().vaultDataInvalid()},
        {std::make_shared<ArgumentError>("nonce", "invalid length, must be exactly 24 bytes"), VaultGateMode::Unlock,
         l10n().vaultDataInvalid()},
        // Anything else reads as the failure's own sentence.
        {std::make_shared<SodiumError>("crypto_pwhash"), VaultGateMode::Create,
         l10n().failureWithDetail(l10n().vaultCryptoFailed(), "crypto_pwhash")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VaultGateScreen::friendlyError(*c.failure, c.mode), c.shown) << c.failure->message().toStdString();
}

TEST_F(VaultGateScreenTest, ScreenshotsInBothThemes)
{
    giveUserAVault();
    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const VaultGateMode mode : {VaultGateMode::Create, VaultGateMode::Unlock}) {
            open(mode);
            screen->resize(1180, mode == VaultGateMode::Create ? 1040 : 760);
            screen->show();
            processEvents(10);
            if (mode == VaultGateMode::Create) {
                // At a width of 1180 the intro has room beside the form; the 460 wide window
                // further down has to stack the two.
                EXPECT_TRUE(screen->findChild<VaultSafetyIntro *>()->isSideBySide());
            }
            const QString name = mode == VaultGateMode::Create ? QStringLiteral("vault-create-") : QStringLiteral("vault-unlock-");
            saveScreenshot(screen.get(), name + theme);
        }
        // Narrow window, a wrong password and the remember choice on.
        open(VaultGateMode::Unlock);
        screen->resize(440, 760);
        screen->show();
        screen->rememberBox()->setChecked(true);
        // Waits until the unlock has failed, so the picture contains the error line and not the
        // busy state.
        submit(QStringLiteral("wrong horse"));
        processEvents();
        saveScreenshot(screen.get(), QStringLiteral("vault-unlock-narrow-error-") + theme);
        open(VaultGateMode::Create);
        screen->resize(460, 1500);
        screen->show();
        processEvents();
        EXPECT_FALSE(screen->findChild<VaultSafetyIntro *>()->isSideBySide());
        saveScreenshot(screen.get(), QStringLiteral("vault-create-narrow-") + theme);

        open(VaultGateMode::Unlock);
        screen->show();
        screen->forgotButton()->click();
        auto *dialog = screen->findChild<VaultResetDialog *>();
        ASSERT_NE(dialog, nullptr);
        dialog->confirmationInput()->setText(QStringLiteral("RESET"));
        processEvents();
        saveScreenshot(dialog, QStringLiteral("vault-reset-dialog-") + theme);
        dialog->cancelButton()->click();
    }
}

TEST_F(VaultGateScreenTest, KeyboardAloneCreatesTheVault)
{
    open(VaultGateMode::Create);
    activate(screen.get());
    processEvents();
    // An assertion, because the keys below go to whichever widget has the focus.
    ASSERT_EQ(focused(), screen->passwordInput()->edit());
    typeKeys(kPassword);
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), screen->confirmInput()->edit()) << "Tab skips the eye";
    typeKeys(kPassword);
    // Pressed while the confirmation has the focus, yet the password input above must be revealed
    // as well.
    QTest::keyClick(focused(), Qt::Key_F8, Qt::AltModifier);
    EXPECT_EQ(screen->passwordInput()->edit()->echoMode(), QLineEdit::Normal) << "Alt+F8 reveals both";
    EXPECT_EQ(screen->confirmInput()->edit()->echoMode(), QLineEdit::Normal);
    // The shortcut must not leave a character in the field or clear it, or the two passwords would
    // stop matching.
    EXPECT_EQ(screen->confirmInput()->text(), kPassword);
    QTest::keyClick(focused(), Qt::Key_Return);
    // Waits on the vault state itself, with a longer limit, since the hashing and the request both
    // come before it.
    ASSERT_TRUE(waitUntil([&] { return unlocked(); }, 15000));
    EXPECT_EQ(putRequests(), 1);
}

// The unlock button is disabled while the password is checked; the focus must not
// fall onto "Forgot master password?" or "Logout", where Space would act.
TEST_F(VaultGateScreenTest, WrongPasswordBringsTheFocusBackToThePassword)
{
    giveUserAVault();
    open(VaultGateMode::Unlock);
    activate(screen.get());
    processEvents();
    EXPECT_EQ(focused(), screen->passwordInput()->edit());
    // Stays true once set. A focus that touched a link for a moment and then returned would pass
    // the check at the end, but is caught here.
    bool landedOnALink = false;
    // Ties the connection to this test. Being declared after the flag, it is destroyed first, so
    // the handler cannot write to a flag that is gone.
    QObject watch;
    QObject::connect(qApp, &QApplication::focusChanged, &watch, [&](QWidget *, QWidget *now) {
        landedOnALink |= now == screen->logoutButton() || now == screen->forgotButton();
    });
    // The two ways start with the focus in different places: on the button that is about to be
    // disabled, and in the password field.
    for (const bool byMouse : {true, false}) {
        screen->passwordInput()->setText(QStringLiteral("wrong horse"));
        if (byMouse) {
            // What a mouse click does: the button takes the focus, then acts.
            screen->submitButton()->setFocus(Qt::MouseFocusReason);
            screen->submitButton()->click();
        } else {
            screen->passwordInput()->edit()->setFocus();
            QTest::keyClick(focused(), Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return !screen->isSubmitting(); }));
        EXPECT_FALSE(landedOnALink) << byMouse;
        EXPECT_EQ(error(), l10n().incorrectMasterPassword());
        EXPECT_EQ(focused(), screen->passwordInput()->edit()) << describe(focused()).toStdString();
        // The whole password is selected, so the next key typed replaces the wrong one.
        EXPECT_EQ(screen->passwordInput()->edit()->selectedText(), QStringLiteral("wrong horse"));
        // In the field this replaces the selected text with a space, but on a focused Logout
        // button it would sign the user out. The next pass sets the text again.
        QTest::keyClick(focused(), Qt::Key_Space);
        EXPECT_EQ(logoutCalls, 0);
    }
}

TEST_F(VaultGateScreenTest, TabFollowsTheVisualOrder)
{
    giveUserAVault();
    for (const VaultGateMode mode : {VaultGateMode::Create, VaultGateMode::Unlock}) {
        open(mode);
        // Makes the keep choice visible; a hidden box would be missing from the cycle checked
        // below.
        screen->rememberBox()->setChecked(true);
        activate(screen.get());
        processEvents();
        const QList<QWidget *> cycle = tabCycle();
        EXPECT_TRUE(cycle.contains(screen->keepAfterLogoutBox())) << describeCycle(cycle);
        EXPECT_TRUE(cycle.contains(screen->logoutButton())) << describeCycle(cycle);
        // A closed cycle has to jump back once, from the last widget to the first. A second
        // backward step would mean that Tab leaves the visual order.
        EXPECT_EQ(stepsAgainstReadingOrder(cycle, screen.get()), 1) << describeCycle(cycle);
    }
}

TEST_F(VaultGateScreenTest, KeepAfterLogoutPromisesBiometricsOnlyWhereARestoreAsks)
{
    open(VaultGateMode::Unlock);
    processEvents();
    EXPECT_EQ(screen->keepAfterLogoutDescription()->text(), l10n().keepVaultAfterLogoutNoPromptDescription());

    // The fixture's first container has no local authentication. This replaces it, and the first
    // gate goes with it.
    makeContainer(std::make_unique<OfferingLocalAuthentication>());
    open(VaultGateMode::Unlock);
    // The reader answers on a later turn of the event loop, so the description may change after
    // the gate has opened.
    EXPECT_TRUE(waitUntil(
        [&] { return screen->keepAfterLogoutDescription()->text() == l10n().keepVaultAfterLogoutDescription(); }));
}

// Ticking "Remember" or an error line grows the card downwards: nothing above moves.
TEST_F(VaultGateScreenTest, ChoicesAndErrorsDoNotMoveTheCard)
{
    open(VaultGateMode::Create);
    screen->show();
    processEvents();
    // Measured in the coordinates of the whole screen, so a shift of the card or of the page shows
    // up as well as one inside the form.
    const auto passwordAt = [&] { return screen->passwordInput()->mapTo(screen.get(), QPoint(0, 0)); };
    const QPoint before = passwordAt();
    screen->rememberBox()->click();
    processEvents();
    ASSERT_TRUE(screen->keepAfterLogoutBox()->isVisible());
    EXPECT_EQ(passwordAt(), before);
    // Five characters fail the local length check, which brings up the error line without a
    // request.
    submit(QStringLiteral("short"));
    processEvents();
    ASSERT_FALSE(error().isEmpty());
    EXPECT_EQ(screen->submitButton()->isVisible(), true);
    // A second starting point, with the error line showing: unticking the box shrinks the card,
    // and the field must stay where it is.
    const QPoint afterError = passwordAt();
    screen->rememberBox()->click();
    processEvents();
    EXPECT_EQ(passwordAt(), afterError);
}

TEST_F(VaultGateScreenTest, GermanVaultCreationFitsA1280By800Window)
{
    // Changes the scope that the whole test program uses, and so has to be undone at the end of
    // the test.
    LocalizationScope::current().setLocale(QLocale(QLocale::German));
    for (const bool dark : {false, true}) {
        installTheme(dark ? buildDarkTheme() : buildLightTheme());
        open(VaultGateMode::Create);
        // Shows the keep choice too, so the form is measured at a greater height than it has when
        // first opened.
        screen->rememberBox()->setChecked(true);
        screen->resize(1280, 800);
        screen->show();
        processEvents();
        // A scroll range of zero means that the content fits the height of the page.
        EXPECT_EQ(screen->findChild<CardPage *>()->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(showsWhole(screen.get(), screen->findChild<CardPage *>()->card())) << dark;
        saveScreenshot(screen.get(), dark ? QStringLiteral("vault-create-de-dark") : QStringLiteral("vault-create-de-light"));
    }
    // Other tests compare with English sentences written out in full, so they would fail if German
    // stayed active.
    LocalizationScope::current().setLocale(QLocale(QLocale::English));
    installTheme(buildDarkTheme());
}
