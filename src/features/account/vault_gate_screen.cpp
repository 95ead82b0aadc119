/*
 * Shows the card that creates or unlocks the vault and runs the work behind it. The mode is fixed
 * at construction and decides which controls exist; setTexts, render and setRevealed then redraw
 * them from the flags. Submitting checks the password, obtains a key pair, hands it to the vault
 * and then remembers it if asked. Unlocking may remove this screen, so submit runs in the
 * account's unlockTasks and guards its use of members, while reset, logout and the local
 * authentication check run in the screen's own _tasks.
 */
#include "features/account/vault_gate_screen.h"
#include "core/failure_kind.h"

#include "core/async.h"
#include "core/errors.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "vault/vault_notifier.h"
#include "features/account/vault_remembered_key.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "storage/storage_service.h"
#include "core/json_read.h"
#include "ui/busy_spinner.h"
#include "ui/card_page.h"
#include "ui/labeled_input.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"
#include "ui/text_button.h"
#include "ui/themed_check_box.h"
#include "features/account/vault_reset_dialog.h"
#include "features/account/vault_icons.h"
#include "features/account/vault_recovery_warning.h"
#include "features/account/vault_safety_intro.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kUnlockCardWidth = 420;
// Wider than the unlock card because the two password inputs stand side by side when creating.
constexpr int kCreateCardWidth = 760;

QLabel *makeSecondaryLabel()
{
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setProperty("vaultSecondary", true);
    return label;
}

// A check box with its explanation indented below it.
QWidget *checkWithDescription(QCheckBox *box, QLabel *description)
{
    auto *group = new QWidget;
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(box);
    auto *indented = new QHBoxLayout;
    indented->setContentsMargins(27, 0, 0, 0);
    indented->addWidget(description);
    layout->addLayout(indented);
    return group;
}

// Remembers the new pair as the gate's choices say; a store that is not available
// turns the choices off on the gate and fails with its note.
QCoro::Task<> rememberWithGateChoices(VaultGateDependencies dependencies, bool remember, bool keep,
                                      std::function<void()> markStoreUnavailable)
{
    // Callers must unlock the vault first, since the pair is read from its state. The shared
    // pointer keeps the pair alive across the await whatever happens to that state meanwhile.
    std::shared_ptr<const VaultKeyPair> pair = dependencies.vault.state().keyPair;
    const bool remembered =
        co_await VaultRememberedKey::rememberAfterUnlock(dependencies.storage, pair, remember, keep);
    if (remembered)
        co_return;
    // The choices are turned off before the throw, so they already match when submit's handler
    // picks up the error. Nothing here locks the vault again: the failure concerns remembering,
    // not unlocking.
    markStoreUnavailable();
    throw StateError(FailureKind::VaultSecureStorageUnavailable, QStringLiteral("Secure key storage is not available on this device. Install or enable the OS keychain/credential manager to remember your vault securely."));
}

} // namespace

VaultGateScreen::VaultGateScreen(VaultGateDependencies dependencies, VaultGateAccount account,
                                 VaultGateMode mode, QWidget *parent)
    : QWidget(parent), _dependencies(dependencies), _account(std::move(account)), _mode(mode),
      _page(new CardPage(mode == VaultGateMode::Create ? kCreateCardWidth : kUnlockCardWidth)),
      _title(new QLabel), _subtitle(makeSecondaryLabel()), _error(new StatusText(StatusText::Error)),
      _password(new LabeledInput), _remember(new ThemedCheckBox), _rememberDescription(makeSecondaryLabel()),
      _storageNote(new QLabel), _keepGroup(nullptr), _keepAfterLogout(new ThemedCheckBox),
      _keepDescription(makeSecondaryLabel()), _submit(new QPushButton), _spinner(new BusySpinner(18)),
      _logout(makeTextButton())
{
    setObjectName(mode == VaultGateMode::Create ? QStringLiteral("vault-create") : QStringLiteral("vault-unlock"));
    // Each mode creates just one of these two, so code shared by both modes tests the pointer
    // before using it.
    if (mode == VaultGateMode::Create)
        _confirm = new LabeledInput;
    else
        _forgot = makeTextButton();

    // What this device remembers decides the starting choices.
    StorageService &storage = _dependencies.storage;
    const bool remembered = storage.hasRememberedVaultKey();
    _remember->setChecked(remembered);
    // The stored keep setting counts only together with a remembered key; without one, both boxes
    // start unticked.
    _keepAfterLogout->setChecked(remembered && storage.getKeepVaultAfterLogout());

    // Has to run before the first setTexts: that ends in render, which uses _keepGroup, and the
    // pointer is null until the card is built.
    buildCard();
    followLocale(this, [this] { setTexts(); });
    _tasks.start(checkLocalAuthentication(), QStringLiteral("vault"), QStringLiteral("vault.localAuthCheck"));
    queueMicrotask(this, [this] { focusPassword(); });
}

QCoro::Task<> VaultGateScreen::checkLocalAuthentication()
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool asks = co_await guard(VaultRememberedKey::offersLocalCheck(_dependencies.localAuthentication));
    // The answer arrives after the card is built, so the texts are set again to pick the matching
    // description of the keep choice.
    _restoreAsks = asks;
    setTexts();
}

void VaultGateScreen::focusPassword()
{
    _password->edit()->setFocus(Qt::OtherFocusReason);
    // Selecting the old text lets the next keystroke replace it, which is what a retry after a
    // wrong password needs.
    _password->edit()->selectAll();
}

bool VaultGateScreen::focusNextPrevChild(bool next)
{
    // Returning true tells Qt the move has been dealt with, so the base class does not pass the
    // focus to another control.
    if (_focusHold.claim())
        return true;
    return QWidget::focusNextPrevChild(next);
}

// Disabled controls must not hand the focus on (to "Logout"): it stays where the
// user was and returns there when the work ends.
void VaultGateScreen::setWorking(bool submitting, bool resetting)
{
    // Submit and reset may overlap, so the hold follows the two flags combined. If a submit
    // starts, a reset starts and the submit then ends, the hold is taken at the first step and
    // kept through the others; it is released when the reset ends too.
    const bool wasWorking = _submitting || _resetting;
    const bool working = submitting || resetting;
    // Taken before render, which disables the button that may have the focus. The release below
    // comes after render, when the controls have been enabled again.
    if (working && !wasWorking)
        _focusHold.hold();
    _submitting = submitting;
    _resetting = resetting;
    render();
    if (wasWorking && !working)
        _focusHold.release(_password->edit());
}

void VaultGateScreen::buildCard()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);

    QVBoxLayout *content = _page->contentLayout();
    content->setSpacing(16);

    QFont titleFont = _title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _subtitle->setAlignment(Qt::AlignCenter);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    if (_mode == VaultGateMode::Unlock) {
        auto *badge = new QLabel;
        badge->setPixmap(vaultBadgePixmap(VaultIcon::Lock, palette().color(QPalette::Highlight), 56));
        badge->setAlignment(Qt::AlignCenter);
        heading->addWidget(badge);
        heading->addSpacing(6);
    }
    heading->addWidget(_title);
    heading->addWidget(_subtitle);
    content->addLayout(heading);

    if (_mode == VaultGateMode::Create) {
        content->addSpacing(4);
        content->addWidget(new VaultSafetyIntro);
        content->addSpacing(4);
    }

    content->addWidget(_error);

    // Side by side when creating, so the tall creation card fits a laptop screen.
    auto *inputs = new QBoxLayout(_confirm ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    inputs->setSpacing(14);
    // _confirm is null when unlocking and is skipped, so one loop wires both modes.
    for (LabeledInput *input : {_password, _confirm}) {
        if (!input)
            continue;
        input->makeSecret();
        // A request from either input flips the shared flag, so the password and its confirmation
        // are shown or hidden together.
        connect(input, &LabeledInput::revealRequested, this, [this] { setRevealed(!_revealed); });
        connect(input, &LabeledInput::submitted, this, &VaultGateScreen::startSubmit);
        inputs->addWidget(input);
    }
    _password->edit()->setObjectName(QStringLiteral("masterPassword"));
    if (_confirm)
        _confirm->edit()->setObjectName(QStringLiteral("confirmMasterPassword"));
    content->addLayout(inputs);

    auto *choices = new QVBoxLayout;
    choices->setSpacing(10);
    choices->addWidget(checkWithDescription(_remember, _rememberDescription));
    _storageNote->setWordWrap(true);
    QPalette noteColours = _storageNote->palette();
    noteColours.setColor(QPalette::WindowText, StatusText::errorColor());
    _storageNote->setPalette(noteColours);
    choices->addWidget(_storageNote);
    // The check box and its description are kept as one widget so that render can hide both with a
    // single call.
    _keepGroup = checkWithDescription(_keepAfterLogout, _keepDescription);
    choices->addWidget(_keepGroup);
    content->addLayout(choices);
    // toggled also fires when code changes the box, so the keep group follows when
    // markStoreUnavailable unticks it, not just on a user's click.
    connect(_remember, &QCheckBox::toggled, this, [this] { render(); });

    if (_mode == VaultGateMode::Create)
        content->addWidget(new VaultRecoveryWarning);

    _submit->setObjectName(QStringLiteral("vaultSubmit"));
    _submit->setMinimumHeight(42);
    _submit->setAutoDefault(false);
    // The layout belongs to the button itself, which centres the spinner over it; render blanks
    // the button text while the spinner shows.
    auto *spinnerLayout = new QHBoxLayout(_submit);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    connect(_submit, &QPushButton::clicked, this, &VaultGateScreen::startSubmit);
    content->addSpacing(2);
    content->addWidget(_submit);

    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    links->addStretch(1);
    if (_forgot) {
        _forgot->setObjectName(QStringLiteral("forgotMasterPassword"));
        connect(_forgot, &QPushButton::clicked, this, &VaultGateScreen::confirmResetVault);
        links->addWidget(_forgot);
    }
    _logout->setObjectName(QStringLiteral("vaultLogout"));
    // Stays usable while a submit or reset runs, since render does not disable it. Signing out is
    // the case submit's guard has to handle.
    connect(_logout, &QPushButton::clicked, this,
            [this] { _tasks.start(_account.logout(), QStringLiteral("auth"), QStringLiteral("auth.logout")); });
    links->addWidget(_logout);
    links->addStretch(1);
    content->addLayout(links);
}

void VaultGateScreen::setTexts()
{
    const bool create = _mode == VaultGateMode::Create;
    _title->setText(create ? l10n().createMasterPassword() : l10n().unlockVault());
    _subtitle->setText(create ? l10n().createVaultSubtitle() : l10n().unlockVaultSubtitle());
    _password->setLabel(l10n().masterPassword());
    if (_confirm)
        _confirm->setLabel(l10n().confirmMasterPassword());
    _remember->setText(plainLabel(l10n().rememberVaultThisDevice()));
    _rememberDescription->setText(l10n().rememberVaultDescription());
    _storageNote->setText(l10n().vaultSecureStorageUnavailable());
    _keepAfterLogout->setText(plainLabel(l10n().keepVaultAfterLogout()));
    // Biometric restore is promised only where a restore asks for it.
    _keepDescription->setText(_restoreAsks ? l10n().keepVaultAfterLogoutDescription()
                                           : l10n().keepVaultAfterLogoutNoPromptDescription());
    _logout->setText(plainLabel(l10n().logout()));
    setRevealed(_revealed);
    // Comes last because the submit and forgot labels depend on the working flags as well as the
    // language, and render sets those.
    render();
}

void VaultGateScreen::setRevealed(bool revealed)
{
    _revealed = revealed;
    _password->setRevealed(revealed);
    if (_confirm)
        _confirm->setRevealed(revealed);
}

void VaultGateScreen::render()
{
    // Submit and reset each disable their own button only, so one does not block the other.
    _submit->setEnabled(!_submitting);
    _submit->setText(_submitting                     ? QString()
                     : _mode == VaultGateMode::Create ? plainLabel(l10n().createVault())
                                                      : plainLabel(l10n().unlock()));
    _spinner->setVisible(_submitting);
    // Two conditions: once the store has proved unavailable, the box stays disabled even after the
    // submit ends, and the note below explains why.
    _remember->setEnabled(!_submitting && _storeAvailable);
    _storageNote->setVisible(!_storeAvailable);
    // Hidden with the remember choice off, but the choice itself is kept.
    _keepGroup->setVisible(_remember->isChecked());
    _keepAfterLogout->setEnabled(!_submitting);
    if (_forgot) {
        _forgot->setText(plainLabel(_resetting ? l10n().resettingVault() : l10n().forgotMasterPassword()));
        _forgot->setEnabled(!_resetting);
    }

    // Secondary lines in a softer tone of the theme's text colour.
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.7);
    for (QLabel *label : {_subtitle, _rememberDescription, _keepDescription}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
}

QString VaultGateScreen::friendlyError(const std::exception &error, VaultGateMode mode)
{
    // Works on the lower-cased message text, so the fragments below must be lower case and depend
    // on the wording of the errors thrown elsewhere.
    const QString lower = errorMessage(error).toLower();
    // Tested first, so when unlocking, a message holding both "cipher" and "format" reads as a
    // wrong password rather than invalid data. When creating there is no existing password to be
    // wrong, and a message with just "sodium" falls through to failureText.
    if (mode == VaultGateMode::Unlock
        && (lower.contains(QLatin1String("sodium")) || lower.contains(QLatin1String("operation has failed"))
            || lower.contains(QLatin1String("cipher")) || lower.contains(QLatin1String("private key does not match"))))
        return l10n().incorrectMasterPassword();
    if (lower.contains(QLatin1String("format")) || lower.contains(QLatin1String("invalid length")))
        return l10n().vaultDataInvalid();
    return failureText(error);
}

void VaultGateScreen::startSubmit()
{
    // The disabled button alone is not enough: the inputs stay enabled and their submitted signal
    // arrives here too.
    if (_submitting)
        return;
    // Not started in _tasks like the screen's other work, because this run has to be able to
    // finish after the screen is gone.
    _account.unlockTasks->start(submit(), QStringLiteral("vault"),
                                _mode == VaultGateMode::Create ? QStringLiteral("vault.create")
                                                               : QStringLiteral("vault.unlock"));
}

QCoro::Task<> VaultGateScreen::submit()
{
    // The root replaces this screen as soon as the vault unlocks, but remembering the
    // key and re-reading the session still belong to the unlock (the task runs in the
    // root's scope): keep what the rest of the run needs in locals and touch members
    // only while the gate's guard allows. Until the unlock, a gone gate (a sign-out)
    // ends the run.
    const TaskScope::Guard guard = _tasks.guard();
    const VaultGateDependencies dependencies = _dependencies;
    const VaultGateAccount account = _account;
    const VaultGateMode mode = _mode;
    const QString password = _password->text();
    const QString confirmation = _confirm ? _confirm->text() : QString();
    const bool remember = _remember->isChecked();
    // Read as ticked even when the group is hidden, so keep can be true while remember is false.
    const bool keep = _keepAfterLogout->isChecked();
    // Captures the guard by value, so it can tell whether the gate still exists before it touches
    // a member through this. With the gate gone it does nothing.
    const std::function<void()> markStoreUnavailable = [this, guard] {
        if (guard.cancelled())
            return;
        _remember->setChecked(false);
        _keepAfterLogout->setChecked(false);
        _storeAvailable = false;
        render();
    };

    _error->setText({});
    // The reset flag is passed on unchanged, so starting a submit does not end the working state
    // of a running reset.
    setWorking(true, _resetting);

    // Kept in a local so that the handler can work out the text without the gate, and the label is
    // set only after the cancelled check.
    std::optional<QString> failure;
    try {
        // Applies to unlocking as well, so a short password fails before any cryptography runs.
        // When creating, it also comes ahead of the comparison: a password that is both short and
        // mismatched reports its length.
        if (password.size() < kMinimumPasswordLength)
            throw StateError(FailureKind::MasterPasswordMinLength, QStringLiteral("Master password must be at least 8 characters."));
        if (mode == VaultGateMode::Create && confirmation != password)
            throw StateError(FailureKind::MasterPasswordsDoNotMatch, QStringLiteral("Master passwords do not match."));
        SodiumCryptoService *crypto = co_await dependencies.crypto.get();

        if (mode == VaultGateMode::Unlock) {
            // currentUser may be an empty function, which counts as no user. The four fields
            // tested next are dereferenced in the unlockVault call, so each has to hold a value by
            // then.
            const std::optional<User> user = account.currentUser ? account.currentUser() : std::nullopt;
            if (!user || !hasText(user->publicKey) || !hasText(user->encryptedPrivateKey)
                || !hasText(user->privateKeySalt) || !hasText(user->privateKeyNonce))
                throw StateError(FailureKind::VaultMetadataMissing, QStringLiteral("Vault metadata is missing. Please sign in again."));
            VaultKeyPair pair = co_await guard(crypto->unlockVault(*user->encryptedPrivateKey, password,
                                                                   *user->privateKeyNonce, *user->privateKeySalt,
                                                                   *user->publicKey));
            // From here on the root may remove the screen. The steps that follow use locals, and
            // they are awaited without the guard so that a gone gate does not stop them. The
            // unlock has to come first because rememberWithGateChoices reads the pair from the
            // vault.
            dependencies.vault.unlock(std::move(pair));
            co_await rememberWithGateChoices(dependencies, remember, keep, markStoreUnavailable);
        } else {
            CreatedVault created = co_await crypto->createVault(password);
            // The upload comes before the unlock: if the request throws, control goes to the
            // handler and the new pair is dropped without the vault having been opened with it.
            co_await guard(dependencies.api.put(QStringLiteral("/auth/vault"), created.payload.toJson()));
            dependencies.vault.unlock(std::move(created.keyPair));
            co_await rememberWithGateChoices(dependencies, remember, keep, markStoreUnavailable);
            // Reads the session again now that the account has a vault.
            co_await account.checkAuth();
        }
    } catch (const std::exception &error) {
        // Reached with or without the gate, so this handler uses just the local mode and remember
        // values, and friendlyError reads no member.
        reportFailure(error, QStringLiteral("vault"),
                      mode == VaultGateMode::Create ? QStringLiteral("vault.create") : QStringLiteral("vault.unlock"),
                      {{QStringLiteral("remember_vault"), remember}});
        failure = friendlyError(error, mode);
    }
    // Everything below touches members, so a run that has outlived its screen stops here.
    if (guard.cancelled())
        co_return;
    if (failure)
        _error->setText(*failure);
    // Ends only the submit part; if a reset is still running, the screen stays in its working
    // state.
    setWorking(false, _resetting);
    // A wrong master password is typed again from scratch.
    if (failure && mode == VaultGateMode::Unlock)
        focusPassword();
}

void VaultGateScreen::confirmResetVault()
{
    if (_resetting)
        return;
    // The dialog is opened without blocking, so the result comes through accepted, and
    // WA_DeleteOnClose frees it whichever way it closes.
    auto *dialog = new VaultResetDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        // After the dialog's own frame has ended.
        queueMicrotask(this, [this] {
            // Checked again because this runs later than the test at the top, and a reset may have
            // begun in between.
            if (!_resetting)
                _tasks.start(resetVault(), QStringLiteral("vault"), QStringLiteral("vault.reset"));
        });
    });
    dialog->open();
}

QCoro::Task<> VaultGateScreen::resetVault()
{
    const TaskScope::Guard guard = _tasks.guard();
    // A copy in the coroutine keeps the resetVault callback alive while it is awaited, even if the
    // screen goes away.
    const VaultGateAccount account = _account;
    const VaultGateMode mode = _mode;
    _error->setText({});
    // Mirrors submit: the submitting flag is passed through, so a reset started during an unlock
    // leaves the submit button as it was.
    setWorking(_submitting, true);

    std::optional<QString> failure;
    try {
        co_await guard(account.resetVault());
    } catch (const std::exception &error) {
        reportFailure(error, QStringLiteral("vault"), QStringLiteral("vault.reset"));
        failure = friendlyError(error, mode);
    }
    // On success the root shows vault creation instead of this screen.
    if (failure)
        _error->setText(*failure);
    setWorking(_submitting, false);
}
