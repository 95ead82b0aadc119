/*
 * Small calculations behind the dashboard, each working from its arguments alone, with missing or
 * unusable input mapped to a plain default.
 */
#include "features/home/dashboard_figures.h"

#include "inventory/company_access_notifier.h"
#include "session/user.h"

#include <QRegularExpression>
#include <cmath>

namespace dashboard {

int columnsFor(int width)
{
    // Tested from the widest down, so the first limit reached decides: 1100 gives 3, 1099 gives 2.
    if (width >= 1400)
        return 4;
    if (width >= 1100)
        return 3;
    if (width >= 720)
        return 2;
    return 1;
}

QString firstName(const std::optional<QString> &name)
{
    const QString trimmed = name.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return {};
    static const QRegularExpression space(QStringLiteral("\\s"));
    const qsizetype end = trimmed.indexOf(space);
    return end < 0 ? trimmed : trimmed.left(end);
}

bool restricted(const std::optional<User> &user, const CompanyAccessState &access)
{
    const QString role = access.currentCompanyRole.value_or(QString());
    // Membership restricts even without a user. The worker test below applies only while no role
    // is known, so a worker with another role is unrestricted.
    if (role == QLatin1String("member"))
        return true;
    return user && user->isCompanyWorker() && role.isEmpty();
}

bool setUp(const std::optional<User> &user)
{
    return user && user->publicKey && !user->publicKey->isEmpty();
}

int unreadMessageCount(const QJsonObject &answer)
{
    const QJsonValue count = answer.value(QLatin1String("unread_count"));
    if (count.isDouble()) {
        const double value = std::trunc(count.toDouble());
        // The limit lies under the largest int, 2147483647, so the conversion cannot overflow. 3.9
        // becomes 3, while 3e9 gives 0.
        return std::isfinite(value) && std::abs(value) < 2e9 ? int(value) : 0;
    }
    if (count.isString()) {
        bool ok = false;
        // " 7 " reads as 7; "7.5" is no integer and gives 0.
        const int value = count.toString().trimmed().toInt(&ok);
        return ok ? value : 0;
    }
    return 0;
}

} // namespace dashboard
