/*
 * Turns the "/companies/me" reply into a CompanyAccessState and publishes it to listeners through
 * StateNotifier. load() first publishes the current state marked as loading, then replaces it
 * whole with the parsed reply or with an empty state that holds the error text. load() and clear()
 * share _generation, so a request still running when clear() is called cannot overwrite the reset
 * state.
 */
#include "inventory/company_access_notifier.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "session/user.h"
#include "cloud/api_service.h"

namespace {

// Only a JSON true counts. An absent key, null, 1 or "true" gives false without an error.
bool isTrue(const QJsonObject &json, const QString &key)
{
    return json.value(key) == QJsonValue(true);
}

} // namespace

CompanyAccessState CompanyAccessState::fromJson(const QJsonObject &json)
{
    const QJsonObject status = json.value(QStringLiteral("status")).toObject();
    const QJsonValue companyValue = json.value(QStringLiteral("company"));
    const QJsonObject company = companyValue.toObject();
    CompanyAccessState state;
    state.currentCompanyRole = json::stringOrNone(json, QStringLiteral("current_company_role"));
    state.ssoEnabled = isTrue(json, QStringLiteral("sso_enabled"));
    // Both conditions must hold: has_company true beside a company status of "suspended" gives
    // false.
    state.hasActiveCompany = isTrue(status, QStringLiteral("has_company"))
        && company.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("active"));
    state.companyName = json::stringOrNone(company, QStringLiteral("name"));
    state.hasVerifiedDomain = isTrue(status, QStringLiteral("has_verified_domain"));
    state.hasActiveTestedProvider = isTrue(status, QStringLiteral("has_active_tested_provider"));
    state.membersVisible = isTrue(status, QStringLiteral("members_visible"));
    return state;
}

bool CompanyAccessState::canManageAiSettings() const
{
    return currentCompanyRole != QLatin1String("admin") && currentCompanyRole != QLatin1String("member");
}

bool canManageAccountResources(const std::optional<User> &user, const CompanyAccessState &access)
{
    if (!user || !user->isCompanyWorker())
        return true;
    return access.isOwner() || access.isAdmin();
}

CompanyAccessNotifier::CompanyAccessNotifier(ApiService &api, QObject *parent)
    : StateNotifier<CompanyAccessState>({}, parent), _api(api)
{
}

QCoro::Task<> CompanyAccessNotifier::load()
{
    const quint64 generation = _generation;
    // A copy keeps the known role and company name in place while the request runs.
    CompanyAccessState loading = state();
    loading.isLoading = true;
    loading.error = std::nullopt;
    setState(std::move(loading));
    try {
        const QJsonObject reply = co_await _api.get(QStringLiteral("/companies/me"));
        if (generation == _generation)
            setState(CompanyAccessState::fromJson(reply));
    } catch (const std::exception &failure) {
        if (generation == _generation) {
            // Built from the defaults, so a failed reload also drops the earlier role and ends the
            // loading mark.
            CompanyAccessState failed;
            failed.error = errorMessage(failure);
            setState(std::move(failed));
        }
    }
}

void CompanyAccessNotifier::clear()
{
    // A load() still waiting compares its saved number with this one and discards its reply or
    // error when they differ.
    ++_generation;
    setState({});
}
