/*
 * Draws one character from each set, fills up to 40 from all of them together and shuffles the
 * result, with libsodium supplying every random choice.
 */
#include "features/database_services/access/managed_password.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <sodium.h>

namespace {

const QString &managedUpper()
{
    static const QString set = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    return set;
}
const QString &managedLower()
{
    static const QString set = QStringLiteral("abcdefghijkmnopqrstuvwxyz");
    return set;
}
const QString &managedDigits()
{
    static const QString set = QStringLiteral("23456789");
    return set;
}
const QString &managedSymbols()
{
    static const QString set = QStringLiteral("-_");
    return set;
}

QChar drawFrom(const QString &set)
{
    return set.at(int(randombytes_uniform(quint32(set.size()))));
}

} // namespace

QString newManagedPassword()
{
    // Has to come before the first draw. A repeated call returns 1, so only a negative value means
    // failure.
    if (sodium_init() < 0)
        throw StateError(FailureKind::VaultCryptoFailed, QStringLiteral("libsodium could not be initialised"));
    const QString all = managedUpper() + managedLower() + managedDigits() + managedSymbols();
    QString password;
    password.reserve(40);
    password += drawFrom(managedUpper());
    password += drawFrom(managedLower());
    password += drawFrom(managedDigits());
    password += drawFrom(managedSymbols());
    while (password.size() < 40)
        password += drawFrom(all);
    // A Fisher-Yates shuffle: position i swaps with a random one from 0 to i. Without it the first
    // four characters would always be upper, lower, digit and symbol in that order.
    for (int i = int(password.size()) - 1; i > 0; --i) {
        const int j = int(randombytes_uniform(quint32(i + 1)));
        std::swap(password[i], password[j]);
    }
    return password;
}
