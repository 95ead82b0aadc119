#pragma once

#include "session/user.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class AuthNotifier;
class ErrorSink;
class LocalAuthentication;
class SodiumCryptoProvider;
class StorageService;
class VaultKeyPair;
class VaultNotifier;

// The vault secret key remembered in the OS secure store, so that the next start
// (and, when chosen, the next sign-in) unlocks after a local check instead of the
// master password.
namespace VaultRememberedKey {

// Run by the vault gate right after an unlock. With remember on, stores the pair and
// the keep choice; answers false, storing nothing, when the secure store is not
// available. With remember off, forgets any remembered key. A refused secret-key
// write fails with "Secure vault storage is not available.".
QCoro::Task<bool> rememberAfterUnlock(StorageService &storage, std::shared_ptr<const VaultKeyPair> keyPair,
                                      bool remember, bool keepAfterLogout);

// What a restore uses.
struct RestoreDependencies {
    const AuthNotifier &auth;
    VaultNotifier &vault;
    StorageService &storage;
    SodiumCryptoProvider &crypto;
    LocalAuthentication &localAuthentication;
    ErrorSink &errors;
};

// Run by the root once per signed-in session: when the user has a vault, the vault
// is locked and a key is remembered, asks for local authentication and unlocks with
// the remembered pair while root still exists. A key of another account or one
// that fails the pair check is forgotten. Answers whether it unlocked.
QCoro::Task<bool> restore(RestoreDependencies dependencies, User user, QPointer<QObject> root);

// Whether the platform offers a biometric or device-credential check before a
// remembered key is used; a platform that cannot say offers none.
QCoro::Task<bool> offersLocalCheck(LocalAuthentication &localAuthentication);

// Continues without a prompt where the platform offers no local authentication or
// cannot say; otherwise the user's answer. A failed request counts as no (and is
// reported).
QCoro::Task<bool> authenticateForRestore(LocalAuthentication &localAuthentication, ErrorSink &errors);

} // namespace VaultRememberedKey
