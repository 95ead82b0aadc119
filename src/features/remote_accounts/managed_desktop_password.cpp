/*
 * Fills the password in two passes, first one character from each of the four sets, then picks
 * from the joined set up to full length, and mixes the result at the end.
 */
#include "features/remote_accounts/managed_desktop_password.h"

#include <QRandomGenerator>

QString generateManagedRemoteDesktopPassword()
{
    static const QString upper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    static const QString lower = QStringLiteral("abcdefghijkmnopqrstuvwxyz");
    static const QString digits = QStringLiteral("23456789");
    static const QString symbols = QStringLiteral("!@#%");
    static const QString all = upper + lower + digits + symbols;
    QRandomGenerator &random = *QRandomGenerator::system();
    const auto pick = [&random](const QString &set) { return set.at(random.bounded(int(set.size()))); };
    QString password;
    for (const QString *set : {&upper, &lower, &digits, &symbols})
        password.append(pick(*set));
    while (password.size() < 24)
        password.append(pick(all));
    // Without this shuffle the first four characters would always be upper, lower, digit, symbol.
    // The bound i + 1 lets a character stay where it is.
    for (qsizetype i = password.size() - 1; i > 0; --i)
        std::swap(password[i], password[random.bounded(int(i + 1))]);
    return password;
}
