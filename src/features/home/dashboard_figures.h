#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

struct CompanyAccessState;
struct User;

namespace dashboard {

// Cards a row holds at this width of the grid: 4 from 1400, 3 from 1100, 2 from 720, else 1.
int columnsFor(int width);
// The part of the name before its first white space, the name trimmed; empty for none.
QString firstName(const std::optional<QString> &name);
// A company worker without a role, and a company member, see no invitations and no network.
bool restricted(const std::optional<User> &user, const CompanyAccessState &access);
// Signed in with a vault public key.
bool setUp(const std::optional<User> &user);
// "unread_count": an integer as it is, another number cut toward zero, text read as an
// integer; 0 otherwise.
int unreadMessageCount(const QJsonObject &answer);

} // namespace dashboard
