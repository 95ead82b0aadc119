/*
 * Plays a user's path through the real app container and main window against a cloud process
 * started for the test. The fixture drives widgets by click, by text or by key, and after each
 * step that takes time the tests wait for a screen, mode or state to appear instead of sleeping. A
 * restart is imitated by stop(), which copies both stores into the saved maps, followed by
 * start(), which seeds fresh stores from them. The cloud has to run before start(), because
 * start() reads its address. Codes that a user would read from a mail come from the cloud process,
 * and authenticator codes are computed from the secret it hands out.
 */
#include "cloud_process.h"
#include "config/theme.h"
#include "focus_walk.h"
#include "app/app_container.h"
#include "key_input.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "memory_secure_store.h"
#include "session/auth_notifier.h"
#include "settings/theme_notifier.h"
#include "vault/vault_notifier.h"
#include "features/home/home_screen.h"
#include "features/account/password_reset_form.h"
#include "features/account/register_code_form.h"
#include "features/account/sign_in_form.h"
#include "features/account/two_factor_form.h"
#include "features/account/login_screen.h"
#include "features/account/vault_gate_screen.h"
#include "app/root_window.h"
#include "cloud/api_service.h"
#include "storage/storage_service.h"
#include "screenshot.h"
#include "cloud/web_socket_service.h"
#include "test_loop.h"
#include "features/home/sidebar.h"
#include "totp.h"
#include "features/account/code_entry_row.h"
#include "ui/install_theme.h"
#include "ui/labeled_input.h"

#include <QStackedWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("first-secret");
const QString kNewPassword = QStringLiteral("second-secret");
// Separate from kPassword: that one signs in to the cloud account, this one opens the vault after
// the sign-in.
const QString kMasterPassword = QStringLiteral("correct horse battery");

// Collects five bits per character and emits a byte as soon as eight are there. For "MY", M is 12
// (01100) and Y is 24 (11000), together 0110011000; the top eight bits give 0x66, the letter f,
// and two bits stay behind.
QByteArray fromBase32(const QString &text)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray bytes;
    quint64 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        const qsizetype value = alphabet.indexOf(c.toLatin1());
        // Padding, spaces and other characters outside the alphabet add no bits, so a grouped or
        // padded secret decodes the same.
        if (value < 0)
            continue;
        // The buffer is never cleared. At most 12 of its low bits are still pending, and older
        // ones are cut off by the mask below or shifted out at the top.
        buffer = (buffer << 5) | quint64(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xFF));
        }
    }
    // Fewer than eight leftover bits are dropped; they are only the fill of the last character.
    return bytes;
}

// Searches all descendants, not the root itself. isVisibleTo() asks whether a widget would show if
// the root did, so hidden pages and fields are left out even when the window itself is not on
// screen.
template <typename T>
QList<T *> visible(QWidget *root)
{
    QList<T *> found;
    for (T *widget : root->findChildren<T *>()) {
        if (widget->isVisibleTo(root))
            found.append(widget);
    }
    return found;
}

// The text must match exactly and the first match wins; the result is null when no visible button
// carries it.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *button : visible<QPushButton>(root)) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Compares the whole label text and skips hidden labels, so waiting on this waits until the
// message is really shown.
bool showsText(QWidget *root, const QString &text)
{
    for (QLabel *label : visible<QLabel>(root)) {
        if (label->text() == text)
            return true;
    }
    return false;
}

// One installation of the app: its container and main window, with stores that
// outlive a restart.
class AppFlowTest : public ::testing::Test {
protected:
    void SetUp() override { cloud.start(); }
    // Also runs after a failed assertion, and after a test that called stop() itself; stop()
    // returns at once when there is no container.
    void TearDown() override { stop(); }

    // Can be called again after stop(). It uses ASSERT macros, which return from the function on
    // failure, so this and the other helpers that use them must return void.
    void start()
    {
        AppDependencies dependencies;
        dependencies.apiUrl = cloud.apiUrl();
        auto preferences = std::make_unique<MemoryPreferenceStore>();
        preferences->values = savedPreferences;
        // Taken before the move, which empties the unique_ptr. The store is then owned further
        // down the line, and this plain pointer only lets the fixture read its values.
        this->preferences = preferences.get();
        dependencies.preferences = std::move(preferences);
        auto secureStore = std::make_unique<MemorySecureStore>();
        secureStore->values = savedSecrets;
        secrets = secureStore.get();
        dependencies.secureStore = std::move(secureStore);
        dependencies.passwordHashLimits = PasswordHashLimits::minimum();
        container = std::make_unique<AppContainer>(std::move(dependencies));
        root = std::make_unique<RootWindow>(*container, makeStartWindow(container->preferenceStore()), QStringList{QStringLiteral("tarvex")});
        root->window().resize(1100, 760);
        activate(&root->window());
        ASSERT_TRUE(waitUntil([&] { return root->bootstrapped(); }));
    }

    // The order matters: the values are copied while the stores still exist, the window goes
    // before the container it was built on, and the socket is disconnected while its service is
    // still alive. From here until the next start() the two store pointers must not be used.
    void stop()
    {
        if (!container)
            return;
        savedPreferences = preferences->values;
        savedSecrets = secrets->values;
        root.reset();
        container->wsServiceProvider().disconnect();
        container.reset();
        processEvents();
    }

    // Also asks for a non-null screen widget, because callers use it straight after the wait.
    bool waitForScreen(RootWindow::Screen screen, int timeoutMs = kWaitMs)
    {
        return waitUntil([&] { return root->screen() == screen && root->screenWidget(); }, timeoutMs);
    }

    // Null while another screen is shown, so a wait that may span a screen change tests the
    // pointer first.
    LoginScreen *login() const { return qobject_cast<LoginScreen *>(root->screenWidget()); }

    // Saves one picture per theme: "flow_login" gives flow_login_light and flow_login_dark. Events
    // run after each theme change so that the window has taken it on before it is saved.
    void shoot(const QString &name)
    {
        for (const auto &[suffix, theme] : {std::pair{QStringLiteral("_light"), buildLightTheme()},
                                            std::pair{QStringLiteral("_dark"), buildDarkTheme()}}) {
            installTheme(theme);
            processEvents();
            saveScreenshot(&root->window(), name + suffix);
        }
        // Puts the app's own theme back; otherwise the following steps would run in the dark one.
        installTheme(container->themeProvider().theme());
    }

    // Submits the form and returns without waiting for the result, since the callers expect
    // different ones: a vault screen, the two-factor form or an error.
    void signIn(const QString &password)
    {
        ASSERT_TRUE(waitForScreen(RootWindow::Screen::Login));
        SignInForm &form = *login()->signInForm();
        form.emailInput()->setText(kEmail);
        form.passwordInput()->setText(password);
        form.submitButton()->click();
    }

    // Fills every visible line edit, so on the create screen the password and its confirmation get
    // the same text.
    void typeMasterPassword(const QString &password)
    {
        for (QLineEdit *edit : visible<QLineEdit>(root->screenWidget()))
            edit->setText(password);
    }

    void signOutFromHome()
    {
        auto *logout = root->screenWidget()->findChild<SidebarButton *>(QStringLiteral("sidebarLogout"));
        ASSERT_NE(logout, nullptr);
        // With the keyboard: Tab reaches the sidebar's buttons and Space presses one.
        activate(&root->window());
        // The limit turns a broken tab order into a failed check below instead of an endless loop.
        for (int i = 0; i < 80 && focused() != logout; ++i)
            QTest::keyClick(focused(), Qt::Key_Tab);
        ASSERT_EQ(focused(), logout);
        QTest::keyClick(logout, Qt::Key_Space);
        QPushButton *confirm = nullptr;
        // The single equals sign is intended: each poll stores the lookup result and tests it for
        // null, so confirm is set once the wait succeeds. The search starts at the window because
        // the button need not belong to the home screen.
        ASSERT_TRUE(waitUntil([&] { return (confirm = root->window().findChild<QPushButton *>(QStringLiteral("confirmButton"))); }));
        confirm->click();
        ASSERT_TRUE(waitForScreen(RootWindow::Screen::Login));
    }

    CloudProcess cloud;
    // Both maps are empty for the first start and are refilled by each stop().
    QMap<QString, QVariant> savedPreferences;
    QMap<QString, QString> savedSecrets;
    MemoryPreferenceStore *preferences = nullptr;
    MemorySecureStore *secrets = nullptr;
    std::unique_ptr<AppContainer> container;
    // Declared after the container so that it is destroyed first, the same order as in stop().
    std::unique_ptr<RootWindow> root;
};

// One long scenario in which each stage builds on the last: the account, its vault, the remembered
// key and the second factor all carry over, so stages cannot be reordered or cut out alone.
TEST_F(AppFlowTest, RegisterVaultSignOutTwoFactorRememberedKeyAndPasswordReset)
{
    start();
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Login));
    shoot(QStringLiteral("flow_login"));

    // Register with the code the cloud mailed.
    login()->switchMode(LoginMode::Register);
    SignInForm &registration = *login()->signInForm();
    registration.nameInput()->setText(QStringLiteral("Ada Lovelace"));
    registration.emailInput()->setText(kEmail);
    registration.passwordInput()->setText(kPassword);
    registration.submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return login()->mode() == LoginMode::RegisterVerify && !login()->busy(); }));
    const QString registrationCode = cloud.waitForMailedCode(kEmail, QStringLiteral("registration code"));
    RegisterCodeForm &codeForm = *login()->registerCodeForm();
    // Only four characters at first, to picture a half-filled row; the full code is entered
    // afterwards.
    codeForm.codeRow()->fill(registrationCode.left(4));
    shoot(QStringLiteral("flow_code_entry"));
    codeForm.codeRow()->fill(registrationCode);
    codeForm.verifyButton()->click();
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::VaultCreate));
    shoot(QStringLiteral("flow_vault_create"));

    // Create the vault.
    typeMasterPassword(kMasterPassword);
    ASSERT_NE(buttonWithText(root->screenWidget(), l10n().createVault()), nullptr);
    buttonWithText(root->screenWidget(), l10n().createVault())->click();
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Home));
    EXPECT_TRUE(container->authProvider().state().user->hasVaultData());
    shoot(QStringLiteral("flow_home"));

    // The event socket connects and a pushed event arrives.
    WebSocketService &socket = container->wsServiceProvider();
    // The event is pushed only once, so the socket has to be connected before it is sent.
    ASSERT_TRUE(waitUntil([&] { return socket.status() == ws_status::kConnected; }));
    QString pushedResource;
    // Ends the connection when the test body is left. It is declared after pushedResource and so
    // destroyed before it, which keeps the lambda from writing to a string that is gone while the
    // socket lives on until TearDown().
    QObject context;
    QObject::connect(&socket, &WebSocketService::dataChanged, &context,
                     [&](const QString &resource, const QJsonObject &) { pushedResource = resource; });
    QJsonObject event{{QStringLiteral("type"), QStringLiteral("data-changed")},
                      {QStringLiteral("resource"), QStringLiteral("hosts")}};
    cloud.admin(QStringLiteral("/events"), {{QStringLiteral("email"), kEmail}, {QStringLiteral("event"), event}});
    EXPECT_TRUE(waitUntil([&] { return pushedResource == QLatin1String("hosts"); }));

    // Sign out and in again: the vault asks for the master password.
    signOutFromHome();
    signIn(kPassword);
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::VaultUnlock));
    shoot(QStringLiteral("flow_vault_unlock"));
    typeMasterPassword(QStringLiteral("not the master password"));
    buttonWithText(root->screenWidget(), l10n().unlock())->click();
    ASSERT_TRUE(waitUntil([&] { return showsText(root->screenWidget(), l10n().incorrectMasterPassword()); }));
    // The error text alone would not prove that the vault stayed closed.
    EXPECT_FALSE(container->vaultProvider().state().isUnlocked());
    shoot(QStringLiteral("flow_vault_wrong_password"));

    // The right one, remembered on this device.
    typeMasterPassword(kMasterPassword);
    for (QCheckBox *box : visible<QCheckBox>(root->screenWidget())) {
        // A click on a box that is already ticked would clear it. Matching the text also leaves
        // the keep-after-logout box alone, on which a later stage depends.
        if (box->text() == l10n().rememberVaultThisDevice() && !box->isChecked())
            box->click();
    }
    buttonWithText(root->screenWidget(), l10n().unlock())->click();
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Home));
    // Home shows once the vault is open; the key is stored right after. The app must
    // not stop in between (its storage would go while the write waits).
    ASSERT_TRUE(waitUntil([&] { return container->storageServiceProvider().hasRememberedVaultKey(); }));

    // The next start restores the session and the remembered key without a prompt, the
    // unlock screen never shown on the way.
    stop();
    start();
    QList<RootWindow::Screen> shown;
    // Records each page change after start() returns, so even a brief unlock screen, which
    // waitForScreen() could miss between polls, leaves an entry.
    QObject::connect(static_cast<QStackedWidget *>(root->window().centralWidget()), &QStackedWidget::currentChanged, &root->window(),
                     [&] { shown << root->screen(); });
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Home));
    EXPECT_TRUE(container->vaultProvider().state().isUnlocked());
    // Exactly one change is allowed, and it must lead to Home.
    EXPECT_EQ(shown, QList<RootWindow::Screen>{RootWindow::Screen::Home});

    // Two-factor sign-in with an authenticator code.
    const QJsonObject twoFactor = cloud.admin(QStringLiteral("/two-factor"), {{QStringLiteral("email"), kEmail}});
    // The secret arrives as base32 text, while the code is computed from the raw bytes.
    const QByteArray seed = fromBase32(twoFactor.value(QStringLiteral("secret")).toString());
    signOutFromHome();
    signIn(kPassword);
    ASSERT_TRUE(waitUntil([&] { return login() && login()->mode() == LoginMode::TwoFactor && !login()->busy(); }));
    shoot(QStringLiteral("flow_two_factor"));
    TwoFactorForm &second = *login()->twoFactorForm();
    // Whole steps since the epoch, by integer division: with a step of 30 seconds, second 59 falls
    // in step 1 and second 60 in step 2.
    second.codeRow()->fill(totp::code(seed, QDateTime::currentSecsSinceEpoch() / totp::kStepSeconds));
    second.verifyButton()->click();
    // Logout forgot the remembered key (keep-after-logout was off).
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::VaultUnlock));
    buttonWithText(root->screenWidget(), l10n().logout())->click();

    // Password reset with a mailed code, then a sign-in with the new password.
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Login));
    login()->switchMode(LoginMode::Forgot);
    PasswordResetForm &reset = *login()->passwordResetForm();
    reset.emailInput()->setText(kEmail);
    reset.sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reset.stage() == PasswordResetForm::EnterCode && !login()->busy(); }));
    // The text tells this mail from the registration mail sent to the same address.
    reset.codeRow()->fill(cloud.waitForMailedCode(kEmail, QStringLiteral("password reset code")));
    reset.verifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reset.stage() == PasswordResetForm::NewPassword && !login()->busy(); }));
    reset.newPasswordInput()->setText(kNewPassword);
    reset.confirmInput()->setText(kNewPassword);
    reset.changeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reset.stage() == PasswordResetForm::Done; }));
    reset.doneButton()->click();

    signIn(kPassword);
    // The old password has to be refused, with the form still in its plain sign-in mode.
    ASSERT_TRUE(waitUntil([&] { return !login()->busy() && !login()->displayedError().isEmpty(); }));
    EXPECT_EQ(login()->mode(), LoginMode::Login);
    signIn(kNewPassword);
    // Reaching the code form is enough to show that the new password was accepted, as the second
    // factor is still on.
    EXPECT_TRUE(waitUntil([&] { return login() && login()->mode() == LoginMode::TwoFactor; }));
}

// Tab until the widget has the focus.
bool tabTo(QWidget *widget)
{
    // Each Tab goes to whichever widget has the focus at that moment; none is sent if the target
    // already has it.
    for (int i = 0; i < 40 && focused() != widget; ++i)
        QTest::keyClick(focused(), Qt::Key_Tab);
    return focused() == widget;
}

// The whole way in and out again with the keyboard alone.
TEST_F(AppFlowTest, KeyboardAloneRegistersKeepsTheVaultSignsOutAndRestoresIt)
{
    start();
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Login));
    // Keys go to the active window.
    activate(&root->window());
    processEvents();
    ASSERT_EQ(focused(), login()->signInForm()->emailInput()->edit());
    ASSERT_TRUE(tabTo(login()->signInForm()->switchLink()));
    QTest::keyClick(focused(), Qt::Key_Space);
    // Typing goes on without a Tab, so the mode switch itself must put the focus in the name
    // field.
    ASSERT_EQ(login()->mode(), LoginMode::Register);
    typeKeys(QStringLiteral("Ada Lovelace"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    typeKeys(kEmail);
    QTest::keyClick(focused(), Qt::Key_Tab);
    typeKeys(kPassword);
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return login()->mode() == LoginMode::RegisterVerify && !login()->busy(); }));
    // Lets the focus settle on the code row, since the code is typed without tabbing there.
    processEvents();
    typeKeys(cloud.waitForMailedCode(kEmail, QStringLiteral("registration code")));
    QTest::keyClick(focused(), Qt::Key_Return);

    ASSERT_TRUE(waitForScreen(RootWindow::Screen::VaultCreate));
    processEvents();
    auto *gate = qobject_cast<VaultGateScreen *>(root->screenWidget());
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(focused(), gate->passwordInput()->edit());
    typeKeys(kMasterPassword);
    ASSERT_TRUE(tabTo(gate->confirmInput()->edit()));
    typeKeys(kMasterPassword);
    for (QCheckBox *choice : {gate->rememberBox(), gate->keepAfterLogoutBox()}) {
        ASSERT_TRUE(tabTo(choice));
        QTest::keyClick(focused(), Qt::Key_Space);
        // Space toggles, so this also fails if a box was ticked from the start.
        ASSERT_TRUE(choice->isChecked());
    }
    ASSERT_TRUE(tabTo(gate->submitButton()));
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Home, 30000));
    processEvents();
    // The home screen never opens with the focus on a sign-out button.
    auto *logout = root->screenWidget()->findChild<SidebarButton *>(QStringLiteral("sidebarLogout"));
    ASSERT_NE(logout, nullptr);
    EXPECT_NE(focused(), logout);
    // Focus must lie on the home screen or inside it; a failure prints the widget that had it.
    EXPECT_TRUE(focused() == root->screenWidget() || root->screenWidget()->isAncestorOf(focused()))
        << describe(focused()).toStdString();

    signOutFromHome();
    activate(&root->window());
    processEvents();
    // The address stays; the password is next.
    EXPECT_EQ(login()->signInForm()->emailInput()->text(), kEmail);
    ASSERT_EQ(focused(), login()->signInForm()->passwordInput()->edit());
    typeKeys(kPassword);
    QTest::keyClick(focused(), Qt::Key_Return);
    // The kept vault key unlocks without the master password.
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Home, 30000));
    // Both boxes were ticked when the vault was created, so the key outlived the logout. In the
    // first test only the remember box was, and the unlock screen came back.
    EXPECT_TRUE(container->vaultProvider().state().isUnlocked());
}

// Revocation ends this installation's session; its device id, derived from the machine
// again, signs in with the password as before.
TEST_F(AppFlowTest, RevokedDeviceSignsInAgainWithThePassword)
{
    start();
    // Registers through the notifier instead of the form, as the form is covered elsewhere. The
    // request must finish first, because the next call waits for the code it causes to be mailed.
    runTask(container->authProvider().requestRegistrationCode(QStringLiteral("Ada"), kEmail, kPassword));
    runTask(container->authProvider().registerAccount(
        QStringLiteral("Ada"), kEmail, kPassword, cloud.waitForMailedCode(kEmail, QStringLiteral("registration code"))));
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::VaultCreate));
    const QString deviceId = preferences->values.value(QStringLiteral("trvx-private-device-id")).toString();
    ASSERT_FALSE(deviceId.isEmpty());
    // The test makes no request of its own after the revocation, so the app has to be connected to
    // hear of it and return to the login screen.
    ASSERT_TRUE(waitUntil([&] { return container->wsServiceProvider().status() == QStringLiteral("connected"); }));

    cloud.admin("/revoke-device", {{"email", kEmail}, {"deviceId", deviceId}});
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::Login));
    EXPECT_EQ(container->authProvider().state().error, QStringLiteral("This device has been revoked."));

    signIn(kPassword);
    // No vault was made for this account, so a successful sign-in leads to the create screen
    // again, not to the unlock screen.
    ASSERT_TRUE(waitForScreen(RootWindow::Screen::VaultCreate));
    EXPECT_EQ(preferences->values.value(QStringLiteral("trvx-private-device-id")).toString(), deviceId);
    // A request that needs the session shows that the new sign-in works at the cloud too, not just
    // on screen.
    EXPECT_EQ(runTask(container->apiServiceProvider().get(QStringLiteral("/auth/me"))).value("email").toString(), kEmail);
}

} // namespace
