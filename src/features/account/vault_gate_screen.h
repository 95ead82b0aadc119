#pragma once

#include "core/task_scope.h"
#include "session/user.h"
#include "ui/focus_hold.h"

#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class BusySpinner;
class CardPage;
class LabeledInput;
class LocalAuthentication;
class QCheckBox;
class QLabel;
class QPushButton;
class SodiumCryptoProvider;
class StatusText;
class StorageService;
class VaultNotifier;

enum class VaultGateMode { Create, Unlock };

// What the gate needs of the sign-in state; the root wires it to the sign-in holder.
struct VaultGateAccount {
    std::function<std::optional<User>()> currentUser;
    // Re-reads the session so that the user record carries a new vault.
    std::function<QCoro::Task<>()> checkAuth;
    // Deletes the account's vault in the cloud, locks and forgets the remembered key.
    std::function<QCoro::Task<>()> resetVault;
    std::function<QCoro::Task<>()> logout;
    // Runs a submit, which outlives the gate: in unlock mode the root replaces the gate
    // as soon as the vault unlocks, while the key is still being remembered. The root
    // gives its own scope, which closing waits for.
    TaskScope *unlockTasks = nullptr;
};

// The state holders and services the gate uses.
struct VaultGateDependencies {
    VaultNotifier &vault;
    StorageService &storage;
    ApiService &api;
    SodiumCryptoProvider &crypto;
    // Decides what keeping the vault after logout promises.
    LocalAuthentication &localAuthentication;
};

// Between sign-in and the home screen: creates the vault from a new master password,
// or unlocks it with the master password; optionally remembers the vault key on
// this device. Unlock mode also offers a reset of a vault whose password is lost.
// Enter in a password input submits; the focus starts in the master password and
// returns there after a failure.
class VaultGateScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumPasswordLength = 8;

    VaultGateScreen(VaultGateDependencies dependencies, VaultGateAccount account, VaultGateMode mode,
                    QWidget *parent = nullptr);

    VaultGateMode mode() const { return _mode; }

    // The user-facing form of a failure's text (failureText) of creating, unlocking
    // or resetting.
    static QString friendlyError(const std::exception &error, VaultGateMode mode);

    LabeledInput *passwordInput() const { return _password; }
    LabeledInput *confirmInput() const { return _confirm; }
    QCheckBox *rememberBox() const { return _remember; }
    QCheckBox *keepAfterLogoutBox() const { return _keepAfterLogout; }
    QLabel *storageUnavailableNote() const { return _storageNote; }
    StatusText *errorLabel() const { return _error; }
    QPushButton *submitButton() const { return _submit; }
    QPushButton *forgotButton() const { return _forgot; }
    QPushButton *logoutButton() const { return _logout; }
    bool isSubmitting() const { return _submitting; }
    QLabel *keepAfterLogoutDescription() const { return _keepDescription; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void buildCard();
    void setTexts();
    void render();
    void setRevealed(bool revealed);
    void startSubmit();
    QCoro::Task<> submit();
    void confirmResetVault();
    QCoro::Task<> resetVault();
    QCoro::Task<> checkLocalAuthentication();
    void setWorking(bool submitting, bool resetting);
    void focusPassword();

    const VaultGateDependencies _dependencies;
    const VaultGateAccount _account;
    const VaultGateMode _mode;

    bool _revealed = false;
    bool _storeAvailable = true;
    bool _submitting = false;
    bool _resetting = false;
    // A restore of a kept vault asks for a biometric or device-credential check.
    bool _restoreAsks = false;

    CardPage *_page;
    QLabel *_title;
    QLabel *_subtitle;
    StatusText *_error;
    LabeledInput *_password;
    LabeledInput *_confirm = nullptr;
    QCheckBox *_remember;
    QLabel *_rememberDescription;
    QLabel *_storageNote;
    QWidget *_keepGroup;
    QCheckBox *_keepAfterLogout;
    QLabel *_keepDescription;
    QPushButton *_submit;
    BusySpinner *_spinner;
    QPushButton *_forgot = nullptr;
    QPushButton *_logout;
    FocusHold _focusHold{*this};
    // Last: its tasks see the screen gone before any other member goes.
    TaskScope _tasks;
};
