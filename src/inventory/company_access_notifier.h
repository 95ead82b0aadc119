#pragma once

#include "core/notifier.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
struct User;

// The signed-in user's company membership ("/companies/me").
struct CompanyAccessState {
    bool isLoading = false;
    std::optional<QString> currentCompanyRole;
    bool ssoEnabled = false;
    bool hasActiveCompany = false;
    std::optional<QString> companyName;
    bool hasVerifiedDomain = false;
    bool hasActiveTestedProvider = false;
    bool membersVisible = false;
    std::optional<QString> error;

    static CompanyAccessState fromJson(const QJsonObject &json);
    bool isOwner() const { return currentCompanyRole == QLatin1String("owner"); }
    bool isAdmin() const { return currentCompanyRole == QLatin1String("admin"); }
    bool canManageAiSettings() const;

    bool operator==(const CompanyAccessState &) const = default;
};

// True without a user, for a user who is not a company worker, and for a company
// worker whose role is "owner" or "admin".
bool canManageAccountResources(const std::optional<User> &user, const CompanyAccessState &access);

class CompanyAccessNotifier : public StateNotifier<CompanyAccessState> {
    Q_OBJECT
public:
    explicit CompanyAccessNotifier(ApiService &api, QObject *parent = nullptr);

    // Never fails: a failure leaves the empty state with the error's text.
    QCoro::Task<> load();
    void clear();

private:
    ApiService &_api;
    quint64 _generation = 0;
};
