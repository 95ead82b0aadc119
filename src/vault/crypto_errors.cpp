#include "vault/crypto_errors.h"

#include "core/failure_kind.h"

namespace {

// A box that does not open says the key or the bytes are wrong; any other step failing
// is the library's, named after the call.
FailureKind sodiumFailureKind(const QString &operation)
{
    return operation.endsWith(QLatin1String("_open")) || operation.endsWith(QLatin1String("_open_easy"))
        ? FailureKind::VaultCouldNotDecrypt
        : FailureKind::VaultCryptoFailed;
}

} // namespace

SodiumError::SodiumError(const QString &operation)
    : AppError(sodiumFailureKind(operation), QStringLiteral("Sodium operation has failed: ") + operation, {},
               sodiumFailureKind(operation) == FailureKind::VaultCryptoFailed ? operation : QString())
{
}

ArgumentError::ArgumentError(const QString &name, const QString &detail)
    : AppError(FailureKind::VaultItemInvalid, QStringLiteral("Invalid argument (%1): %2").arg(name, detail)), _name(name)
{
}
